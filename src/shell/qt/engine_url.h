#pragma once
// Addresses as the engine reports them. Internal to the shell.

#include <QUrl>
#include <optional>
#include <string>

#include "shell/url.h"

namespace shell {

class EngineUrl {
 public:
  // The engine's own text of the address. The engine hands its addresses over as QUrl, which
  // cannot hold some hosts that it navigates to (empty labels, a run of trailing dots, a
  // leading hyphen): such a QUrl is invalid and keeps the engine's text only in its error
  // message. Empty when nothing of it can be read.
  static std::string text(const QUrl& url);
  // The address, read as the engine parsed it. One whose host no URL object here holds keeps
  // its whole text and its scheme and reads as having no host. None when nothing can be read.
  static std::optional<Url> from(const QUrl& url);
  // What to hand the engine to load the address; invalid when nothing can stand for it.
  static QUrl loadable(const Url& url);
};

}  // namespace shell
