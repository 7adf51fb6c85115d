#include "shell/url.h"

#include <arpa/inet.h>
#include <idn2.h>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "shell/utf8.h"

// Read by hand after RFC 3986, as QUrl's strict mode reads it (the engine's addresses arrive as
// QUrl): no library here refuses what it refuses and still takes non-ASCII text and a host's run
// of trailing dots. libidn2 gives a host's ASCII form.

namespace shell {

namespace {

constexpr std::string_view HEX_DIGITS = "0123456789ABCDEF";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return ascii_lower(c) - 'a' + 10;
}

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// The schemes a WHATWG parser treats as special: it repairs their slashes and hosts.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

// Text that a WHATWG parser would quietly repair (strip, skip or turn around) instead of
// refusing. Such text must not parse here, so that a disagreement can never make it
// count as the site.
bool would_be_repaired(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f || c == '\\') return true;
  }
  return false;
}

// What a component may hold as typed: no character that must always be encoded, and a "%"
// only before two hexadecimal digits. The user information also holds no delimiter but ":".
bool is_valid_component(std::string_view text, bool user_info) {
  constexpr std::string_view forbidden = "\"<>\\^`{|}";
  constexpr std::string_view forbidden_in_user_info = "/?#[]@";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && (text.size() - i < 3 || !is_hex(text[i + 1]) || !is_hex(text[i + 2]))) return false;
    if (forbidden.find(c) != std::string_view::npos) return false;
    if (user_info && forbidden_in_user_info.find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool is_unreserved(char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

void append_encoded_byte(std::string& out, unsigned char byte) {
  out.push_back('%');
  out.push_back(HEX_DIGITS[byte >> 4]);
  out.push_back(HEX_DIGITS[byte & 0x0f]);
}

// A valid component in its one encoded form: unreserved characters plain, every other escape in
// upper case, non-ASCII bytes escaped, and the delimiters given escaped too.
void append_recoded(std::string& out, std::string_view text, std::string_view escaped = {}) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      const auto byte = static_cast<unsigned char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      if (is_unreserved(static_cast<char>(byte))) {
        out.push_back(static_cast<char>(byte));
      } else {
        append_encoded_byte(out, byte);
      }
      i += 2;
    } else if (!is_ascii(c) || escaped.find(c) != std::string_view::npos) {
      append_encoded_byte(out, static_cast<unsigned char>(c));
    } else {
      out.push_back(c);
    }
  }
}

// An IPv4 address in any of the forms the C library reads (as the engine does: 1 to 4 parts,
// octal and hexadecimal), in dotted decimal.
std::optional<std::string> ipv4_address(const std::string& text) {
  in_addr address{};
  if (text.empty() || !is_digit(text.front()) || ::inet_aton(text.c_str(), &address) == 0) return std::nullopt;
  std::array<char, INET_ADDRSTRLEN> out{};
  if (::inet_ntop(AF_INET, &address, out.data(), out.size()) == nullptr) return std::nullopt;
  return std::string(out.data());
}

std::optional<std::string> ipv6_address(const std::string& text) {
  in6_addr address{};
  if (::inet_pton(AF_INET6, text.c_str(), &address) != 1) return std::nullopt;
  std::array<char, INET6_ADDRSTRLEN> out{};
  if (::inet_ntop(AF_INET6, &address, out.data(), out.size()) == nullptr) return std::nullopt;
  return "[" + std::string(out.data()) + "]";
}

struct Idn2Text {
  void operator()(void* text) const { idn2_free(text); }
};
using Idn2Owned = std::unique_ptr<char, Idn2Text>;

// The host's ASCII form under UTS #46 without transitional mappings. Letters, digits and
// hyphens only are checked here: libidn2 drops other ASCII under its own STD3 option.
std::optional<std::string> idna_lookup(const std::string& host) {
  std::uint8_t* raw = nullptr;
  const int status =
      idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(host.c_str()), &raw, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  Idn2Owned owned(reinterpret_cast<char*>(raw));
  if (status != IDN2_OK || !owned) return std::nullopt;
  return std::string(owned.get());
}

std::optional<std::string> idna_unicode(const std::string& ascii) {
  char* raw = nullptr;
  const int status = idn2_to_unicode_8z8z(ascii.c_str(), &raw, 0);
  Idn2Owned decoded(raw);
  if (status != IDN2_OK || !decoded) return std::nullopt;
  return std::string(decoded.get());
}

// An A-label stands for the label it decodes to only when that label encodes back to it.
bool is_valid_a_label(const std::string& label) {
  const std::optional<std::string> decoded = idna_unicode(label);
  if (!decoded) return false;
  const std::optional<std::string> again = idna_lookup(*decoded);
  return again && *again == label;
}

// Under the STD3 rules, as the engine applies them, the mapped name holds none of U+2260,
// U+226E and U+226F (made of "=", "<" and ">" with a combining stroke).
bool has_std3_symbol(std::string_view unicode) {
  for (const std::string_view symbol : {"\xE2\x89\xA0", "\xE2\x89\xAE", "\xE2\x89\xAF"}) {
    if (unicode.find(symbol) != std::string_view::npos) return true;
  }
  return false;
}

// Letters, digits, underscores and inner hyphens, as the engine takes them.
bool is_valid_label(const std::string& label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  for (const char c : label) {
    if (!(is_alpha(c) || is_digit(c) || c == '-' || c == '_')) return false;
  }
  return !label.starts_with("xn--") || is_valid_a_label(label);
}

// Valid labels, and one optional trailing dot.
bool is_valid_domain(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty()) return false;
  while (true) {
    const auto dot = name.find('.');
    if (!is_valid_label(std::string(name.substr(0, dot)))) return false;
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

// A registered name in its lower-case ASCII form, or an IPv4 address; none when it is not a
// valid host. Percent escapes are refused: the name is taken as typed.
std::optional<std::string> reg_name_host(std::string_view typed) {
  if (typed.find('%') != std::string_view::npos) return std::nullopt;
  bool ascii = true;
  for (const char c : typed) ascii = ascii && is_ascii(c);
  if (ascii) {
    if (auto address = ipv4_address(std::string(typed))) return address;
  }
  std::optional<std::string> name = ascii ? ascii_lowered(typed) : idna_lookup(std::string(typed));
  if (!name || !is_valid_domain(*name)) return std::nullopt;
  if (!ascii) {
    const std::optional<std::string> mapped = idna_unicode(*name);
    if (!mapped || has_std3_symbol(*mapped)) return std::nullopt;
  }
  // Some characters fold to digits.
  if (auto address = ipv4_address(*name)) return address;
  return name;
}

// A run of trailing dots stays part of the host, as browsers keep it; the name before it is
// read with one dot.
std::optional<std::string> host_of(std::string_view typed) {
  if (typed.empty()) return std::string();
  if (typed.front() == '[') {
    // IPvFuture is refused: no engine loads it.
    if (typed.size() < 2 || typed.back() != ']' || typed[1] == 'v' || typed[1] == 'V') return std::nullopt;
    return ipv6_address(std::string(typed.substr(1, typed.size() - 2)));
  }
  std::size_t dots = 0;
  while (dots < typed.size() && typed[typed.size() - 1 - dots] == '.') ++dots;
  const std::size_t extra_dots = dots > 1 ? dots - 1 : 0;
  std::optional<std::string> host = reg_name_host(typed.substr(0, typed.size() - extra_dots));
  if (host) host->append(extra_dots, '.');
  return host;
}

struct Authority {
  std::optional<std::string_view> user_info;
  std::string host;
  std::optional<std::uint16_t> port;
};

std::optional<Authority> read_authority(std::string_view text) {
  Authority authority;
  if (const auto at = text.find('@'); at != std::string_view::npos) {
    authority.user_info = text.substr(0, at);
    if (!is_valid_component(*authority.user_info, true)) return std::nullopt;
    text.remove_prefix(at + 1);
  }
  std::string_view host = text;
  const auto colon = text.rfind(':');
  // A colon inside the brackets of an IPv6 address is not the port's.
  if (colon != std::string_view::npos && (text.front() != '[' || text.find(']') < colon)) {
    host = text.substr(0, colon);
    const std::string_view digits = text.substr(colon + 1);
    if (!digits.empty()) {
      std::uint32_t port = 0;
      for (const char c : digits) {
        if (!is_digit(c)) return std::nullopt;
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        if (port > 65535) return std::nullopt;
      }
      authority.port = static_cast<std::uint16_t>(port);
    }
  }
  std::optional<std::string> read = host_of(host);
  if (!read) return std::nullopt;
  authority.host = std::move(*read);
  return authority;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  // Bytes that are not UTF-8 would be read as replacement characters elsewhere: another address.
  if (text.empty() || would_be_repaired(text) || !is_valid_utf8(text)) return std::nullopt;

  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return std::nullopt;
  for (const char c : text.substr(0, colon)) {
    if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
  }
  std::string scheme = ascii_lowered(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);

  std::optional<std::string_view> fragment;
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  std::optional<std::string_view> query;
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  std::optional<Authority> authority;
  std::string_view path = rest;
  if (rest.starts_with("//")) {
    const std::string_view after = rest.substr(2);
    const auto slash = after.find('/');
    authority = read_authority(after.substr(0, slash));
    if (!authority) return std::nullopt;
    path = slash == std::string_view::npos ? std::string_view() : after.substr(slash);
  }
  if (!is_valid_component(path, false) || (query && !is_valid_component(*query, false)) ||
      (fragment && !is_valid_component(*fragment, false))) {
    return std::nullopt;
  }
  // "https:host", "https:/host" and "https:///host" all become https://host/ there.
  if (is_special_scheme(scheme) && (!authority || authority->host.empty())) return std::nullopt;

  std::string out = scheme + ":";
  std::optional<std::string> host;
  if (authority) {
    out += "//";
    if (authority->user_info) {
      append_recoded(out, *authority->user_info);
      out.push_back('@');
    }
    out += authority->host;
    if (authority->port) out += ":" + std::to_string(*authority->port);
    if (!authority->host.empty()) host = authority->host;
  } else if (scheme == "file" && path.starts_with('/')) {
    // A local file's address always has the empty authority.
    out += "//";
  }
  if (path.empty() && is_special_scheme(scheme)) {
    out.push_back('/');
  } else {
    append_recoded(out, path);
  }
  if (query) {
    out.push_back('?');
    append_recoded(out, *query);
  }
  if (fragment) {
    out.push_back('#');
    append_recoded(out, *fragment, "#");
  }
  return Url(std::move(scheme), std::move(host), std::move(out));
}

Url::Url(std::string scheme, std::optional<std::string> host, std::string text)
    : scheme_(std::move(scheme)), host_(std::move(host)), text_(std::move(text)) {}

std::string Url::scheme() const { return scheme_; }

std::optional<std::string> Url::host() const { return host_; }

std::string Url::str() const { return text_; }

}  // namespace shell
