/*
 * Parses an absolute http or https URL into scheme, lowercase host, port and request target, and
 * rebuilds its authority for display. parse_http_url cuts the authority at the first '/', '?' or
 * '#', drops any userinfo, splits a bracketed IPv6 host or host:port, then normalizes the target.
 * url_authority wraps it and returns an empty string on any parse failure.
 */
#include "cli/client/url.h"

#include <charconv>

namespace sorn::cli {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only s is folded to lowercase, so prefix must already be lowercase.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[i]) != prefix[i]) return false;
  }
  return true;
}

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
         c == '%';
}

bool is_ipv6_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.'; }

}  // namespace

std::string HttpUrl::authority() const {
  std::string out = ipv6 ? "[" + host + "]" : host;
  if (explicit_port) out += ":" + std::to_string(port);
  return out;
}

Expected<HttpUrl, std::string> parse_http_url(std::string_view text) {
  HttpUrl u;
  std::string_view rest;
  if (starts_with_ci(text, "https://")) {
    u.scheme = "https";
    u.port = 443;
    rest = text.substr(8);
  } else if (starts_with_ci(text, "http://")) {
    u.scheme = "http";
    u.port = 80;
    rest = text.substr(7);
  } else {
    return unexpected(std::string("unsupported URL scheme (only http and https)"));
  }
  // Checks the whole text, scheme included, so a space or control character anywhere fails the
  // parse.
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return unexpected(std::string("invalid URL character"));
  }
  const auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  // The last '@' is used, so for "a@b@host" the host is "host".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view port_text;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return unexpected(std::string("invalid IPv6 address"));
    for (char c : authority.substr(1, close - 1)) {
      if (!is_ipv6_char(lower(c))) return unexpected(std::string("invalid IPv6 address"));
    }
    u.host.reserve(close - 1);
    for (char c : authority.substr(1, close - 1)) u.host += lower(c);
    // "[]" passes the character check but leaves an empty host, which is refused.
    if (u.host.empty()) return unexpected(std::string("invalid IPv6 address"));
    u.ipv6 = true;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return unexpected(std::string("invalid port"));
      port_text = after.substr(1);
    }
  } else {
    // Without a colon, substr(0, npos) keeps the whole authority as the host; "host:" leaves empty
    // port text and so the default port.
    const auto colon = authority.rfind(':');
    std::string_view host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
    for (char c : host) {
      const char l = lower(c);
      if (!is_host_char(l)) return unexpected(std::string("invalid host"));
      u.host += l;
    }
    if (u.host.empty()) return unexpected(std::string("empty host"));
  }
  if (!port_text.empty()) {
    unsigned value = 0;
    const auto* first = port_text.data();
    const auto* last = first + port_text.size();
    const auto r = std::from_chars(first, last, value);
    // from_chars takes no sign, so "+80" fails at '+'; "99999" parses but exceeds 65535.
    if (r.ec != std::errc{} || r.ptr != last || value > 65535) return unexpected(std::string("invalid port"));
    const std::uint16_t def = u.port;
    u.port = static_cast<std::uint16_t>(value);
    u.explicit_port = u.port != def;
  }
  // The fragment is dropped; the query stays in the target.
  if (const auto hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);
  if (tail.empty() || tail.front() != '/') {
    u.target = "/";
    u.target += tail;
  } else {
    u.target = std::string(tail);
  }
  return u;
}

std::string url_authority(std::string_view text) {
  auto u = parse_http_url(text);
  if (!u) return {};
  return u->authority();
}

}  // namespace sorn::cli
