#pragma once
// The engine page of one webview: navigation checks and new-window requests. Internal.

#include <QByteArray>
#include <QUrl>
#include <QWebEnginePage>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "shell/shell.h"

namespace shell {

class QtNativeWebview;
class Runtime;

class ShellPage final : public QWebEnginePage {
  Q_OBJECT

 public:
  ShellPage(Runtime& runtime, const WebviewBuilder& builder, QWebEngineProfile* profile, QObject* parent);

  // A load of our own: the filter and NavigationStarting see it here, before the engine does,
  // and the engine's check of it raises nothing again.
  void start_load(const Url& url);
  // A document of our own, with no base address, in place of the page: the filter is not asked
  // for it, on its way in nor when the history comes back to it.
  void show_own_html(const QString& html);

  std::weak_ptr<QtNativeWebview> native;
  // The last address refused; its load never happens and is not reported.
  QUrl refused_navigation;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  // Nothing reaches an output stream in normal running: a page's console only with
  // LUMIVARO_DEBUG=1, as the engine's own log.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override;

 private:
  void on_new_window(QWebEngineNewWindowRequest& request);
  bool allow_main_frame(const QUrl& url, NavigationType type);
  void judge_refused(Url address, const std::string& start);
  bool raise_navigation_starting(const std::string& text, bool is_redirect);
  bool is_own_document_load(const QUrl& url, NavigationType type, const std::string& text);
  bool is_own_document(const std::string& text) const;
  bool may_hold(const QUrl& url) const;
  void check_document();
  void drop_document(int index);

  Runtime& runtime_;
  std::string label_;
  bool local_;
  NavigationFilter filter_;
  NewWindowHandler new_window_;
  RefusedNavigationHandler refused_;
  // The text of our own load whose check by the engine is still to come.
  std::optional<std::string> own_load_;
  // The first address of the top-level navigation under way, for its redirects.
  std::string navigation_start_;
  // show_own_html was called and its load has not come to the check yet.
  bool own_html_pending_ = false;
  // Digests of the addresses of our own documents, as many as the history holds.
  std::deque<QByteArray> own_documents_;
  // The last document of the main frame that may be there, and its place in the history; -1
  // before the first, while the engine's empty first document is there.
  int held_index_ = -1;
  QUrl held_url_;
};

}  // namespace shell
