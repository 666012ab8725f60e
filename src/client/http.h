// The HTTP exchange as plain values, and the transport interface the relay client sends through.
//
// The real transport (Boost.Beast over Asio with OpenSSL) lives in one .cpp file; tests hand the client
// a scripted fake instead, so nothing here pulls in a network library.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/error.h"
#include "client/proxy.h"
#include "util/expected.h"

namespace sorn::client {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive header lookup; the first match, or nullptr.
const std::string* find_header(const Headers& headers, std::string_view name);

struct HttpRequest {
  std::string method;  // "GET", "POST", "PUT"
  std::string url;     // absolute http:// or https:// URL, query included
  Headers headers;     // sent in this order after Host (and Content-Length when there is a body)
  std::shared_ptr<const std::string> body;  // null: no body; shared so that retries never copy it
  // Whole-request limit (connect, send, read the whole reply); unset: the transport's default.
  std::optional<std::chrono::milliseconds> timeout;
  // Connect limit; unset: the transport's default.
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Largest reply body accepted; a longer one is a body error marked too_large.
  std::uint64_t max_body_bytes = 64ull * 1024 * 1024;
  // When set, the body of a 2xx reply is handed over in pieces as it arrives instead of being kept; a false
  // return stops the reading (a body error).
  std::function<bool(std::string_view)> body_sink;
  // The body of any other reply is kept up to this many bytes; the rest is not read (the reply is cut and
  // the connection dropped). An error line shows a message of at most 1,024 characters.
  std::uint64_t max_error_body_bytes = kMaxErrorBodyBytes;
  static constexpr std::uint64_t kMaxErrorBodyBytes = 64 * 1024;
};

struct HttpResponse {
  std::uint16_t status = 0;
  Headers headers;
  std::string body;  // raw bytes
  // A reply other than 2xx whose body was longer than the request's max_error_body_bytes: body holds its
  // first bytes only.
  bool body_cut = false;
  // Set when the status line and headers arrived but the body could not be read whole.
  std::optional<TransportError> body_error;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // One exchange. Never follows redirects: a 3xx is returned as a response like any other status.
  virtual Expected<HttpResponse, TransportError> send(const HttpRequest& req) = 0;
};

struct TransportSettings {
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  // Where the proxy variables (see proxy_for) are read; unset: no proxy.
  EnvLookup proxy_env;
};

// The real transport: HTTP/1.1 over TCP or TLS 1.2+ (system trust store, host name checked), one kept-alive
// connection reused across requests, the proxy variables honoured. Creates nothing (no I/O
// context, no TLS context) until the first request.
std::unique_ptr<HttpTransport> make_http_transport(TransportSettings settings);

}  // namespace sorn::client
