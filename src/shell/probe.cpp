#include "shell/probe.h"

#include <QCursor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <cmath>

#include "shell/qt_native_webview.h"
#include "shell/runtime.h"
#include "shell/tray.h"
#include "shell/webview.h"
#include "shell/window.h"

namespace shell {

namespace {

constexpr char RESULTS[] = "__lumivaroProbeResults";

double physical(int logical, double scale) { return std::round(logical * scale); }

}  // namespace

Probe::Probe(Runtime& runtime, const QString& path) : runtime_(runtime), server_(new QLocalServer(this)) {
  QLocalServer::removeServer(path);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) {
    qWarning("probe: cannot listen on %s: %s", qPrintable(path), qPrintable(server_->errorString()));
    return;
  }
  connect(server_, &QLocalServer::newConnection, this, &Probe::on_connection);
}

Probe::~Probe() = default;

void Probe::on_connection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      while (socket->canReadLine()) {
        const QByteArray line = socket->readLine().trimmed();
        if (!line.isEmpty()) on_line(socket, line);
      }
    });
  }
}

void Probe::on_line(QLocalSocket* socket, const QByteArray& line) {
  QPointer<QLocalSocket> target(socket);
  const Reply reply = [target](const QJsonObject& answer) {
    if (!target) return;
    target->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
    target->flush();
  };
  QJsonParseError error{};
  const QJsonDocument request = QJsonDocument::fromJson(line, &error);
  if (error.error != QJsonParseError::NoError || !request.isObject()) {
    reply(QJsonObject{{"ok", false}, {"error", "not a JSON object"}});
    return;
  }
  handle(request.object(), reply);
}

void Probe::handle(const QJsonObject& request, const Reply& reply) {
  const QString op = request.value("op").toString();
  if (op == "state") return reply(state());
  if (op == "eval") return eval(request.value("webview").toString(), request.value("script").toString(), reply);
  if (op == "tray") {
    if (runtime_.trays.empty()) return reply(QJsonObject{{"ok", false}, {"error", "no tray icon"}});
    const QString kind = request.value("kind").toString();
    TrayActivation activation;
    if (kind == "click") {
      activation = TrayActivation::Primary;
    } else if (kind == "double_click") {
      activation = TrayActivation::DoubleClick;
    } else if (kind == "right_click") {
      activation = TrayActivation::Context;
    } else if (kind == "middle_click") {
      activation = TrayActivation::Middle;
    } else {
      return reply(QJsonObject{{"ok", false}, {"error", "unknown tray kind"}});
    }
    raise_tray_activation(runtime_, *runtime_.trays.begin()->second, activation, QCursor::pos());
    return reply(QJsonObject{{"ok", true}});
  }
  if (op == "menu") {
    // Answered first: choosing an item may end the program.
    const std::string id = request.value("id").toString().toStdString();
    bool found = false;
    for (auto& [tray_id, tray] : runtime_.trays) {
      if (!tray->menu) continue;
      for (QAction* action : tray->menu->actions()) found = found || action->data().toString().toStdString() == id;
    }
    if (!found) return reply(QJsonObject{{"ok", false}, {"error", "no such menu item"}});
    reply(QJsonObject{{"ok", true}});
    QTimer::singleShot(0, this, [this, id] { (void)choose_menu_item(runtime_, id); });
    return;
  }
  if (op == "close") {
    ShellWindow* window = runtime_.window_widget(request.value("window").toString().toStdString());
    if (window == nullptr) return reply(QJsonObject{{"ok", false}, {"error", "no such window"}});
    reply(QJsonObject{{"ok", true}});
    QPointer<ShellWindow> target(window);
    QTimer::singleShot(0, this, [target] {
      if (target) target->close();
    });
    return;
  }
  if (op == "cookies") return cookies(request.value("webview").toString(), request.value("url").toString(), reply);
  if (op == "second_instances") {
    QJsonArray launches;
    for (const Runtime::HandOver& launch : runtime_.hand_overs) {
      QJsonArray arguments;
      for (const std::string& argument : launch.arguments) arguments.append(QString::fromStdString(argument));
      launches.append(QJsonObject{{"arguments", arguments},
                                  {"working_folder", QString::fromStdString(launch.working_folder)},
                                  {"activation_token", QString::fromStdString(launch.activation_token)}});
    }
    return reply(QJsonObject{{"second_instances", launches}});
  }
  reply(QJsonObject{{"ok", false}, {"error", "unknown op"}});
}

QJsonObject Probe::state() const {
  QJsonArray windows;
  for (const std::string& label : runtime_.window_labels()) {
    ShellWindow* window = runtime_.window_widget(label);
    if (window == nullptr) continue;
    const double scale = window->scale();
    const QRect frame = window->geometry();
    QJsonArray webviews;
    for (const std::string& webview : runtime_.webviews_of(label)) {
      WebviewRecord* record = runtime_.webview_record(webview);
      if (record == nullptr || !record->view) continue;
      const QRect at = record->view->geometry();
      webviews.append(QJsonObject{{"label", QString::fromStdString(webview)},
                                  {"x", physical(at.x(), scale)},
                                  {"y", physical(at.y(), scale)},
                                  {"width", physical(at.width(), scale)},
                                  {"height", physical(at.height(), scale)},
                                  {"url", record->page ? record->page->url().toString(QUrl::FullyEncoded) : QString()},
                                  {"title", record->page ? record->page->title() : QString()},
                                  {"renderer_pid", record->page ? double(record->page->renderProcessPid()) : 0.0}});
    }
    windows.append(QJsonObject{{"label", QString::fromStdString(label)},
                               {"visible", window->isVisible()},
                               {"minimized", window->isMinimized()},
                               {"fullscreen", window->fullscreen()},
                               {"maximized", window->isMaximized()},
                               {"active", window->isActiveWindow()},
                               {"x", physical(frame.x(), scale)},
                               {"y", physical(frame.y(), scale)},
                               {"width", physical(frame.width(), scale)},
                               {"height", physical(frame.height(), scale)},
                               {"scale", scale},
                               {"webviews", webviews}});
  }
  QJsonObject tray{{"exists", false}};
  if (!runtime_.trays.empty()) {
    const TrayRecord& record = *runtime_.trays.begin()->second;
    QJsonArray menu;
    if (record.menu) {
      for (QAction* action : record.menu->actions()) {
        menu.append(QJsonObject{{"id", action->data().toString()},
                                {"label", action->text()},
                                {"enabled", action->isEnabled()}});
      }
    }
    tray = QJsonObject{{"exists", true},
                       {"tooltip", QString::fromStdString(record.tooltip)},
                       {"icon_width", double(record.icon_width)},
                       {"icon_height", double(record.icon_height)},
                       {"menu", menu}};
  }
  return QJsonObject{{"windows", windows}, {"tray", tray}};
}

void Probe::eval(const QString& webview, const QString& script, const Reply& reply) {
  WebviewRecord* record = runtime_.webview_record(webview.toStdString());
  if (record == nullptr || !record->page) return reply(QJsonObject{{"ok", false}, {"error", "no such webview"}});
  const int id = next_eval_++;
  const QString source = QJsonDocument(QJsonArray{script}).toJson(QJsonDocument::Compact);
  // The page keeps the outcome until the probe collects it; a promise is waited for.
  const QString wrapped = QStringLiteral(
                              "(function(){const store=window.%1||(window.%1={});const id=%2;"
                              "const done=(ok,v)=>{let r;try{r=JSON.stringify(ok?{ok:true,result:v===undefined?null:v}"
                              ":{ok:false,error:String(v&&v.message!==undefined?v.message:v)});}"
                              "catch(e){r=JSON.stringify({ok:false,error:'result is not JSON: '+e});}store[id]=r;};"
                              "try{Promise.resolve((0,eval)(%3[0])).then(v=>done(true,v),e=>done(false,e));}"
                              "catch(e){done(false,e);}})();")
                              .arg(QLatin1String(RESULTS))
                              .arg(id)
                              .arg(source);
  record->page->runJavaScript(wrapped, QWebEngineScript::MainWorld);
  poll_eval(webview, id, 500, reply);
}

void Probe::cookies(const QString& webview, const QString& url, const Reply& reply) {
  WebviewRecord* record = runtime_.webview_record(webview.toStdString());
  if (record == nullptr || !record->native) return reply(QJsonObject{{"ok", false}, {"error", "no such webview"}});
  const bool asked = record->native->get_cookies(url.toStdString(), [reply](std::optional<std::vector<Cookie>> found) {
    if (!found) return reply(QJsonObject{{"ok", false}, {"error", "the cookie store could not be read"}});
    QJsonArray cookies;
    for (const Cookie& cookie : *found) {
      cookies.append(QJsonObject{{"name", QString::fromStdString(cookie.name)},
                                 {"value", QString::fromStdString(cookie.value)}});
    }
    reply(QJsonObject{{"ok", true}, {"cookies", cookies}});
  });
  if (!asked) reply(QJsonObject{{"ok", false}, {"error", "the cookie query was refused"}});
}

void Probe::poll_eval(const QString& webview, int id, int tries_left, const Reply& reply) {
  WebviewRecord* record = runtime_.webview_record(webview.toStdString());
  if (record == nullptr || !record->page) return reply(QJsonObject{{"ok", false}, {"error", "the webview is gone"}});
  if (tries_left <= 0) return reply(QJsonObject{{"ok", false}, {"error", "the script did not finish"}});
  const QString fetch = QStringLiteral("(function(){const s=window.%1;if(!s||!(%2 in s))return null;"
                                       "const r=s[%2];delete s[%2];return r;})()")
                            .arg(QLatin1String(RESULTS))
                            .arg(id);
  QPointer<Probe> self(this);
  record->page->runJavaScript(
      fetch, QWebEngineScript::MainWorld, [self, webview, id, tries_left, reply](const QVariant& value) {
        if (!self) return;
        if (value.typeId() != QMetaType::QString) {
          QTimer::singleShot(20, self, [self, webview, id, tries_left, reply] {
            if (self) self->poll_eval(webview, id, tries_left - 1, reply);
          });
          return;
        }
        const QJsonDocument outcome = QJsonDocument::fromJson(value.toString().toUtf8());
        reply(outcome.isObject() ? outcome.object() : QJsonObject{{"ok", false}, {"error", "unreadable result"}});
      });
}

}  // namespace shell
