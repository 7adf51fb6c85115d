#include "win/offline_page.h"

#include <boost/algorithm/string/replace.hpp>
#include <string>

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
  return boost::algorithm::replace_all_copy(std::string(OFFLINE_PAGE), PLACEHOLDER, escape_quotes(last_site_url));
}

}  // namespace lumivaro
