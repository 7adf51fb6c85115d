#pragma once
// Whether the site webview can go back; the bar page's back button follows it.

#include <atomic>

namespace lumivaro {

// Written only by the site webview's history handler, read by the can_back command.
// Relaxed loads and stores: nothing else is ordered by it.
extern std::atomic<bool> CAN_BACK;

}  // namespace lumivaro
