// Long work on the page's one thread done in slices: between slices the page answers input and paints.

const SLICE_MS = 30;

/** Gives the page its turn: input, painting and other tasks run before this resolves. */
export const yieldToPage = () => (globalThis.scheduler?.yield
  ? globalThis.scheduler.yield()
  : new Promise((resolve) => { setTimeout(resolve, 0); }));

/**
 * A pacer: `await pace()` between units of work yields to the page once the current slice has taken
 * `sliceMs`, and resolves at once otherwise.
 */
export function pacer(sliceMs = SLICE_MS, now = () => performance.now()) {
  let start = now();
  return async () => {
    if (now() - start < sliceMs) return;
    await yieldToPage();
    start = now();
  };
}
