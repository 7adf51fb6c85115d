#pragma once
// The URL parser. Strict: text a WHATWG parser would repair (backslashes, tabs, stray
// spaces) does not parse here, so such text can only ever count as foreign. A run of
// trailing dots on a host, which browsers keep, is read as part of the host.

#include <optional>
#include <string>
#include <string_view>

namespace shell {

class Url {
 public:
  // An absolute address, or none.
  static std::optional<Url> parse(std::string_view text);

  // Lower case, without the colon.
  std::string scheme() const;
  // For http and https: lower-case ASCII (IDNA), IPv6 in brackets. None when absent or empty,
  // and for an address from the engine whose host this parser refuses.
  std::optional<std::string> host() const;
  // The whole serialised address.
  std::string str() const;

 private:
  friend class EngineUrl;
  Url(std::string scheme, std::optional<std::string> host, std::string text);
  std::string scheme_;
  std::optional<std::string> host_;
  std::string text_;
};

}  // namespace shell
