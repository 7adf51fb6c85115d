#pragma once
// The test probe: JSON lines on a local socket, through the shell's test access. Only the test
// executable has it.

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "shell/test_access.h"

class QLocalServer;
class QLocalSocket;

namespace lumivaro::probe {

// Why the probe may not listen at path, or none. An entry there that is not a socket is never
// replaced: the path may name a file of the user's.
std::optional<std::string> unusable_path(const std::string& path);

class Probe final : public QObject {
  Q_OBJECT

 public:
  // Listens at path (a stale socket there is replaced); ends the program when it cannot.
  Probe(shell::TestAccess& access, const QString& path);
  ~Probe() override;

 private:
  using Reply = std::function<void(const QJsonObject&)>;
  void on_connection();
  void on_line(QLocalSocket* socket, const QByteArray& line);
  void handle(const QJsonObject& request, const Reply& reply);
  QJsonObject state() const;
  QJsonObject moments() const;
  void tray(const QString& kind, const Reply& reply);
  void eval(const QString& webview, const QString& script, const Reply& reply);
  void poll_eval(const QString& webview, int id, int tries_left, const Reply& reply);
  void cookies(const QString& webview, const QString& url, const Reply& reply);

  shell::TestAccess& access_;
  QLocalServer* server_;
  QJsonArray hand_overs_;
  int next_eval_ = 1;
};

}  // namespace lumivaro::probe
