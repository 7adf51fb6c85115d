// The global object of the local pages: command calls, events and the page's own window,
// carried over the page's web channel. Calls made before the channel is up wait for it.
(function () {
  'use strict';
  if (window.__SHELL__) return;

  const labels = window.__SHELL_LABELS__ || { window: '', webview: '' };
  const pending = new Map();
  const handlers = new Map();
  const waiting = [];
  let bridge = null;
  let nextCall = 1;
  // Ids of this document's listeners; a fresh start keeps an earlier document's apart.
  let nextListener = Math.floor(Math.random() * 1e9) + 1;

  function send(command, args, id) {
    bridge.invoke(command, JSON.stringify(args === undefined ? {} : args), id);
  }

  function invoke(command, args = {}) {
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      pending.set(id, { resolve, reject });
      if (bridge) send(command, args, id);
      else waiting.push([command, args, id]);
    });
  }

  function onReply(id, ok, text) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (!ok) {
      call.reject(text);
      return;
    }
    let value = null;
    try {
      value = text === '' ? null : JSON.parse(text);
    } catch (e) {
      value = text;
    }
    call.resolve(value);
  }

  function onEvent(name, id, payloadText) {
    const entry = handlers.get(id);
    if (!entry || entry.event !== name) return;
    let payload = null;
    try {
      payload = JSON.parse(payloadText);
    } catch (e) {
      payload = null;
    }
    entry.handler({ event: name, id: id, payload: payload });
  }

  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel === 'undefined') {
      setTimeout(connect, 5);
      return;
    }
    new QWebChannel(qt.webChannelTransport, (channel) => {
      const shell = channel.objects.shell;
      shell.reply.connect(onReply);
      shell.shellEvent.connect(onEvent);
      bridge = shell;
      for (const [command, args, id] of waiting.splice(0)) send(command, args, id);
    });
  }

  function targetOf(target) {
    if (target === undefined || target === null) return { kind: 'Any' };
    if (typeof target === 'string') return { kind: 'AnyLabel', label: target };
    return target;
  }

  const event = {
    listen(name, handler, options = {}) {
      const id = nextListener++;
      handlers.set(id, { event: name, handler: handler });
      return invoke('event.listen', { event: name, handler: id, target: targetOf(options.target) }).then(
        () => () => event.unlisten(name, id),
        (error) => {
          handlers.delete(id);
          throw error;
        });
    },
    unlisten(name, id) {
      handlers.delete(id);
      return invoke('event.unlisten', { event: name, id: id });
    },
    emit(name, payload) {
      return invoke('event.emit', { event: name, payload: payload === undefined ? null : payload });
    },
    emitTo(label, name, payload) {
      return invoke('event.emit_to',
        { target: targetOf(label), event: name, payload: payload === undefined ? null : payload });
    },
  };

  function currentWindow() {
    return Object.freeze({
      label: labels.window,
      close: () => invoke('window.close'),
      hide: () => invoke('window.hide'),
      show: () => invoke('window.show'),
      minimize: () => invoke('window.minimize'),
      unminimize: () => invoke('window.unminimize'),
      setFocus: () => invoke('window.set_focus'),
      isFullscreen: () => invoke('window.is_fullscreen'),
      setFullscreen: (fullscreen) => invoke('window.set_fullscreen', { fullscreen: !!fullscreen }),
      isVisible: () => invoke('window.is_visible'),
      startDragging: () => invoke('window.start_dragging'),
      toggleMaximize: () => invoke('window.toggle_maximize'),
    });
  }

  Object.defineProperty(window, '__SHELL__', {
    // Left open so the service bundles can add their modules.
    value: {
      invoke: invoke,
      event: Object.freeze(event),
      window: Object.freeze({ current: currentWindow }),
      webview: Object.freeze({ current: () => Object.freeze({ label: labels.webview }) }),
    },
    enumerable: true,
  });

  // Drag regions: a primary press moves the window, a double press maximises it.
  document.addEventListener('mousedown', (e) => {
    const target = e.target;
    if (e.button !== 0 || !(target instanceof Element) || !target.hasAttribute('data-shell-drag-region')) return;
    e.preventDefault();
    const command = e.detail === 2 ? 'window.toggle_maximize' : e.detail === 1 ? 'window.start_dragging' : null;
    if (command) invoke(command).catch(() => {});
  });

  connect();
})();
