// Calling the running program's commands straight from its page, for benchmarks that time answers.
import { waitFor } from '../e2e/program.js';

// Runs before the page's scripts: keeps the binding and the page load's key (when the shell gives one)
// and notes when each answer arrives, whichever form it comes in. Large answers are not kept, only
// whether they succeeded and their length.
const road = () => {
  if (window !== window.top) return;
  const call = window.__vvInvoke;
  const define = Object.defineProperty;
  const answers = (window.__answers = {});
  let key = null;
  Object.defineProperty = function (target, name, descriptor) {
    if (target === window && name === '__vvBridge' && descriptor && descriptor.value) {
      const inner = descriptor.value;
      const record = (ok) => (...a) => {
        const [id, value] = typeof a[0] === 'string' ? [a[1], a[2]] : [a[0], a[1]];
        const length = typeof value === 'string' ? value.length : JSON.stringify(value ?? null).length;
        answers[id] = { ok, length, value: length <= 4096 ? value : undefined, at: performance.now() };
      };
      const wrapped = {};
      for (const k of Object.keys(inner)) wrapped[k] = (...a) => inner[k](...a);
      wrapped.key = (k) => { key = key ?? k; inner.key?.(k); };
      for (const [k, ok] of [['resolve', true], ['reject', false]]) wrapped[k] = (...a) => { record(ok)(...a); inner[k](...a); };
      descriptor = { ...descriptor, value: Object.freeze(wrapped) };
      Object.defineProperty = define;
    }
    return define.call(this, target, name, descriptor);
  };
  let next = 990000;
  // `at` is taken before the message is written, so an answer's time includes writing the call.
  window.__send = (cmd, args) => {
    const id = ++next;
    const at = performance.now();
    call(JSON.stringify({ key, id, cmd, args }));
    return { id, at };
  };
};

/** Puts the road into a started program's page (reloading it) and waits until commands can be sent. */
export async function openRoad(page) {
  await page.context().addInitScript(road);
  await page.reload();
  await page.waitForFunction(() => document.readyState === 'complete' && !!window.__send);
  await page.waitForTimeout(1000);
}

/** The answer to a call made with window.__send ({ok, length, value, ms}), waiting up to `limit` ms. */
export async function answerOf(page, sent, limit = 120000) {
  const answer = await waitFor(() => page.evaluate((id) => window.__answers[id] || null, sent.id), limit, `answer ${sent.id}`);
  return { ...answer, ms: Math.round(answer.at - sent.at) };
}

/** Milliseconds from a call made with window.__send to its answer. */
export async function answered(page, sent, limit = 120000) {
  return (await answerOf(page, sent, limit)).ms;
}
