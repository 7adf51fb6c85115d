#pragma once
// What a Url holds. Internal to the shell: Url and EngineUrl make it.

#include <QUrl>
#include <optional>
#include <string>

#include "shell/url.h"

namespace shell {

struct Url::Impl {
  QUrl url;  // what the engine can load; empty when no URL object can hold the address
  std::string scheme;
  std::optional<std::string> host;
  std::string text;

  // The host as Url::host() answers it.
  static std::optional<std::string> host_of(const QUrl& url);
};

}  // namespace shell
