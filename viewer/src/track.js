// Usage-event seam. Collection and upload come with the usage-event work; until then every call is a
// no-op so the reader's call sites are already in place.

export function trackEvent(_name, _data = {}) {}
export function setTrackedBook(_bookId) {}
export async function initTracking() {}
