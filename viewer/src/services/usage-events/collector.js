// Usage-event collection: events wait in a list (kept in local storage across runs) and go to the
// native upload in batches. Everything the collector touches of the page comes in through `deps`, so
// the rules run the same in tests.
import {
  LIMITS, eventProperties, collects, loadBuffer, storeBuffer, installId, trackedBookId,
} from './rules.js';

/**
 * deps: storage, isApp, version() → promise of the version text, upload(batchText) → promise,
 * platform, locale, now(), newId(), setTimer(fn, ms) → handle, log(line, json).
 */
export function createCollector(deps) {
  const s = {
    initialised: false,
    enabled: false,
    stopped: false,
    uploading: false,
    lastFailed: false,
    list: [],
    timer: null,
    book: '',
    sid: '',
    iid: '',
    v: '',
    plat: '',
  };

  function store() { storeBuffer(deps.storage, s.list); }

  function startTimer() {
    if (s.timer !== null) return;
    s.timer = deps.setTimer(() => {
      s.timer = null;
      flushEvents();
    }, LIMITS.timerMs);
  }

  async function flushEvents() {
    if (!s.enabled || s.uploading || s.list.length === 0) return;
    s.uploading = true;
    const events = s.list.slice(0, LIMITS.perUpload);
    const batch = { sid: s.sid, iid: s.iid, v: s.v, plat: s.plat, events };
    try {
      await deps.upload(JSON.stringify(batch));
      // Remove exactly the events sent: the cap may have dropped some of them meanwhile.
      const sent = new Set(events);
      s.list = s.list.filter((e) => !sent.has(e));
      s.lastFailed = false;
    } catch (e) {
      s.lastFailed = true;
      if (String(e?.message ?? e).includes('TRACK_SERVER')) {
        s.stopped = true;
        s.list = [];
      }
    }
    store();
    s.uploading = false;
    if (s.list.length) startTimer();
  }

  function trackEvent(name, props) {
    if (s.initialised && !s.enabled) return;
    const own = eventProperties(name, props);
    if (own === null) {
      console.warn('usage event not recorded, unknown name:', name);
      return;
    }
    const event = { e: name, t: deps.now() };
    if (s.book) event.book = s.book;
    Object.assign(event, own);
    if (s.initialised) deps.log(`[UX] ${name}`, Object.keys(own).length ? JSON.stringify(own) : '');
    if (s.stopped) return;
    s.list.push(event);
    if (s.list.length > LIMITS.kept) s.list.splice(0, s.list.length - LIMITS.kept);
    if (!s.initialised) return;
    if (s.list.length >= LIMITS.uploadAt && !s.lastFailed) flushEvents();
    else startTimer();
  }

  function setTrackedBook(id) { s.book = trackedBookId(id); }

  /**
   * The page is being hidden or closed: the waiting list is written now, since the upload may never
   * finish and events recorded after the last upload attempt would otherwise be lost.
   */
  function pageHidden() {
    if (!s.enabled) return;
    store();
    flushEvents();
  }

  /** Returns true when collection is on. */
  async function initTracking() {
    s.list = loadBuffer(deps.storage);
    s.plat = deps.platform;
    s.initialised = true;
    if (!deps.isApp) return false;
    let v = '';
    try { v = await deps.version(); } catch { v = ''; }
    s.v = typeof v === 'string' ? v : '';
    if (!collects(s.v)) {
      s.list = [];
      store();
      return false;
    }
    s.enabled = true;
    s.iid = installId(deps.storage, deps.newId);
    s.sid = deps.newId();
    trackEvent('app_open', { locale: deps.locale });
    if (s.list.length) startTimer();
    return true;
  }

  return { trackEvent, setTrackedBook, flushEvents, initTracking, pageHidden, state: s };
}
