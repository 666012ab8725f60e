/*
 * A host name is resolved to distinct address strings with c-ares, driving the lookup
 * synchronously until a deadline. resolve_host strips IPv6 brackets and returns literals
 * unchanged. Otherwise it opens a channel for the call that consults the hosts file and, except
 * for localhost names, DNS. It then polls the channel's sockets, feeding readiness and time-outs
 * to ares_process_fd, until on_addrinfo marks the shared Lookup done or the deadline passes. When
 * a localhost name yields no address, the loopback pair is returned.
 */
#include "util/resolve.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "util/text.h"

namespace sorn::net {

namespace {

using Clock = std::chrono::steady_clock;

// on_addrinfo fills this and resolve_host reads it after the loop; done ends the poll loop.
struct Lookup {
  bool done = false;
  int status = ARES_SUCCESS;
  std::vector<std::string> addresses;
};

void on_addrinfo(void* arg, int status, int, ares_addrinfo* res) {
  auto* l = static_cast<Lookup*>(arg);
  l->done = true;
  l->status = status;
  if (status == ARES_SUCCESS && res != nullptr) {
    for (const ares_addrinfo_node* n = res->nodes; n != nullptr; n = n->ai_next) {
      char text[INET6_ADDRSTRLEN] = {};
      const void* addr = nullptr;
      if (n->ai_family == AF_INET) {
        addr = &reinterpret_cast<const sockaddr_in*>(n->ai_addr)->sin_addr;
      } else if (n->ai_family == AF_INET6) {
        addr = &reinterpret_cast<const sockaddr_in6*>(n->ai_addr)->sin6_addr;
      }
      if (addr != nullptr && ::inet_ntop(n->ai_family, addr, text, sizeof text) != nullptr) {
        // Each address is kept once, in the order returned.
        if (std::find(l->addresses.begin(), l->addresses.end(), text) == l->addresses.end())
          l->addresses.emplace_back(text);
      }
    }
  }
  // c-ares hands ownership of res to this callback.
  if (res != nullptr) ares_freeaddrinfo(res);
}

bool is_literal(const std::string& host) {
  std::array<unsigned char, 16> buf{};
  return ::inet_pton(AF_INET, host.c_str(), buf.data()) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), buf.data()) == 1;
}

bool is_localhost(std::string_view host) {
  std::string h = text::ascii_lower(host);
  while (!h.empty() && h.back() == '.') h.pop_back();
  // This matches localhost and any name ending in .localhost, ignoring case and trailing dots; for
  // example, "Api.LocalHost." becomes "api.localhost".
  return h == "localhost" || (h.size() > 10 && h.compare(h.size() - 10, 10, ".localhost") == 0);
}

std::string status_text(int status) {
  switch (status) {
    case ARES_ENOTFOUND:
    case ARES_ENODATA:
      return "host not found";
    case ARES_ETIMEOUT:
    case ARES_ECANCELLED:
      return "timed out";
    case ARES_ECONNREFUSED:
      return "name server refused the connection";
    default:
      return ares_strerror(status);
  }
}

}  // namespace

Expected<std::vector<std::string>, std::string> resolve_host(std::string_view host_in,
                                                             Clock::time_point deadline,
                                                             const std::string& servers) {
  std::string host(host_in);
  // "[::1]" becomes "::1", so bracketed IPv6 hosts are recognised as literals.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // An embedded NUL would cut the name short once it is passed as a C string.
  if (host.empty() || host.find('\0') != std::string::npos)
    return unexpected(std::string("invalid host name"));
  if (is_literal(host)) return std::vector<std::string>{host};

  static std::once_flag once;
  static int init_status = ARES_SUCCESS;
  // call_once runs ares_library_init a single time even with concurrent first callers, and its
  // status is kept for every later call.
  std::call_once(once, [] { init_status = ares_library_init(ARES_LIB_INIT_ALL); });
  if (init_status != ARES_SUCCESS) return unexpected(std::string(ares_strerror(init_status)));

  ares_channel channel = nullptr;
  ares_options options{};
  // "files, then DNS", whatever nsswitch.conf says: no NSS module is loaded to honour it. Names under
  // localhost are never asked of a name server: the hosts file, else the loopback.
  char files_then_dns[] = "fb";
  // The lookups field is a non-const char pointer, hence writable arrays rather than string
  // literals.
  char files_only[] = "f";
  options.lookups = is_localhost(host) ? files_only : files_then_dns;
  if (const int s = ares_init_options(&channel, &options, ARES_OPT_LOOKUPS); s != ARES_SUCCESS) {
    return unexpected("resolver set-up failed: " + std::string(ares_strerror(s)));
  }
  if (!servers.empty()) {
    if (const int s = ares_set_servers_ports_csv(channel, servers.c_str()); s != ARES_SUCCESS) {
      ares_destroy(channel);
      return unexpected("invalid name server list: " + std::string(ares_strerror(s)));
    }
  }
  Lookup lookup;
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ares_getaddrinfo(channel, host.c_str(), nullptr, &hints, on_addrinfo, &lookup);
  // done is tested before any wait, so a callback that has already run ends the lookup without
  // polling.
  while (!lookup.done) {
    const auto now = Clock::now();
    if (now >= deadline) {
      ares_cancel(channel);  // calls on_addrinfo with ARES_ECANCELLED
      break;
    }
    std::array<ares_socket_t, ARES_GETSOCK_MAXNUM> socks{};
    // Each socket that c-ares wants read or written becomes one pollfd.
    const int bits = ares_getsock(channel, socks.data(), static_cast<int>(socks.size()));
    std::vector<pollfd> fds;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short events = 0;
      if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
      if (events != 0) fds.push_back({socks[static_cast<std::size_t>(i)], events, 0});
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // ares_timeout yields the shorter of this limit and the channel's next retry time; for
    // example, 1,500 ms left gives 1 s and 500,000 µs.
    timeval max_tv{static_cast<time_t>(left / 1000), static_cast<suseconds_t>((left % 1000) * 1000)};
    timeval tv{};
    const timeval* t = ares_timeout(channel, &max_tv, &tv);
    const int wait_ms = static_cast<int>(
        std::min<long long>(left, static_cast<long long>(t->tv_sec) * 1000 + (t->tv_usec + 999) / 1000));
    const int n = ::poll(fds.data(), fds.size(), std::max(wait_ms, 0));
    // A poll error other than an interrupted call leaves the loop, still pending.
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) {
      ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // time-outs and retries
      continue;
    }
    for (const auto& p : fds) {
      // Errors and hang-ups are passed as readable, so c-ares reads the socket and sees the
      // failure.
      const ares_socket_t r = (p.revents & (POLLIN | POLLERR | POLLHUP)) ? p.fd : ARES_SOCKET_BAD;
      const ares_socket_t w = (p.revents & POLLOUT) ? p.fd : ARES_SOCKET_BAD;
      if (r != ARES_SOCKET_BAD || w != ARES_SOCKET_BAD) ares_process_fd(channel, r, w);
    }
  }
  // This is reached only after a poll error; the cancel completes the lookup before the channel is
  // destroyed.
  if (!lookup.done) ares_cancel(channel);
  ares_destroy(channel);

  if (lookup.status == ARES_SUCCESS && !lookup.addresses.empty()) return lookup.addresses;
  if (is_localhost(host)) return std::vector<std::string>{"127.0.0.1", "::1"};
  // A success with no usable address is reported through ARES_ENODATA, as "host not found".
  return unexpected(status_text(lookup.status == ARES_SUCCESS ? ARES_ENODATA : lookup.status));
}

}  // namespace sorn::net
