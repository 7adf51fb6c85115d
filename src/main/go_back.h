#pragma once
// The bar's back button on the site webview's engine objects.

#include <memory>

#include "shell/native_webview.h"

namespace lumivaro {

// Main thread, on the site webview's engine objects: one step back, when it can go back.
void go_back_in_webview(const std::shared_ptr<shell::NativeWebview>& webview);

}  // namespace lumivaro
