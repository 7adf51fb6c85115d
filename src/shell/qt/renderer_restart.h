#pragma once
// A page whose renderer ended loads again. Internal to the shell.

#include <QObject>
#include <QTimer>
#include <QUrl>

#include "shell/restart_backoff.h"

class QWebEnginePage;

namespace shell {

// Owned by its page. When the page's renderer ends (crashed, killed or gone), the page loads
// again what it last showed: a local page its page, a remote one its last committed address
// or the document it was shown in place of one (the offline page), or, before anything
// committed, its first address. RestartBackoff spaces the loads.
class RendererRestart final : public QObject {
 public:
  RendererRestart(QWebEnginePage* page, QUrl first_address);

 private:
  void on_renderer_ended();
  void load_again();

  QWebEnginePage* page_;
  QUrl first_address_;
  RestartBackoff backoff_;
  QTimer timer_;
};

}  // namespace shell
