#include "client/proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <vector>

#include "nostr/base64.h"
#include "util/text.h"
#include "util/url.h"

namespace sorn::client {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

const char* first_set(const EnvLookup& env, std::initializer_list<const char*> names,
                      const char** found = nullptr) {
  for (const char* n : names) {
    const char* v = env(n);
    if (v != nullptr && *v != '\0') {
      if (found != nullptr) *found = n;
      return v;
    }
  }
  return nullptr;
}

// A host name as a proxy address may hold it: letters, digits, '-', '.' and '_' (IPv4 addresses included).
bool is_plain_host(std::string_view h) {
  if (h.empty() || h.size() > 253) return false;
  return std::all_of(h.begin(), h.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
  });
}

bool parse_port(std::string_view text, std::uint16_t& port) {
  unsigned v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || r.ec != std::errc{} || r.ptr != text.data() + text.size() || v > 65535) return false;
  port = static_cast<std::uint16_t>(v);
  return true;
}

// An address as 4 or 16 bytes, or empty.
std::vector<std::uint8_t> parse_ip(std::string_view text) {
  const std::string s(text);
  std::array<std::uint8_t, 16> buf{};
  if (::inet_pton(AF_INET, s.c_str(), buf.data()) == 1) return {buf.begin(), buf.begin() + 4};
  if (::inet_pton(AF_INET6, s.c_str(), buf.data()) == 1) return {buf.begin(), buf.end()};
  return {};
}

bool prefix_matches(const std::vector<std::uint8_t>& net, const std::vector<std::uint8_t>& addr,
                    unsigned bits) {
  if (net.size() != addr.size() || bits > net.size() * 8) return false;
  for (unsigned i = 0; i < bits; ++i) {
    const unsigned byte = i / 8;
    const unsigned mask = 0x80u >> (i % 8);
    if ((net[byte] & mask) != (addr[byte] & mask)) return false;
  }
  return true;
}

bool entry_matches(std::string_view entry, std::string_view host, std::uint16_t port) {
  if (entry == "*") return true;
  // Split off a port: "[v6]:p", "host:p"; a bare IPv6 address has several colons and no port.
  std::string_view name = entry;
  std::optional<std::uint16_t> entry_port;
  if (!name.empty() && name.front() == '[') {
    const auto close = name.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view after = name.substr(close + 1);
    name = name.substr(1, close - 1);
    if (!after.empty()) {
      std::uint16_t p = 0;
      if (after.front() != ':' || !parse_port(after.substr(1), p)) return false;
      entry_port = p;
    }
  } else if (std::count(name.begin(), name.end(), ':') == 1) {
    const auto colon = name.find(':');
    std::uint16_t p = 0;
    if (!parse_port(name.substr(colon + 1), p)) return false;
    entry_port = p;
    name = name.substr(0, colon);
  }
  if (entry_port && *entry_port != port) return false;
  if (name.empty()) return false;

  const auto host_ip = parse_ip(host);
  if (const auto slash = name.find('/'); slash != std::string_view::npos) {
    unsigned bits = 0;
    const auto bits_text = name.substr(slash + 1);
    const auto r = std::from_chars(bits_text.data(), bits_text.data() + bits_text.size(), bits);
    if (r.ec != std::errc{} || r.ptr != bits_text.data() + bits_text.size()) return false;
    const auto net = parse_ip(name.substr(0, slash));
    return !net.empty() && !host_ip.empty() && prefix_matches(net, host_ip, bits);
  }
  if (const auto ip = parse_ip(name); !ip.empty()) return !host_ip.empty() && ip == host_ip;

  if (name.substr(0, 2) == "*.") name.remove_prefix(2);
  while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  if (name.empty()) return false;
  const std::string domain = text::ascii_lower(name);
  const std::string h = text::ascii_lower(host);
  if (h == domain) return true;
  return h.size() > domain.size() && h.compare(h.size() - domain.size(), domain.size(), domain) == 0 &&
         h[h.size() - domain.size() - 1] == '.';
}

}  // namespace

bool no_proxy_matches(std::string_view no_proxy, std::string_view host, std::uint16_t port) {
  for (std::string_view entry : text::split(no_proxy, ',')) {
    entry = trim(entry);
    if (!entry.empty() && entry_matches(entry, host, port)) return true;
  }
  return false;
}

Expected<std::optional<ProxyConfig>, std::string> proxy_for(std::string_view scheme, std::string_view host,
                                                            std::uint16_t port, const EnvLookup& env) {
  const char* var = "";
  const char* raw = scheme == "https"
                        ? first_set(env, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}, &var)
                        : first_set(env, {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}, &var);
  if (raw == nullptr) return std::optional<ProxyConfig>{};
  if (const char* np = first_set(env, {"no_proxy", "NO_PROXY"}); np && no_proxy_matches(np, host, port)) {
    return std::optional<ProxyConfig>{};
  }
  // The value may carry a password: messages name the variable, never the value.
  auto invalid = [&](const char* why) {
    return unexpected("invalid proxy value in " + std::string(var) + ": " + why);
  };
  std::string_view v = trim(raw);
  if (const auto sep = v.find("://"); sep != std::string_view::npos) {
    if (text::ascii_lower(v.substr(0, sep)) != "http") {
      return unexpected("unsupported proxy scheme in " + std::string(var) + ": " +
                        std::string(v.substr(0, std::min<std::size_t>(sep, 32))));
    }
    v.remove_prefix(sep + 3);
  }
  v = v.substr(0, v.find_first_of("/?#"));
  ProxyConfig p;
  if (const auto at = v.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = v.substr(0, at);
    v.remove_prefix(at + 1);
    const auto colon = userinfo.find(':');
    std::string credentials = url::percent_decode(userinfo.substr(0, colon));
    credentials += ':';
    if (colon != std::string_view::npos) credentials += url::percent_decode(userinfo.substr(colon + 1));
    p.authorization = "Basic " + base64::encode(credentials);
  }
  std::string_view port_text;
  if (!v.empty() && v.front() == '[') {
    const auto close = v.find(']');
    if (close == std::string_view::npos) return invalid("no closing ']'");
    p.host = text::ascii_lower(v.substr(1, close - 1));
    p.ipv6 = true;
    if (parse_ip(p.host).size() != 16) return invalid("not an IPv6 address in brackets");
    std::string_view after = v.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return invalid("unexpected text after ']'");
      port_text = after.substr(1);
    }
  } else {
    const auto colon = v.rfind(':');
    p.host = text::ascii_lower(v.substr(0, colon));
    if (colon != std::string_view::npos) port_text = v.substr(colon + 1);
  }
  if (p.host.empty()) return invalid("no host");
  if (!p.ipv6 && !is_plain_host(p.host)) return invalid("not a host name or IP address");
  p.port = 80;
  if (!port_text.empty() && (!parse_port(port_text, p.port) || p.port == 0)) return invalid("invalid port");
  p.display = (p.ipv6 ? "[" + p.host + "]" : p.host) + ":" + std::to_string(p.port);
  return std::optional<ProxyConfig>(std::move(p));
}

}  // namespace sorn::client
