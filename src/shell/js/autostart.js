// Start at login for the local pages, when the global object exists.
(function () {
  'use strict';
  const shell = window.__SHELL__;
  if (!shell) return;
  shell.autostart = Object.freeze({
    enable: () => shell.invoke('autostart.enable'),
    disable: () => shell.invoke('autostart.disable'),
    isEnabled: () => shell.invoke('autostart.is_enabled'),
  });
})();
