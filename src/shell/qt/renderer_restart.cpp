/*
 * Reloads a page after its renderer process ends: each termination starts a single-shot timer
 * whose wait comes from the backoff, and when it fires the page loads its current address again.
 */
#include "shell/qt/renderer_restart.h"

#include <QWebEnginePage>

namespace shell {

RendererRestart::RendererRestart(QWebEnginePage* page, QUrl first_address)
    : QObject(page), page_(page), first_address_(std::move(first_address)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &RendererRestart::load_again);
  connect(page_, &QWebEnginePage::renderProcessTerminated, this, &RendererRestart::on_renderer_ended);
}

void RendererRestart::on_renderer_ended() {
  // A termination during a pending wait adds no second load.
  if (timer_.isActive()) return;
  timer_.start(backoff_.next_wait(RestartBackoff::Clock::now()));
}

void RendererRestart::load_again() {
  QUrl address = page_->url();
  if (address.isEmpty() || address.scheme() == QLatin1String("about")) address = first_address_;
  page_->setUrl(address);
}

}  // namespace shell
