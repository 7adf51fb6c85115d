/*
 * Forwards each page's invoke, tagged with the label of the webview this bridge was made for, to
 * the runtime.
 */
#include "shell/qt/bridge.h"

#include "shell/qt/runtime.h"

namespace shell {

Bridge::Bridge(Runtime& runtime, std::string webview, QObject* parent)
    : QObject(parent), runtime_(runtime), webview_(std::move(webview)) {}

void Bridge::invoke(const QString& command, const QString& args_json, int call_id) {
  runtime_.on_page_call(webview_, command, args_json, call_id);
}

}  // namespace shell
