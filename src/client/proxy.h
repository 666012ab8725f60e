// The proxy environment variables: which proxy, if any, a request goes through.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace sorn::client {

struct ProxyConfig {
  std::string host;  // lower case; IPv6 without brackets
  bool ipv6 = false;
  std::uint16_t port = 0;
  // "Basic ..." when the proxy URL carries user information; never shown in messages.
  std::optional<std::string> authorization;
  std::string display;  // host:port, for messages
};

// Reads a variable; nullptr when unset. Tests pass their own.
using EnvLookup = std::function<const char*(const char*)>;

// http_proxy/HTTP_PROXY for http URLs, https_proxy/HTTPS_PROXY for https ones, all_proxy/ALL_PROXY for
// both (the lower-case form first; an empty value counts as unset); none when NO_PROXY/no_proxy matches.
// Only http:// proxies (or a bare host:port) are supported; another scheme is an error.
Expected<std::optional<ProxyConfig>, std::string> proxy_for(std::string_view scheme, std::string_view host,
                                                            std::uint16_t port, const EnvLookup& env);

// NO_PROXY rules: comma-separated entries; "*" matches everything; "example.com" and ".example.com" (or
// "*.example.com") match the domain and its subdomains; an IP address or CIDR block matches addresses;
// an entry with ":port" matches only that port.
bool no_proxy_matches(std::string_view no_proxy, std::string_view host, std::uint16_t port);

}  // namespace sorn::client
