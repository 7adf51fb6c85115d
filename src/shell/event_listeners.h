#pragma once
// The page listeners of events: who hears what. Qt-free so the matching is tested alone.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace shell {

// Whether a listener registered with `listener` hears an event sent to `sent`. A listener
// for any target hears everything, and so does every listener of an event sent to any
// target; otherwise the labels must be the same.
bool target_matches(const EventTarget& listener, const EventTarget& sent);

struct PageListener {
  std::string webview;  // the page that listens
  std::int64_t id = 0;  // chosen by the page, unique within it
  std::string event;
  EventTarget target;
};

// Thread-safe: emits may come from any thread, listens from the pages on the main thread.
class EventListeners {
 public:
  void add(PageListener listener);  // replaces the page's listener with the same id
  void remove(std::string_view webview, std::string_view event, std::int64_t id);
  void remove_page(std::string_view webview);
  std::vector<PageListener> matching(std::string_view event, const EventTarget& sent) const;

 private:
  mutable std::mutex mutex_;
  std::vector<PageListener> listeners_;
};

}  // namespace shell
