// A stand-in for the program's shell: installed before the page loads, it answers command calls from a
// table the test gives (a value, or {reject: text}), records every call in window.__vvCalls, and lets the
// test emit events through window.__vvBridge like the shell does.
export function fakeBridge(answers) {
  window.__vvCalls = [];
  window.__vvAnswers = answers;
  window.__vvInvoke = (text) => {
    const call = JSON.parse(text);
    window.__vvCalls.push(call);
    const table = window.__vvAnswers;
    const answer = Object.prototype.hasOwnProperty.call(table, call.cmd) ? table[call.cmd] : null;
    setTimeout(() => {
      const value = typeof answer === 'object' && answer !== null && Array.isArray(answer.sequence)
        ? answer.sequence.shift() ?? null
        : answer;
      if (value && typeof value === 'object' && 'reject' in value) window.__vvBridge.reject(call.id, value.reject);
      else window.__vvBridge.resolve(call.id, value);
    }, 5);
  };
}
