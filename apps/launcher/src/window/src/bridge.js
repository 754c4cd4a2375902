// The page bridge of the launcher window. The window injects it at document start into the top
// frame of its own pages only. It defines window.__LRK_BRIDGE__ with invoke(cmd, args), and the
// drag regions of the frameless window. The object is left extensible: the page's event module
// adds deliver(handlerId, payload), which the window calls for every event.
//
// Two web views carry it. WebKit answers each script message through a reply of its own. Its
// message handler is visible to every frame of the view, child frames too, and a message does not
// say which frame sent it: so a call goes out as "<key>\n<message>", the key being a random text
// that the window writes into this script for the run and that only this closure holds, and the
// window refuses a message without it. WebView2 has one message channel each way, which only the
// top document reaches: a call goes out as "<id>\n<message>", its answer comes back as
// {"id": <id>, "answer": <envelope>}, and events come as {"events": [[[ids], payload], ...]}.
(() => {
  'use strict';
  if (window.__LRK_BRIDGE__ || window.top !== window) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.lrk;
  const webview = window.chrome && window.chrome.webview;

  // post(messageText) -> Promise of the envelope {"ok":true,"value":...} or {"ok":false,"error":"..."}.
  let post;
  if (channel) {
    const send = channel.postMessage.bind(channel);
    // Never in a function the page can reach, whose source text it could read.
    const key = 'CALL_KEY';
    post = (message) => send(key + '\n' + message).then((reply) => JSON.parse(reply));
  } else if (webview && location.protocol === 'lrk:') {
    const waiting = new Map();
    let nextId = 1;
    const deliver = (batch) => {
      const bridge = window.__LRK_BRIDGE__;
      for (const [ids, payload] of batch) {
        for (const id of ids) {
          if (!bridge || typeof bridge.deliver !== 'function') return;
          // Each handler gets a copy of its own; one that throws loses this one event only.
          try {
            bridge.deliver(id, JSON.parse(payload));
          } catch (error) {}
        }
      }
    };
    webview.addEventListener('message', (event) => {
      let message;
      try {
        message = JSON.parse(event.data);
      } catch (error) {
        return;
      }
      if (message && Array.isArray(message.events)) {
        deliver(message.events);
      } else if (message && waiting.has(message.id)) {
        const settle = waiting.get(message.id);
        waiting.delete(message.id);
        settle(message.answer);
      }
    });
    post = (message) =>
      new Promise((resolve) => {
        const id = nextId++;
        waiting.set(id, resolve);
        webview.postMessage(`${id}\n${message}`);
      });
  } else {
    return;
  }

  // Arguments travel as JSON text; the failure text of the answer is rejected as it is, a plain
  // string.
  const invoke = (cmd, args) => {
    let message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(message).then((answer) => {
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
