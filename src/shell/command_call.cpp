// A command call of a local page and its one answer.
#include <utility>

#include "shell/shell.h"

namespace shell {

CommandCall::CommandCall(std::string name, std::string args_json, Webview webview, Responder responder)
    : name_(std::move(name)),
      args_json_(std::move(args_json)),
      webview_(std::move(webview)),
      responder_(std::move(responder)) {}

void CommandCall::resolve(std::string json) {
  if (responder_) responder_(true, std::move(json));
}

void CommandCall::reject(std::string message) {
  if (responder_) responder_(false, std::move(message));
}

}  // namespace shell
