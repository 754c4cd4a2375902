// The page bridge of the launcher window. The window injects it at document start into the top
// frame of its own pages only. It defines window.__LRK_BRIDGE__ with invoke(cmd, args), and the
// drag regions of the frameless window. The object is left extensible: the page's event module
// adds deliver(handlerId, payload), which the window calls for every event.
(() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.lrk;
  if (!channel || window.__LRK_BRIDGE__) return;
  const post = channel.postMessage.bind(channel);

  // Arguments travel as JSON text; the answer comes back as the envelope
  // {"ok":true,"value":...} or {"ok":false,"error":"..."} and the failure text is rejected as it
  // is, a plain string.
  const invoke = (cmd, args) => {
    let message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(message).then((reply) => {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  };

  Object.defineProperty(window, '__LRK_BRIDGE__', {
    value: { invoke },
    configurable: false,
    enumerable: false,
    writable: false,
  });

  // Drag regions: a press of the primary button on an element that itself carries the attribute
  // moves the window, a double press toggles maximise. The element's children do not count, so
  // buttons inside a title bar never start a drag.
  const dragRegion = 'data-lrk-drag-region';
  window.addEventListener(
    'mousedown',
    (event) => {
      if (event.button !== 0) return;
      const target = event.target;
      if (!(target instanceof Element) || !target.hasAttribute(dragRegion)) return;
      event.preventDefault();
      const cmd =
        event.detail >= 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
      invoke(cmd, {}).catch(() => {});
    },
    true,
  );
})();
