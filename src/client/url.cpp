/*
 * Splits an absolute http or https URL into the parts a request needs: the host without IPv6
 * brackets, an effective port, and a path-plus-query target. authority() joins host and port back
 * together.
 */
#include "client/url.h"

#include "util/url.h"

namespace sorn::client {

std::string HttpUrl::authority() const {
  std::string out;
  if (ipv6) out.push_back('[');
  out.append(host);
  if (ipv6) out.push_back(']');
  if (explicit_port) {
    out.push_back(':');
    out.append(std::to_string(port));
  }
  return out;
}

Expected<HttpUrl, std::string> parse_http_url(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return unexpected(std::string("invalid URL"));
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    return unexpected(std::string("URL scheme is not allowed (only http and https)"));
  }
  if (!parsed->host || parsed->host->empty()) return unexpected(std::string("empty host"));
  HttpUrl u;
  u.scheme = parsed->scheme;
  u.host = *parsed->host;
  if (parsed->host_kind == url::HostKind::IPv6 && u.host.size() >= 2) {
    u.host.pop_back();
    u.host.erase(0, 1);
    u.ipv6 = true;
  }
  u.explicit_port = parsed->port.has_value();
  u.port = parsed->port.value_or(*url::default_port(u.scheme));
  u.target = parsed->pathname();
  if (u.target.empty()) u.target.push_back('/');
  if (parsed->query) {
    u.target.push_back('?');
    u.target.append(*parsed->query);
  }
  return u;
}

}  // namespace sorn::client
