// A stand-in for the program's shell: installed before the page loads, it hands the bridge its key when
// asked, reads a call's large argument from its Blob, answers command calls from a table the test gives (a value, {reject: text}, {bytes: base64} for
// a byte answer, or {hold: true} to leave the call in window.__vvHeld for the test to settle with
// window.__vvSettle), records every call in window.__vvCalls, and lets the test emit events with
// window.__vvEmit like the shell does.
// Two answers stand for the program's one open-book slot, which the test server serves under /slot/ like
// the reader base URL: {slot: true, delay} loads the book named by the call's file (its name without the
// extension) into the slot after `delay` ms and answers the slot's address (with `hold: true` it waits in
// window.__vvHeld instead, until the test calls the held call's `release()`); {slotList: entries} lists the
// entries with `current` set on the one the slot holds; {slotClose: true} empties the slot.
export function fakeBridge(answers) {
  const key = 'fe'.repeat(32);
  window.__vvCalls = [];
  window.__vvHeld = [];
  window.__vvAnswers = answers;
  window.__vvEmit = (event, payload) => window.__vvBridge.emit(key, event, payload);
  window.__vvSettle = (id, value) => {
    if (value && typeof value === 'object' && 'reject' in value) window.__vvBridge.reject(key, id, value.reject);
    else window.__vvBridge.resolve(key, id, value);
  };
  window.__vvInvoke = (text) => {
    const call = JSON.parse(text);
    if (call.hello) {
      setTimeout(() => window.__vvBridge.key(key), 0);
      return;
    }
    if (call.key !== key) throw new Error(`call without the key: ${text}`);
    delete call.key;
    // A large argument comes as a Blob the page holds for the call, read back like the shell does.
    if (typeof call.blob === 'string') {
      const name = call.blob;
      delete call.blob;
      window.__vvBridge.blob(key, call.id).text().then((value) => {
        call.args[name] = value;
        reply(call);
      });
      return;
    }
    reply(call);
  };
  const reply = (call) => {
    window.__vvCalls.push(call);
    const table = window.__vvAnswers;
    const answer = Object.prototype.hasOwnProperty.call(table, call.cmd) ? table[call.cmd] : null;
    if (answer?.slot) {
      const name = String(call.args.file ?? call.args.path ?? '').split('/').pop().replace(/\.[^.]*$/, '');
      const load = () => fetch(`/slot-select/${encodeURIComponent(name)}`)
        .then(() => window.__vvBridge.resolve(key, call.id, `${location.origin}/slot/`));
      if (answer.hold) window.__vvHeld.push({ ...call, release: load });
      else setTimeout(load, answer.delay ?? 5);
      return;
    }
    if (answer?.slotClose) {
      fetch('/slot-select/').then(() => window.__vvBridge.resolve(key, call.id, null));
      return;
    }
    if (answer?.slotList) {
      fetch('/slot-current/').then((r) => r.text()).then((name) => window.__vvBridge.resolve(key, call.id,
        answer.slotList.map((e) => ({ ...e, current: e.file.replace(/\.[^.]*$/, '') === name }))));
      return;
    }
    setTimeout(() => {
      const value = typeof answer === 'object' && answer !== null && Array.isArray(answer.sequence)
        ? answer.sequence.shift() ?? null
        : answer;
      if (value && typeof value === 'object' && value.hold === true) window.__vvHeld.push(call);
      else if (value && typeof value === 'object' && typeof value.bytes === 'string') window.__vvBridge.resolveBytes(key, call.id, value.bytes);
      else window.__vvSettle(call.id, value);
    }, 5);
  };
}
