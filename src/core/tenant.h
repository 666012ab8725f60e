// Relay host rules: the normal form of a relay's authority (host, or host:port), as Blossom authorisation
// events carry it in their `server` tag.
#pragma once

#include <string>
#include <string_view>

namespace sorn::core::tenant {

// Trims Unicode white space, lower-cases ASCII, drops one ":443" or ":80" suffix, then one trailing dot.
std::string normalize_host(std::string_view host);

// The host of a relay URL (WHATWG URL rules), with ":" and the port when the port is not the scheme's
// default; IPv6 in brackets; passed through normalize_host. "" when the text is no URL or has no host.
std::string relay_url_authority(std::string_view url);

}  // namespace sorn::core::tenant
