// The reader's one event target. Reader features announce what happened here and listen for what they
// care about, instead of calling into each other or sharing mutable objects.
//
// Two lifetimes end the work a feature starts:
// - a load: one per openBook call; a newer openBook aborts the older load's signal (`loadSignal`), so an
//   overtaken load stops at its next awaited point and touches nothing on screen;
// - a shown book: begins when a load clears the previous book away and ends when the next load does the
//   same (`bookSignal`). Listeners, timers and fetches of a book take this signal, so nothing of an earlier
//   book outlives it.
//
// Events (detail in braces). What happened:
//   load-start     {url, source}       a load began; counting and other per-load work of the old one stops
//                                      (`url` is empty while the native side still loads the book)
//   book-clear     {}                  the shown book is being taken away (read-aloud, search, menus end)
//   book-changed   {changes}           fields of the shown book changed (`setShownBook`)
//   book-opening   {kind, manifest, publication, positions, signal}
//                                      a navigator book is about to be laid out (its stored place can be
//                                      read before the navigator reports places of its own)
//   book-loaded    {kind, manifest, publication, positions, signal}
//                                      a navigator book finished loading (kind "book"); chapter lists,
//                                      the table of contents and highlights are set up from it
//   book-placed    {reopened}          the navigator book is shown at its first place; `reopened` is true
//                                      when a reload in place went back to a kept locator (no resume question)
//   viewer-ready   {kind, viewer}      an audiobook, image-sequence or PDF viewer is shown
//   viewer-toc     {viewer, toc}       a viewer's own table of contents (the PDF outline) has been read
//   load-failed    {error}             a load failed (the shown book, if any, stays)
//   chapter-unreadable {href, text}    a chapter of the shown book could not be read; a page saying
//                                      `text` stands in its place
//   frame-loaded   {win}               a navigator frame's document is ready
//   frame-services {win}               handlers every navigator frame carries should be installed (once)
//   view-frame     {win, href}         a frame of the continuous view shows chapter `href` (again)
//   frame-tap      {event}             a tap or click in a navigator frame (the navigator's own event)
//   frame-key      {data}              a key the navigator caught ({type}: the key's name)
//   move-start     {by}                a turn ("turn") or a jump ("jump") leaves the place on screen
//   position-changed {locator}         the place changed (navigator, vertical turn or continuous view)
//   layout-change  {}                  the first change of a run of layout changes is about to start
//   layout-drained {relayout}          the last change of a run is done (`relayout` false: the continuous
//                                      view keeps its layout)
//   layout-settled {}                  layouts are done (after the queue drained or the window was resized)
//                                      and screens may be measured again
//   pages-updated {page, total, counted} the page box was written from measured page numbers (`counted`
//                                      false while counts are missing)
//   search-changed {query}             the active search query changed ("" when the search ended); frames
//                                      mark its hits
//   book-search    {reading}           a search of the whole book started reading its chapters (true) or
//                                      the last such search ended (false); counting pages waits meanwhile
//   search-marks-changed {navigator}   search hits are to be marked again (in the navigator's frames too
//                                      when `navigator`)
//   highlights-changed {list}          the book's highlight list changed and is stored (views that draw
//                                      highlights themselves redraw)
// What is asked of another feature (whoever serves it listens):
//   continuous-enter {}                switch the reflowable book to the continuous view
//   continuous-leave {}                leave the continuous view (queued with the layout changes)
//   reopen-requested {locator}         load the shown book again and go to `locator` (a new spread start)
//   turn-requested {dir, method}       turn forward (+1) or back (-1) as a reader control would
//   highlight-menu-close {}            close the highlight menu (a panel opened, a press elsewhere)

export const readerEvents = new EventTarget();

/** Announces an event; a throwing listener is logged and does not stop the others. */
export function emit(type, detail = {}) {
  readerEvents.dispatchEvent(new CustomEvent(type, { detail }));
}

/**
 * Listens for an event with its detail as the argument. `options.signal` ends the subscription (pass
 * `bookSignal()` for listeners that belong to one book). Returns the unsubscribe function.
 */
export function on(type, handler, options = {}) {
  const listener = (ev) => {
    try {
      const result = handler(ev.detail);
      if (result && typeof result.catch === 'function') result.catch((e) => console.error(`reader event ${type}`, e));
    } catch (e) {
      console.error(`reader event ${type}`, e);
    }
  };
  readerEvents.addEventListener(type, listener, options);
  return () => readerEvents.removeEventListener(type, listener);
}

let loadController = new AbortController();
let bookController = new AbortController();

/** Starts a new load: the older load's signal is aborted. Returns the new load's signal. */
export function beginLoad() {
  loadController.abort();
  loadController = new AbortController();
  return loadController.signal;
}

/** The signal of the newest load. */
export const loadSignal = () => loadController.signal;

/** Starts a new shown book: everything tied to the previous one ends. Returns the new book's signal. */
export function beginBook() {
  bookController.abort();
  bookController = new AbortController();
  return bookController.signal;
}

/** The signal of the book being shown (or cleared last). */
export const bookSignal = () => bookController.signal;

/** setTimeout that never fires once `signal` has been aborted. */
export function timeout(fn, ms, signal = bookSignal()) {
  if (signal.aborted) return 0;
  const cancel = () => clearTimeout(id);
  const id = setTimeout(() => {
    signal.removeEventListener('abort', cancel);
    if (!signal.aborted) fn();
  }, ms);
  signal.addEventListener('abort', cancel, { once: true });
  return id;
}
