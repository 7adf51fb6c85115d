#pragma once
// The script bridge object of one local page, published on its web channel. Internal.

#include <QObject>
#include <QString>
#include <string>

namespace shell {

class Runtime;

class Bridge final : public QObject {
  Q_OBJECT

 public:
  Bridge(Runtime& runtime, std::string webview, QObject* parent);

  // A command call of the page; answered through `reply` with the same id.
  Q_INVOKABLE void invoke(const QString& command, const QString& args_json, int call_id);

 Q_SIGNALS:
  void reply(int call_id, bool ok, const QString& json_or_message);
  void shellEvent(const QString& event, double listener_id, const QString& payload_json);

 private:
  Runtime& runtime_;
  std::string webview_;
};

}  // namespace shell
