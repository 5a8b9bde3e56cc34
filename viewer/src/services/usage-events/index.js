// Usage events of pre-release builds: every reader feature records through trackEvent; the page's one
// collector keeps them and hands them to the native upload in batches.
import { createCollector } from './collector.js';
import { platformName, newId } from './rules.js';
import { isApp, appVersion, uploadEvents } from '../commands.js';

const collector = createCollector({
  storage: (() => { try { return globalThis.localStorage; } catch { return null; } })(),
  isApp,
  version: appVersion,
  upload: uploadEvents,
  platform: platformName(globalThis.navigator?.userAgent),
  locale: globalThis.navigator?.language ?? '',
  now: () => Date.now(),
  newId: () => newId(),
  setTimer: (fn, ms) => setTimeout(fn, ms),
  log: (line, json) => console.info(line, json),
});

/** Records one usage event (name, optional properties). */
export const trackEvent = (name, props) => collector.trackEvent(name, props);

/** Every later event carries this book's id. */
export const setTrackedBook = (bookId) => collector.setTrackedBook(bookId);

/** Uploads the oldest waiting events now, if collection is on. */
export const flushEvents = () => collector.flushEvents();

/** Starts collection once at start-up (not awaited). */
export async function initTracking() {
  if (!(await collector.initTracking())) return;
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') collector.pageHidden();
  });
  window.addEventListener('pagehide', () => collector.pageHidden());
}
