#pragma once
// The test probe: JSON lines on a local socket, only when LUMIVARO_PROBE names one.

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;
class QLocalSocket;

namespace shell {

class Runtime;

class Probe final : public QObject {
  Q_OBJECT

 public:
  Probe(Runtime& runtime, const QString& path);
  ~Probe() override;

 private:
  using Reply = std::function<void(const QJsonObject&)>;
  void on_connection();
  void on_line(QLocalSocket* socket, const QByteArray& line);
  void handle(const QJsonObject& request, const Reply& reply);
  QJsonObject state() const;
  void eval(const QString& webview, const QString& script, const Reply& reply);
  // The webview's own cookie query, as its handlers get it.
  void cookies(const QString& webview, const QString& url, const Reply& reply);
  void poll_eval(const QString& webview, int id, int tries_left, const Reply& reply);

  Runtime& runtime_;
  QLocalServer* server_;
  int next_eval_ = 1;
};

}  // namespace shell
