// Actions that reach outside the page (deleting a book or a voice, installing a voice, wiping the
// program's data, the system opener) follow only the user's own input: an event that a script dispatched,
// or a click() a script called, is not trusted and does nothing. `isTrusted` is set by the browser alone
// and cannot be replaced on an event.
export const isTrustedInput = (event) => !!event && event.isTrusted === true;

/** `handler`, run only for events of the user's own input. */
export function onTrustedInput(handler) {
  return function trustedOnly(event) {
    if (!isTrustedInput(event)) return undefined;
    return handler.call(this, event);
  };
}
