#include "shell/event_listeners.h"

#include <algorithm>

namespace shell {

bool target_matches(const EventTarget& listener, const EventTarget& sent) {
  if (sent.kind == TargetKind::Any || listener.kind == TargetKind::Any) return true;
  return listener.label == sent.label;
}

void EventListeners::add(PageListener listener) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_,
                [&](const PageListener& l) { return l.webview == listener.webview && l.id == listener.id; });
  listeners_.push_back(std::move(listener));
}

void EventListeners::remove(std::string_view webview, std::string_view event, std::int64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_,
                [&](const PageListener& l) { return l.webview == webview && l.event == event && l.id == id; });
}

void EventListeners::remove_page(std::string_view webview) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const PageListener& l) { return l.webview == webview; });
}

std::vector<PageListener> EventListeners::matching(std::string_view event, const EventTarget& sent) const {
  std::lock_guard lock(mutex_);
  std::vector<PageListener> out;
  for (const PageListener& l : listeners_) {
    if (l.event == event && target_matches(l.target, sent)) out.push_back(l);
  }
  return out;
}

}  // namespace shell
