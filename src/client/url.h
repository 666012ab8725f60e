// The small part of URL handling the relay client needs: absolute http and https URLs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace sorn::client {

struct HttpUrl {
  std::string scheme;  // "http" or "https" (lower case)
  std::string host;    // lower case; an IPv6 address without its brackets
  bool ipv6 = false;
  std::uint16_t port = 0;         // effective port (the default filled in)
  bool explicit_port = false;     // a port was written and differs from the default
  std::string target;             // path and query as the URL standard serialises them; no fragment
  std::string authority() const;  // host, "[v6]", plus ":port" when not the default
};

// Parses an absolute http:// or https:// URL (WHATWG rules). The error is a short description.
Expected<HttpUrl, std::string> parse_http_url(std::string_view text);

}  // namespace sorn::client
