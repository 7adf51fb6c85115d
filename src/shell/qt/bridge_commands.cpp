// Command calls from local pages: the permission check, the shell's own commands and
// the application's handler; events to the pages' listeners.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QWebEnginePage>
#include <algorithm>
#include <cmath>

#include "shell/json_text.h"
#include "shell/permissions.h"
#include "shell/qt/bridge.h"
#include "shell/qt/local_scheme.h"
#include "shell/qt/runtime.h"
#include "shell/qt/shell_page.h"

namespace shell {

namespace {

// Qt writes only arrays and objects as documents, so the value is wrapped in a one-element array
// and the brackets are cut off: the string a gives ["a"], then "a" with its quotes. An undefined
// value, such as an absent key, gives null.
std::string json_text(const QJsonValue& value) {
  if (value.isUndefined()) return "null";
  QJsonArray wrapper;
  wrapper.append(value);
  const QByteArray text = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
  return text.mid(1, text.size() - 2).toStdString();
}

// Only a local page is told its window and webview labels; any other page learns just that it is
// not local.
std::string refusal(const std::string& command, const CallOrigin& origin) {
  if (!origin.local) return command + " not allowed: the calling page is not a local page";
  return command + " not allowed on window " + json_quote(origin.window) + ", webview " + json_quote(origin.webview);
}

// No target or null means any listener; a bare string is a label on any kind; an object needs a
// kind and, except for Any, a non-empty label. Example: {"kind":"Window","label":"main"} gives a
// window target, {"kind":"Window"} or an unknown kind gives nullopt, which callers reject.
std::optional<EventTarget> parse_target(const QJsonValue& value) {
  if (value.isUndefined() || value.isNull()) return EventTarget::any();
  if (value.isString()) return EventTarget::any_label(value.toString().toStdString());
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  const QString kind = object.value(QStringLiteral("kind")).toString();
  const std::string label = object.value(QStringLiteral("label")).toString().toStdString();
  if (kind == QLatin1String("Any")) return EventTarget::any();
  if (label.empty()) return std::nullopt;
  if (kind == QLatin1String("AnyLabel")) return EventTarget::any_label(label);
  if (kind == QLatin1String("Window")) return EventTarget::window(label);
  if (kind == QLatin1String("Webview")) return EventTarget::webview(label);
  return std::nullopt;
}

// Success resolves with JSON null; failure rejects with the error's message.
void answer(CommandCall& call, const Status& status) {
  if (status) {
    call.resolve("null");
  } else {
    call.reject(status.error().message);
  }
}

// A value resolves as the JSON literal true or false.
void answer(CommandCall& call, const Result<bool>& result) {
  if (result) {
    call.resolve(result.value() ? "true" : "false");
  } else {
    call.reject(result.error().message);
  }
}

}  // namespace

// Runs one page call through the permission check, the shell's own commands and the application's
// handler, in that order, and rejects what none of them takes. A call from a webview with no
// record or no page is dropped without an answer.
void Runtime::on_page_call(const std::string& webview, const QString& command_text, const QString& args_text,
                           int call_id) {
  WebviewRecord* record = webview_record(webview);
  if (record == nullptr || !record->page) return;
  const std::string command = command_text.toStdString();
  moments.record("command", webview, command);
  const std::string window = record->window;

  auto self = shared_from_this();
  // The flag is atomic, so the answer callback may be called from any thread and more than once,
  // yet only the first call replies; the reply is posted to the main thread, with self keeping the
  // runtime alive until then.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  CommandCall call(command, args_text.toStdString(), webview_handle(webview),
                   [self, webview, call_id, answered](bool ok, std::string text) {
                     if (answered->exchange(true)) return;
                     (void)self->run_on_main([self, webview, call_id, ok, text = std::move(text)] {
                       self->bridge_reply(webview, call_id, ok, text);
                     });
                   });

  // The page's own address decides, not the webview it sits in.
  const bool local = record->local && record->page->url().scheme() == QLatin1String(LOCAL_SCHEME);
  const CallOrigin origin{local, webview, window};
  // A refused call is answered at once and reaches neither the shell's commands nor the handler.
  if (!is_call_allowed(context.permissions, command, origin)) {
    call.reject(refusal(command, origin));
    return;
  }
  if (is_shell_command(command)) {
    shell_command(call, window);
    return;
  }
  // A handler returning true has taken the call and must answer it itself; false, or no handler,
  // falls through to not found.
  if (config->command_handler && config->command_handler(call)) return;
  call.reject("Command " + command + " not found");
}

// A webview closed before its answer arrives has no record or bridge, and the reply is dropped.
void Runtime::bridge_reply(const std::string& webview, int call_id, bool ok, const std::string& text) {
  WebviewRecord* record = webview_record(webview);
  if (record == nullptr || !record->bridge) return;
  Q_EMIT record->bridge->reply(call_id, ok, QString::fromStdString(text));
}

// Emits the event once per matching listener on its webview's bridge, with the listener's id so
// the page calls the right function; listeners whose webview is gone are skipped. The distinct
// webviews reached are gathered only while moments are recorded.
void Runtime::deliver_event(std::string_view event, const EventTarget& target, const std::string& payload) {
  const QString name = QString::fromUtf8(event.data(), static_cast<qsizetype>(event.size()));
  const QString body = QString::fromStdString(payload);
  std::vector<std::string> reached;
  for (const PageListener& listener : listeners.matching(event, target)) {
    WebviewRecord* record = webview_record(listener.webview);
    if (record == nullptr || !record->bridge) continue;
    // A double holds the id exactly, as listen accepts only integers within plus or minus 2^53
    // minus 1.
    Q_EMIT record->bridge->shellEvent(name, static_cast<double>(listener.id), body);
    if (moments.on() && std::find(reached.begin(), reached.end(), listener.webview) == reached.end()) {
      reached.push_back(listener.webview);
    }
  }
  moments.record("delivered", event, payload, std::move(reached));
}

// Splits the name at its first dot: "window.set_fullscreen" gives group window and command
// set_fullscreen. Arguments that are not a JSON object parse as an empty object, so each missing
// argument is caught by its own check.
void Runtime::shell_command(CommandCall& call, const std::string& window_label) {
  const std::string& name = call.name();
  const auto dot = name.find('.');
  const std::string group = name.substr(0, dot);
  const std::string command = name.substr(dot + 1);
  const QJsonObject args = QJsonDocument::fromJson(QByteArray::fromStdString(call.args_json())).object();
  // Window commands act on the window holding the calling page, never on one named in the
  // arguments.
  const Window window = window_handle(window_label);

  if (group == "window") {
    if (command == "close") return answer(call, window.close());
    if (command == "hide") return answer(call, window.hide());
    if (command == "show") return answer(call, window.show());
    if (command == "minimize") return answer(call, window.minimize());
    if (command == "unminimize") return answer(call, window.unminimize());
    if (command == "set_focus") return answer(call, window.set_focus());
    if (command == "start_dragging") return answer(call, window.start_dragging());
    if (command == "toggle_maximize") return answer(call, window.toggle_maximize());
    if (command == "is_fullscreen") return answer(call, window.is_fullscreen());
    if (command == "is_visible") return answer(call, window.is_visible());
    if (command == "set_fullscreen") {
      const QJsonValue value = args.value(QStringLiteral("fullscreen"));
      // Only a JSON boolean is taken: the string "true" or the number 1 is refused.
      if (!value.isBool()) return call.reject(name + " needs the boolean argument \"fullscreen\"");
      return answer(call, window.set_fullscreen(value.toBool()));
    }
  } else if (group == "event") {
    const std::string event = args.value(QStringLiteral("event")).toString().toStdString();
    // The event name is checked before the command, so an invalid name is refused even for
    // unlisten.
    if (!is_valid_event_name(event)) return call.reject(name + ": invalid event name " + json_quote(event));
    if (command == "listen" || command == "unlisten") {
      // listen takes the page's id under "handler", unlisten under "id".
      const QJsonValue id_value = args.value(command == "listen" ? QStringLiteral("handler") : QStringLiteral("id"));
      const double id = id_value.toDouble(std::nan(""));
      // The id must be a JSON number with no fraction within plus or minus 2^53 minus 1, where a
      // double holds every integer exactly: 3 passes, 3.5 and 2^60 are refused.
      if (!id_value.isDouble() || std::trunc(id) != id || std::fabs(id) > 9007199254740991.0) {
        return call.reject(name + " needs an integer listener id");
      }
      const auto listener_id = static_cast<std::int64_t>(id);
      if (command == "unlisten") {
        // Resolves whether or not such a listener existed, so a repeated unlisten still succeeds.
        listeners.remove(call.webview().label(), event, listener_id);
        return call.resolve("null");
      }
      const std::optional<EventTarget> target = parse_target(args.value(QStringLiteral("target")));
      if (!target) return call.reject(name + ": invalid target");
      // Listeners are filed and removed under the calling webview's label, so a page reaches only
      // its own.
      listeners.add(PageListener{call.webview().label(), listener_id, event, *target});
      return call.resolve(std::to_string(listener_id));
    }
    if (command == "emit" || command == "emit_to") {
      EventTarget target = EventTarget::any();
      if (command == "emit_to") {
        const std::optional<EventTarget> parsed = parse_target(args.value(QStringLiteral("target")));
        // emit_to needs a narrower target: an explicit Any is refused like an invalid one, leaving
        // plain emit to reach every listener.
        if (!parsed || parsed->kind == TargetKind::Any) return call.reject(name + ": invalid target");
        target = *parsed;
      }
      // The payload goes on as raw JSON text; a missing payload becomes null.
      deliver_event(event, target, json_text(args.value(QStringLiteral("payload"))));
      return call.resolve("null");
    }
  } else if (group == "autostart") {
    // These commands work only when the builder registered the autostart service.
    if (!autostart_registered) return call.reject("the start-at-login service is not registered");
    const AutostartManager manager = autostart_handle();
    if (command == "enable") return answer(call, manager.enable());
    if (command == "disable") return answer(call, manager.disable());
    if (command == "is_enabled") return answer(call, manager.is_enabled());
  } else if (group == "notification") {
    // Pages never reach the desktop's notifications: their permission stays refused.
    if (command == "is_permission_granted") return call.resolve("false");
    // The permission request is answered with the JSON string "denied", not rejected.
    if (command == "request_permission") return call.resolve("\"denied\"");
    if (command == "notify") return call.reject("notifications from pages are not shown");
  }
  // Reached by an unknown group and by an unknown command of a known group.
  call.reject("Command " + name + " not found");
}

}  // namespace shell
