#include "probe.h"

#include <sys/stat.h>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "shell/fatal.h"

namespace lumivaro::probe {

namespace {

constexpr char RESULTS[] = "__lumivaroProbeResults";

QJsonObject failure(const QString& error) { return QJsonObject{{"ok", false}, {"error", error}}; }

QJsonObject failure(const shell::Error& error) { return failure(QString::fromStdString(error.message)); }

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

std::optional<std::string> unusable_path(const std::string& path) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return "cannot inspect " + path + ": " + std::strerror(errno);
  }
  if (!S_ISSOCK(entry.st_mode)) return path + " exists and is not a socket";
  return std::nullopt;
}

Probe::Probe(shell::TestAccess& access, const QString& path) : access_(access), server_(new QLocalServer(this)) {
  const std::string where = path.toStdString();
  if (const auto problem = unusable_path(where)) shell::end_process("probe: " + *problem, 2);
  // What is left there is a socket of an earlier run.
  QLocalServer::removeServer(path);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) {
    shell::end_process("probe: cannot listen on " + where + ": " + server_->errorString().toStdString(), 2);
  }
  connect(server_, &QLocalServer::newConnection, this, &Probe::on_connection);
  access_.on_hand_over([this](const shell::TestAccess::HandOver& launch) {
    QJsonArray arguments;
    for (const std::string& argument : launch.arguments) arguments.append(text(argument));
    hand_overs_.append(QJsonObject{{"arguments", arguments},
                                   {"working_folder", text(launch.working_folder)},
                                   {"activation_token", text(launch.activation_token)}});
  });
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
  if (error.error != QJsonParseError::NoError || !request.isObject()) return reply(failure("not a JSON object"));
  handle(request.object(), reply);
}

void Probe::handle(const QJsonObject& request, const Reply& reply) {
  const QString op = request.value("op").toString();
  if (op == "state") return reply(state());
  if (op == "eval") return eval(request.value("webview").toString(), request.value("script").toString(), reply);
  if (op == "tray") return tray(request.value("kind").toString(), reply);
  if (op == "menu" || op == "close") {
    // Answered before it happens: choosing an item may end the program.
    const shell::Status asked = op == "menu" ? access_.choose_menu_item(request.value("id").toString().toStdString())
                                             : access_.close_window(request.value("window").toString().toStdString());
    return reply(asked ? QJsonObject{{"ok", true}} : failure(asked.error()));
  }
  if (op == "cookies") return cookies(request.value("webview").toString(), request.value("url").toString(), reply);
  if (op == "second_instances") return reply(QJsonObject{{"second_instances", hand_overs_}});
  if (op == "moments") return reply(moments());
  reply(failure("unknown op"));
}

QJsonObject Probe::state() const {
  QJsonArray windows;
  for (const shell::TestAccess::WindowState& window : access_.windows()) {
    QJsonArray webviews;
    for (const shell::TestAccess::WebviewState& webview : window.webviews) {
      webviews.append(QJsonObject{{"label", text(webview.label)},
                                  {"x", webview.position.x},
                                  {"y", webview.position.y},
                                  {"width", double(webview.size.width)},
                                  {"height", double(webview.size.height)},
                                  {"url", text(webview.url)},
                                  {"title", text(webview.title)},
                                  {"renderer_pid", double(webview.renderer_pid)}});
    }
    windows.append(QJsonObject{{"label", text(window.label)},
                               {"visible", window.visible},
                               {"minimized", window.minimized},
                               {"fullscreen", window.fullscreen},
                               {"maximized", window.maximized},
                               {"active", window.active},
                               {"x", window.position.x},
                               {"y", window.position.y},
                               {"width", double(window.size.width)},
                               {"height", double(window.size.height)},
                               {"scale", window.scale},
                               {"webviews", webviews}});
  }
  QJsonObject tray{{"exists", false}};
  if (const auto found = access_.tray()) {
    QJsonArray menu;
    for (const shell::TestAccess::MenuItemState& item : found->menu) {
      menu.append(QJsonObject{{"id", text(item.id)}, {"label", text(item.label)}, {"enabled", item.enabled}});
    }
    tray = QJsonObject{{"exists", true},
                       {"tooltip", text(found->tooltip)},
                       {"icon_width", double(found->icon_width)},
                       {"icon_height", double(found->icon_height)},
                       {"menu", menu}};
  }
  return QJsonObject{{"windows", windows}, {"tray", tray}};
}

QJsonObject Probe::moments() const {
  // Seconds on CLOCK_MONOTONIC, as a test reads it with time.monotonic().
  const auto seconds = [](std::int64_t ns) { return static_cast<double>(ns) / 1e9; };
  QJsonArray moments;
  for (const shell::Moment& moment : access_.moments()) {
    QJsonArray reached;
    for (const std::string& webview : moment.reached) reached.append(text(webview));
    moments.append(QJsonObject{{"kind", text(moment.kind)},
                               {"label", text(moment.label)},
                               {"detail", text(moment.detail)},
                               {"reached", reached},
                               {"at", seconds(moment.at_ns)}});
  }
  return QJsonObject{{"started", seconds(access_.started_ns())}, {"moments", moments}};
}

void Probe::tray(const QString& kind, const Reply& reply) {
  if (!access_.tray()) return reply(failure("no tray icon"));
  using Click = shell::TestAccess::TrayClick;
  Click click = Click::Click;
  if (kind == "click") {
    click = Click::Click;
  } else if (kind == "double_click") {
    click = Click::DoubleClick;
  } else if (kind == "right_click") {
    click = Click::RightClick;
  } else if (kind == "middle_click") {
    click = Click::MiddleClick;
  } else {
    return reply(failure("unknown tray kind"));
  }
  const shell::Status done = access_.activate_tray(click);
  reply(done ? QJsonObject{{"ok", true}} : failure(done.error()));
}

void Probe::eval(const QString& webview, const QString& script, const Reply& reply) {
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
  const shell::Status started = access_.run_script(webview.toStdString(), wrapped.toStdString(), nullptr);
  if (!started) return reply(failure(started.error()));
  poll_eval(webview, id, 500, reply);
}

void Probe::poll_eval(const QString& webview, int id, int tries_left, const Reply& reply) {
  if (tries_left <= 0) return reply(failure("the script did not finish"));
  const QString fetch = QStringLiteral(
                            "(function(){const s=window.%1;if(!s||!(%2 in s))return null;"
                            "const r=s[%2];delete s[%2];return r;})()")
                            .arg(QLatin1String(RESULTS))
                            .arg(id);
  QPointer<Probe> self(this);
  const shell::Status asked = access_.run_script(
      webview.toStdString(), fetch.toStdString(), [self, webview, id, tries_left, reply](const std::string& value) {
        if (!self) return;
        // The value is the outcome's JSON text as a JSON string, or null while it is not there yet.
        const QJsonDocument holder = QJsonDocument::fromJson("[" + QByteArray::fromStdString(value) + "]");
        const QJsonValue outcome_text = holder.isArray() ? holder.array().at(0) : QJsonValue();
        if (!outcome_text.isString()) {
          QTimer::singleShot(20, self, [self, webview, id, tries_left, reply] {
            if (self) self->poll_eval(webview, id, tries_left - 1, reply);
          });
          return;
        }
        const QJsonDocument outcome = QJsonDocument::fromJson(outcome_text.toString().toUtf8());
        reply(outcome.isObject() ? outcome.object() : failure("unreadable result"));
      });
  if (!asked) reply(failure("the webview is gone"));
}

void Probe::cookies(const QString& webview, const QString& url, const Reply& reply) {
  const auto answer = [reply](std::optional<std::vector<shell::Cookie>> found) {
    if (!found) return reply(failure("the cookie store could not be read"));
    QJsonArray cookies;
    for (const shell::Cookie& cookie : *found) {
      cookies.append(QJsonObject{{"name", text(cookie.name)}, {"value", text(cookie.value)}});
    }
    reply(QJsonObject{{"ok", true}, {"cookies", cookies}});
  };
  const shell::Status asked = access_.get_cookies(webview.toStdString(), url.toStdString(), answer);
  if (!asked) reply(failure(asked.error()));
}

}  // namespace lumivaro::probe
