// URL parsing and serialisation after the WHATWG URL Standard, for absolute URLs (there is no base
// URL): schemes, special schemes with default ports, userinfo, hosts (domains through IDNA, IPv4 in
// all its historic forms, IPv6, opaque hosts of non-special schemes), ports, paths, queries and
// fragments with the standard's percent-encode sets. Plus the application/x-www-form-urlencoded
// reader used for query strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorn::url {

enum class HostKind {
  Domain,  // ASCII, lower case (after IDNA)
  IPv4,    // serialised in dotted decimal
  IPv6,    // serialised compressed, inside [ ]
  Opaque,  // non-special schemes: kept as written, percent-encoded
  Empty,   // "" (e.g. file:///, sorn:///x)
};

struct Url {
  std::string scheme;    // lower case, without ":"
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  std::optional<std::string> host;  // serialised host; nullopt when the URL has none
  HostKind host_kind = HostKind::Empty;
  std::optional<std::uint16_t> port;  // nullopt when absent or equal to the scheme's default
  bool opaque_path = false;           // "mailto:x", "sorn:abc": the path is one opaque string
  std::vector<std::string> path;      // segments (or the single opaque path)
  std::optional<std::string> query;     // without "?"; "" for a bare "?"
  std::optional<std::string> fragment;  // without "#"; "" for a bare "#"

  bool is_special() const;
  std::string href() const;      // the whole serialised URL
  std::string protocol() const;  // scheme + ":"
  std::string hostname() const;  // the host, or ""
  std::string host_port() const; // hostname, and ":" port when a port is kept (JS URL.host)
  std::string port_string() const;
  std::string pathname() const;
  std::string search() const;  // "?" + query, or "" when the query is absent or empty
  std::string hash() const;    // "#" + fragment, or "" when the fragment is absent or empty
};

// Parses an absolute URL. nullopt when the standard's parser returns failure.
std::optional<Url> parse(std::string_view input);

// The default port of a special scheme (http 80, https 443, ws 80, wss 443, ftp 21), or nullopt.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// The standard's host parser: nullopt on failure, else the serialised host and its kind.
std::optional<std::pair<std::string, HostKind>> parse_host(std::string_view input, bool special);

// "%XX" sequences decoded to bytes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view s);

// The text of a URL as written, its password (the part of the userinfo after the first ":") replaced by
// "***", for showing it. Text without a password comes back unchanged.
std::string redact_password(std::string_view text);

// application/x-www-form-urlencoded: "&"-separated pairs, empty pairs skipped, name and value split
// at the first "=", "+" read as a space, then percent-decoded (invalid UTF-8 becomes U+FFFD).
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);

}  // namespace sorn::url
