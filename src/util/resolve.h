// Host name resolution without glibc's resolver: IP literals as they are, then /etc/hosts and DNS
// (/etc/resolv.conf) through c-ares, on the calling thread, within a deadline. No NSS module and no
// helper thread is needed, so a fully static binary resolves names as well as a dynamic one.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.h"

namespace sorn::net {

// The addresses of host as numeric text ("192.0.2.1", "2001:db8::1"), in the order to try them. An IPv6
// literal may come with or without brackets. "localhost" and names under ".localhost" that neither the
// hosts file nor DNS know are the loopback addresses. Errors are short texts ("host not found",
// "timed out", ...).
// servers: "ip:port,..." to ask instead of the name servers of /etc/resolv.conf (tests); empty: those.
Expected<std::vector<std::string>, std::string> resolve_host(std::string_view host,
                                                             std::chrono::steady_clock::time_point deadline,
                                                             const std::string& servers = {});

}  // namespace sorn::net
