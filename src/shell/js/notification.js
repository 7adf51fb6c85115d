// The pages' Notification interface, carried to the shell's notification commands.
(function () {
  'use strict';
  const shell = window.__SHELL__;
  if (!shell) return;
  let permission = 'default';
  shell.invoke('notification.is_permission_granted').then(
    (granted) => { permission = granted ? 'granted' : 'default'; },
    () => { permission = 'denied'; });

  class ShellNotification {
    constructor(title, options = {}) {
      this.title = String(title);
      this.body = options.body === undefined ? '' : String(options.body);
      this.icon = options.icon === undefined ? '' : String(options.icon);
      this.onclick = null;
      this.onclose = null;
      this.onerror = null;
      this.onshow = null;
      shell.invoke('notification.notify', { title: this.title, body: this.body, icon: this.icon }).then(
        () => { if (typeof this.onshow === 'function') this.onshow(); },
        () => { if (typeof this.onerror === 'function') this.onerror(); });
    }
    static get permission() {
      return permission;
    }
    static requestPermission(callback) {
      return shell.invoke('notification.request_permission').then(
        (answer) => answer,
        () => 'denied').then((answer) => {
          permission = answer;
          if (typeof callback === 'function') callback(answer);
          return answer;
        });
    }
    close() {
      if (typeof this.onclose === 'function') this.onclose();
    }
  }

  Object.defineProperty(window, 'Notification', { value: ShellNotification, configurable: true, writable: true });
})();
