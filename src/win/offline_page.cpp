#include "win/offline_page.h"

#include "lumivaro_embedded.h"

namespace lumivaro {

const std::string_view OFFLINE_PAGE = embedded::offline_page_html;

namespace {

constexpr std::string_view PLACEHOLDER = "__URL__";

std::string escape_quotes(std::string_view address) {
  std::string escaped;
  escaped.reserve(address.size());
  for (const char c : address) {
    if (c == '"') {
      escaped += "%22";
    } else if (c == '\'') {
      escaped += "%27";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string build_offline_page(std::string_view last_site_url) {
  const std::string address = escape_quotes(last_site_url);
  std::string page;
  page.reserve(OFFLINE_PAGE.size() + 2 * address.size());
  std::size_t from = 0;
  for (std::size_t at = OFFLINE_PAGE.find(PLACEHOLDER); at != std::string_view::npos;
       at = OFFLINE_PAGE.find(PLACEHOLDER, from)) {
    page.append(OFFLINE_PAGE.substr(from, at - from));
    page.append(address);
    from = at + PLACEHOLDER.size();
  }
  page.append(OFFLINE_PAGE.substr(from));
  return page;
}

}  // namespace lumivaro
