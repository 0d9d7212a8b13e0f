// Runs in the top frame before any script of the page. Installs window.__corvo, the page's
// end of the bridge, plus the drag-region and link handlers of the frameless window.
// A backend defines window.__corvoTransport first: { post(text) } where post may return a
// promise of the answer text; answers and events may also arrive via __corvo.__receive(text).
(() => {
  if (window.__corvo || window.top !== window) return;
  const transport = window.__corvoTransport;
  delete window.__corvoTransport;
  const MAX_MESSAGE_BYTES = 8 * 1024 * 1024;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  function receive(text) {
    let msg;
    try {
      msg = JSON.parse(text);
    } catch (e) {
      console.warn('bridge: unreadable message', e);
      return;
    }
    if (msg && typeof msg.event === 'string') {
      for (const fn of [...(listeners.get(msg.event) || [])]) {
        try {
          fn(msg.payload);
        } catch (e) {
          console.error('bridge: listener of ' + msg.event + ' failed', e);
        }
      }
      return;
    }
    const waiter = msg && pending.get(msg.id);
    if (!waiter) return;
    pending.delete(msg.id);
    if ('err' in msg) waiter.reject(msg.err);
    else waiter.resolve(msg.ok);
  }

  function post(text) {
    const answer = transport.post(text);
    if (answer && typeof answer.then === 'function') {
      answer.then(
        (t) => t && receive(t),
        (e) => console.error('bridge: transport failed', e),
      );
    }
  }

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      const text = JSON.stringify({ id, cmd, args: args === undefined ? {} : args });
      if (text.length > MAX_MESSAGE_BYTES) {
        reject('bridge message refused: larger than the limit');
        return;
      }
      pending.set(id, { resolve, reject });
      post(text);
    });
  }

  function listen(event, fn) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(fn);
    return () => listeners.get(event).delete(fn);
  }

  function emit(event, payload) {
    post(JSON.stringify({ event, payload: payload === undefined ? null : payload }));
  }

  Object.defineProperty(window, '__corvo', {
    value: Object.freeze({ invoke, listen, emit, __receive: receive }),
    writable: false,
    configurable: false,
  });

  // Only the bare element carrying data-drag-region moves the window: presses on its text,
  // icons and buttons take their normal course.
  document.addEventListener('mousedown', (e) => {
    const el = e.target;
    if (!(el instanceof Element) || !el.hasAttribute('data-drag-region') || e.buttons !== 1) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    const op = e.detail === 2 ? 'toggleMaximize' : 'startDragging';
    invoke('plugin:window|' + op, { label: 'main' }).catch(() => {});
  });

  const OPENABLE = /^(https?:\/\/|mailto:|tel:)/i;
  function onLinkClick(e) {
    let el = e.target;
    while (el && !(el instanceof HTMLAnchorElement)) el = el.parentElement;
    if (!el) return;
    const href = el.getAttribute('href') || '';
    if (el.target === '_blank' && OPENABLE.test(href)) {
      e.preventDefault();
      invoke('plugin:shell|open', { url: href }).catch(() => {});
    }
  }
  const hookBody = () => document.body && document.body.addEventListener('click', onLinkClick);
  if (document.body) hookBody();
  else document.addEventListener('DOMContentLoaded', hookBody, { once: true });
})();
