#include "main/go_back.h"

namespace lumivaro {

void go_back_in_webview(const std::shared_ptr<shell::NativeWebview>& webview) {
  if (!webview) return;
  // Asked afresh: CAN_BACK may lag behind the history.
  if (webview->can_go_back().value_or(false)) (void)webview->go_back();
}

}  // namespace lumivaro
