#include "main/site_address.h"

#include <string>

#include "main/site.h"

namespace lumivaro {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_site_host(std::string_view host) {
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty()) return false;

  std::string folded(host);
  for (char& c : folded) c = ascii_lower(c);

  if (folded.size() == HOME_HOST.size()) return folded == HOME_HOST;
  if (folded.size() < HOME_HOST.size() + 1) return false;
  const std::string_view tail = std::string_view(folded).substr(folded.size() - HOME_HOST.size() - 1);
  return tail[0] == '.' && tail.substr(1) == HOME_HOST;
}

}  // namespace

bool is_site_url(const shell::Url& address) {
  const std::string scheme = address.scheme();
  if (scheme != "https" && scheme != "http") return false;
  const auto host = address.host();
  if (!host) return false;
  return is_site_host(*host);
}

bool is_site_url_text(std::string_view text) {
  const auto address = shell::Url::parse(text);
  return address && is_site_url(*address);
}

bool is_outside_scheme(std::string_view scheme) {
  return scheme == "https" || scheme == "http" || scheme == "mailto" || scheme == "tel";
}

bool may_open_outside(const shell::Url& address, bool user_activation) {
  return user_activation && is_outside_scheme(address.scheme()) && !is_site_url(address);
}

bool has_site_origin(const shell::Url& address) {
  const std::string scheme = address.scheme();
  if (scheme != "blob" && scheme != "filesystem") return false;
  // The origin of the document that made it comes first, as an address of its own
  // ("blob:https://host/uuid").
  const std::string text = address.str();
  const auto inner = shell::Url::parse(std::string_view(text).substr(scheme.size() + 1));
  return inner && is_site_url(*inner);
}

bool allow_site_navigation(const shell::Url& address) { return is_site_url(address) || has_site_origin(address); }

}  // namespace lumivaro
