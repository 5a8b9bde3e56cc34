// How the end-to-end files wait: on something the test can observe (a page state, a console line, a
// stored value), with generous bounds, since a 2-core machine under load may take its time. The clock is
// waited on only by `quietFor`, before a check that something did NOT happen.

/**
 * The bound of a wait for something that will happen (the program started, a page state, a console
 * line). A wait ends as soon as it happens, so this only decides how long a failing test hangs: it is
 * generous, because a loaded machine (test runs beside each other, a build) can take tens of seconds to
 * start the program or to lay out a page.
 */
export const PATIENCE = 180_000;

/** Polls `check` (run here, may be async) until it gives a truthy value, which it resolves with. */
export async function waitFor(check, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/**
 * Waits for a console line of the page (`log`: the lines a session records) matching `pattern`, among
 * the lines from index `from` on; resolves with the line.
 */
export function logLine(log, pattern, { from = 0, timeout = PATIENCE } = {}) {
  return waitFor(() => log.slice(from).find((l) => pattern.test(l)), timeout, `a console line ${pattern}`);
}

/**
 * Lets `ms` pass before a check that `what` did NOT happen: nothing signals an absence, so the check can
 * only give the page the time in which it would have shown. Never use it to wait for something to happen.
 */
export async function quietFor(ms, what) {
  if (!what) throw new Error('quietFor: say what must not happen');
  await new Promise((r) => setTimeout(r, ms));
}
