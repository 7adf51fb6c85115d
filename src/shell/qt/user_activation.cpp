#include "shell/qt/user_activation.h"

#include <QJsonDocument>
#include <QVariant>
#include <QWebEnginePage>

namespace shell {
namespace {

// A world of its own: the page cannot reach what this script keeps, nor replace what it calls.
constexpr quint32 ACTIVATION_WORLD = QWebEngineScript::UserWorld;

// Input to a frame is dispatched to the frame's document only, and the engine passes the
// frame's activation up to this one, so this document cannot see such input itself. It sees the
// way there: the pointer going over a frame's element (and staying there), the focus leaving
// it. Only its own input since the last of those, with the pointer not on a frame now, counts.
// The navigate event (of the navigation API) comes only for navigations this document or one
// of its origin starts, and while it runs the engine's activation is not yet used up by the
// navigation.
constexpr char SCRIPT[] = R"js((() => {
  "use strict";
  let input = -1;
  let away = 0;
  let pointer = null;
  const now = () => performance.now();
  const HTML = "http://www.w3.org/1999/xhtml";
  const OWNERS = new Set(["iframe", "frame", "object", "embed"]);
  const isFrame = (node) => node instanceof Element && node.namespaceURI === HTML && OWNERS.has(node.localName);
  // Inside open shadow trees too.
  const reached = (event) => event.composedPath()[0];
  const hoverIn = (root) => {
    for (const element of root.querySelectorAll(":hover")) {
      if (isFrame(element) || (element.shadowRoot && hoverIn(element.shadowRoot))) return true;
    }
    return false;
  };
  // Where the pointer was last seen, read again: a frame may have come under it since.
  const frameAt = (x, y) => {
    let root = document, host = null;
    for (;;) {
      const element = root.elementFromPoint(x, y);
      if (!element || element === host) return false;
      if (isFrame(element)) return true;
      if (!element.shadowRoot) return false;
      root = element.shadowRoot;
      host = element;
    }
  };
  const onFrame = () => hoverIn(document) || (pointer !== null && frameAt(pointer.x, pointer.y));
  const here = () => input > away && !onFrame();

  for (const type of ["keydown", "mousedown", "pointerdown", "mouseup", "pointerup", "touchend", "click"]) {
    addEventListener(type, (event) => {
      if (event.isTrusted && !isFrame(reached(event))) input = now();
    }, true);
  }
  const seen = (event) => {
    if (event.isTrusted) pointer = {x: event.clientX, y: event.clientY};
    return event.isTrusted;
  };
  for (const type of ["pointermove", "mousemove", "pointerdown", "mousedown"]) addEventListener(type, seen, true);
  for (const type of ["pointerover", "mouseover"]) {
    addEventListener(type, (event) => { if (seen(event) && isFrame(reached(event))) away = now(); }, true);
  }
  addEventListener("blur", (event) => { if (event.isTrusted && event.target === window) away = now(); }, true);

  // The engine and the shell may write the same address apart in the case of an escape, or
  // by escaping a character that needs none.
  const unreserved = /^[A-Za-z0-9\-._~]$/;
  const same = (url) => String(url).replace(/%[0-9A-Fa-f]{2}/g, (escape) => {
    const c = String.fromCharCode(parseInt(escape.slice(1), 16));
    return unreserved.test(c) ? c : escape.toUpperCase();
  });

  const starts = [];
  if (globalThis.navigation) {
    navigation.addEventListener("navigate", (event) => {
      if (!event.isTrusted) return;
      starts.push({url: same(event.destination.url), asked: navigator.userActivation.isActive && here(), at: now()});
      if (starts.length > 16) starts.shift();
    });
  }
  const claim = (url) => {
    url = same(url);
    for (let i = starts.length - 1; i >= 0; --i) {
      if (starts[i].url !== url) continue;
      const [start] = starts.splice(i, 1);
      return start.asked && now() - start.at < 30000;
    }
    return false;
  };
  Object.defineProperty(globalThis, "claimStart", {value: claim});
  Object.defineProperty(globalThis, "inputHere", {value: here});
})();)js";

void run(QWebEnginePage& page, const QString& script, std::function<void(bool)> answer) {
  page.runJavaScript(script, ACTIVATION_WORLD,
                     [answer = std::move(answer)](const QVariant& value) { answer(value.toBool()); });
}

}  // namespace

QWebEngineScript user_activation_script() {
  QWebEngineScript script;
  script.setName(QStringLiteral("shell-user-activation"));
  script.setSourceCode(QString::fromUtf8(SCRIPT));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(ACTIVATION_WORLD);
  script.setRunsOnSubFrames(false);
  return script;
}

void ask_navigation_activation(QWebEnginePage& page, const std::string& address, std::function<void(bool)> answer) {
  const QString quoted = QString::fromUtf8(
      QJsonDocument::fromVariant(QVariantList{QString::fromStdString(address)}).toJson(QJsonDocument::Compact));
  run(page, QStringLiteral("typeof claimStart === 'function' && claimStart(%1[0])").arg(quoted), std::move(answer));
}

void ask_input_in_top_document(QWebEnginePage& page, std::function<void(bool)> answer) {
  run(page, QStringLiteral("typeof inputHere === 'function' && inputHere()"), std::move(answer));
}

void ask_download_activation(QWebEnginePage& page, const std::string& address, std::function<void(bool)> answer) {
  const QString quoted = QString::fromUtf8(
      QJsonDocument::fromVariant(QVariantList{QString::fromStdString(address)}).toJson(QJsonDocument::Compact));
  // The document keeps a data address as its parser wrote it, with these characters bare or
  // escaped as the page gave them; the engine's text has them all escaped.
  run(page,
      QStringLiteral("typeof claimStart === 'function' && ((url) => claimStart(url) || claimStart(url.replace("
                     "/%(20|22|3C|3E|5C|5E|60|7B|7C|7D)/g, decodeURIComponent)))(") +
          quoted + QStringLiteral("[0])"),
      std::move(answer));
}

}  // namespace shell
