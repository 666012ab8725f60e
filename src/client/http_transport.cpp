// The real HTTP transport: Boost.Beast over Asio, TLS with OpenSSL. The only file that includes them.
//
// Everything runs on the calling thread: each step starts one asynchronous operation and runs the I/O
// context until it completes or the deadline passes, in which case the socket is closed and the step ends
// as a timeout. One connection is kept alive between requests and reused when it is still open.
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/span_body.hpp>

#include "client/http.h"
#include "client/proxy.h"
#include "client/url.h"
#include "nostr/crypto.h"
#include "util/pages.h"
#include "util/resolve.h"

namespace sorn::client {

namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Class = TransportError::Class;

constexpr std::size_t kBodyReadBytes = 64 * 1024;

struct Failure {
  std::string step;  // "dns error", "tcp connect error", ...
  std::string detail;
  bool timeout = false;
  bool certificate = false;  // the peer's certificate was refused
  bool at_proxy = false;     // failed while reaching the proxy, before any byte went to the relay
};

Failure failed(std::string step, const beast::error_code& ec) {
  return {std::move(step), ec.message(), false};
}
Failure timed_out(std::string step) { return {std::move(step), "operation timed out", true}; }

std::string describe(const Failure& f) { return f.step + ": " + f.detail; }

// The URL without any user information, which may hold a password.
std::string url_for_messages(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const auto start = scheme_end + 3;
  const auto end = url.find_first_of("/?#", start);
  const auto at =
      url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}

// The body of a reply, read into one string without holding it twice. With a Content-Length the string
// is reserved once at that size (and backed by huge pages when large); it is appended to as bytes arrive,
// without being zero-filled first. Without one (chunked, or until the connection closes), a body past
// 4 MiB is gathered in 1 MiB pieces and joined at the end, each piece let go as soon as it is copied, so
// the string's doubling growth never holds the old and the new copy of a large body at once.
struct ReplyBody {
  using value_type = std::string;
  static std::uint64_t size(const value_type& body) { return body.size(); }

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, beast::error_code& ec) {
      ec = {};
      if (!length) return;
      if (*length > body_.max_size()) {
        ec = http::error::buffer_overflow;
        return;
      }
      body_.reserve(static_cast<std::size_t>(*length));
      pages::advise_huge(body_.data(), body_.capacity());
    }

    template <class Buffers>
    std::size_t put(const Buffers& buffers, beast::error_code& ec) {
      ec = {};
      std::size_t taken = 0;
      for (const auto b : beast::buffers_range_ref(buffers)) {
        append(std::string_view(static_cast<const char*>(b.data()), b.size()));
        taken += b.size();
      }
      return taken;
    }

    void finish(beast::error_code& ec) {
      ec = {};
      if (pieces_.empty()) return;
      std::size_t total = body_.size();
      for (const auto& p : pieces_) total += p.size();
      body_.reserve(total);
      pages::advise_huge(body_.data(), body_.capacity());
      for (auto& p : pieces_) {
        body_.append(p);
        std::string().swap(p);
      }
      pieces_.clear();
    }

   private:
    static constexpr std::size_t kDirectBytes = std::size_t{4} << 20;
    static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

    void append(std::string_view bytes) {
      const bool room = body_.size() + bytes.size() <= body_.capacity();
      if (pieces_.empty() && (room || body_.size() < kDirectBytes)) {
        body_.append(bytes);
        return;
      }
      while (!bytes.empty()) {
        if (pieces_.empty() || pieces_.back().size() == kPieceBytes) {
          pieces_.emplace_back();
          pieces_.back().reserve(kPieceBytes);
        }
        std::string& piece = pieces_.back();
        const std::size_t n = std::min(bytes.size(), kPieceBytes - piece.size());
        piece.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
      }
    }

    value_type& body_;
    std::vector<std::string> pieces_;
  };
};

// Beast keeps each header field's length in 16 bits and throws past that; such a request is refused
// before anything is sent.
constexpr std::size_t kMaxFieldBytes = 65'533;
constexpr int kMaxInterimReplies = 32;

std::optional<std::string> oversized_field(std::string_view name, std::string_view value) {
  if (name.size() <= kMaxFieldBytes && value.size() <= kMaxFieldBytes) return std::nullopt;
  return "request header " + std::string(name.substr(0, 64)) + " is too long (" +
         std::to_string(std::max(name.size(), value.size())) + " bytes; at most " +
         std::to_string(kMaxFieldBytes) + ")";
}

// Why a certificate was refused: its chain, its name or its validity period.
std::string certificate_problem(long verify_result, const std::string& host) {
  const std::string detail = X509_verify_cert_error_string(verify_result);
  switch (verify_result) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "certificate verify failed: the certificate's name does not match " + host + " (" + detail + ")";
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return "certificate verify failed: the certificate is outside its validity period (" + detail + ")";
    default:
      return "certificate verify failed: the certificate chain is not trusted (" + detail + ")";
  }
}

bool is_ip_literal(const std::string& host) {
  beast::error_code ec;
  net::ip::make_address(host, ec);
  return !ec;
}

class BeastTransport final : public HttpTransport {
 public:
  explicit BeastTransport(TransportSettings s) : settings_(std::move(s)) {}
  ~BeastTransport() override { drop_connection(); }

  Expected<HttpResponse, TransportError> send(const HttpRequest& req) override;

 private:
  struct Connection {
    std::string key;
    tcp::socket socket;
    std::unique_ptr<ssl::stream<tcp::socket&>> tls;
    beast::flat_buffer buffer;
    explicit Connection(net::io_context& ioc) : socket(ioc) {}
  };

  // Runs the context until `done` is set or the deadline passes; false on the deadline (the connection
  // has then been closed and every pending handler has run).
  bool run_until(const bool& done, Clock::time_point deadline);
  Expected<bool, Failure> open_connection(const HttpUrl& url, const std::optional<ProxyConfig>& proxy,
                                          Clock::time_point deadline);
  bool connection_idle_and_open() const;
  void drop_connection();
  void ensure_context();

  TransportSettings settings_;
  std::unique_ptr<net::io_context> ioc_;
  std::unique_ptr<ssl::context> tls_ctx_;
  std::unique_ptr<Connection> conn_;
};

void BeastTransport::ensure_context() {
  if (!ioc_) ioc_ = std::make_unique<net::io_context>(1);
}

void BeastTransport::drop_connection() {
  if (!conn_) return;
  beast::error_code ignored;
  conn_->socket.shutdown(tcp::socket::shutdown_both, ignored);
  conn_->socket.close(ignored);
  conn_.reset();
}

bool BeastTransport::run_until(const bool& done, Clock::time_point deadline) {
  auto& ioc = *ioc_;
  ioc.restart();
  while (!done) {
    const auto now = Clock::now();
    if (now < deadline && ioc.run_one_until(deadline) > 0) continue;
    if (done) break;
    if (Clock::now() < deadline && !ioc.stopped()) continue;
    // The deadline passed: cancel whatever is pending and let its handler see the abort.
    if (conn_) {
      beast::error_code ignored;
      conn_->socket.close(ignored);
    }
    ioc.restart();
    while (!done && ioc.run_one() > 0) {
    }
    return false;
  }
  return true;
}

bool BeastTransport::connection_idle_and_open() const {
  if (!conn_ || !conn_->socket.is_open() || conn_->buffer.size() != 0) return false;
  // Readable while idle means the server closed it (or sent something unasked): not reusable.
  pollfd p{};
  p.fd = const_cast<tcp::socket&>(conn_->socket).native_handle();
  p.events = POLLIN;
  return ::poll(&p, 1, 0) == 0;
}

Expected<bool, Failure> BeastTransport::open_connection(const HttpUrl& url,
                                                        const std::optional<ProxyConfig>& proxy,
                                                        Clock::time_point deadline) {
  drop_connection();
  conn_ = std::make_unique<Connection>(*ioc_);
  const std::string& dial_host = proxy ? proxy->host : url.host;
  const std::uint16_t dial_port = proxy ? proxy->port : url.port;

  // Until the tunnel stands, a failure is the proxy's, and the message names it rather than the relay.
  auto at_proxy = [&](Failure f) {
    f.at_proxy = proxy.has_value();
    return f;
  };

  // Resolved on this thread through c-ares (hosts file, then DNS), not by Asio's resolver thread.
  std::vector<tcp::endpoint> endpoints;
  {
    auto found = sorn::net::resolve_host(dial_host, deadline);
    if (!found) {
      if (found.error() == "timed out") return unexpected(at_proxy(timed_out("dns error")));
      return unexpected(at_proxy(Failure{"dns error", found.error()}));
    }
    for (const auto& text : *found) {
      beast::error_code ec;
      const auto address = net::ip::make_address(text, ec);
      if (!ec) endpoints.emplace_back(address, dial_port);
    }
    if (endpoints.empty()) return unexpected(at_proxy(Failure{"dns error", "host not found"}));
  }
  {
    bool done = false;
    beast::error_code ec;
    net::async_connect(conn_->socket, endpoints, [&](const beast::error_code& e, const tcp::endpoint&) {
      ec = e;
      done = true;
    });
    if (!run_until(done, deadline)) return unexpected(at_proxy(timed_out("tcp connect error")));
    if (ec) return unexpected(at_proxy(failed("tcp connect error", ec)));
    beast::error_code ignored;
    conn_->socket.set_option(tcp::no_delay(true), ignored);
  }
  if (proxy && url.scheme == "https") {
    // A tunnel through the proxy; the TLS session below then runs end to end with the relay.
    const std::string authority =
        (url.ipv6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
    http::request<http::empty_body> connect{http::verb::connect, authority, 11};
    connect.set(http::field::host, authority);
    if (proxy->authorization) connect.set(http::field::proxy_authorization, *proxy->authorization);
    bool done = false;
    beast::error_code ec;
    http::async_write(conn_->socket, connect, [&](const beast::error_code& e, std::size_t) {
      ec = e;
      done = true;
    });
    if (!run_until(done, deadline)) return unexpected(at_proxy(timed_out("proxy tunnel error")));
    if (ec) return unexpected(at_proxy(failed("proxy tunnel error", ec)));
    http::response_parser<http::empty_body> parser;
    parser.skip(true);  // a CONNECT reply has no body
    done = false;
    http::async_read_header(conn_->socket, conn_->buffer, parser,
                            [&](const beast::error_code& e, std::size_t) {
                              ec = e;
                              done = true;
                            });
    if (!run_until(done, deadline)) return unexpected(at_proxy(timed_out("proxy tunnel error")));
    if (ec) return unexpected(at_proxy(failed("proxy tunnel error", ec)));
    const unsigned status = parser.get().result_int();
    if (status < 200 || status > 299) {
      return unexpected(at_proxy(
          Failure{"proxy tunnel error", "the proxy answered CONNECT with HTTP " + std::to_string(status)}));
    }
    if (conn_->buffer.size() != 0) {
      return unexpected(at_proxy(Failure{"proxy tunnel error", "unexpected data after the CONNECT reply"}));
    }
  }
  if (url.scheme == "https") {
    if (!tls_ctx_) {
      crypto::load_tls_configuration();
      tls_ctx_ = std::make_unique<ssl::context>(ssl::context::tls_client);
      // The system trust store; OpenSSL honours SSL_CERT_FILE and SSL_CERT_DIR here.
      beast::error_code ignored;
      tls_ctx_->set_default_verify_paths(ignored);
      tls_ctx_->set_verify_mode(ssl::verify_peer);
      SSL_CTX_set_min_proto_version(tls_ctx_->native_handle(), TLS1_2_VERSION);
    }
    conn_->tls = std::make_unique<ssl::stream<tcp::socket&>>(conn_->socket, *tls_ctx_);
    SSL* ssl_handle = conn_->tls->native_handle();
    static const unsigned char kAlpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    SSL_set_alpn_protos(ssl_handle, kAlpn, sizeof kAlpn);
    if (is_ip_literal(url.host)) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_handle), url.host.c_str());
    } else {
      SSL_set_tlsext_host_name(ssl_handle, url.host.c_str());
      SSL_set1_host(ssl_handle, url.host.c_str());
    }
    bool done = false;
    beast::error_code ec;
    conn_->tls->async_handshake(ssl::stream_base::client, [&](const beast::error_code& e) {
      ec = e;
      done = true;
    });
    if (!run_until(done, deadline)) return unexpected(timed_out("tls handshake error"));
    if (ec) {
      const long verify = SSL_get_verify_result(ssl_handle);
      if (verify != X509_V_OK) {
        Failure f{"tls handshake error", certificate_problem(verify, url.host)};
        f.certificate = true;
        return unexpected(std::move(f));
      }
      return unexpected(failed("tls handshake error", ec));
    }
  }
  return true;
}

Expected<HttpResponse, TransportError> BeastTransport::send(const HttpRequest& req) {
  const std::string what = "error sending request for url (" + url_for_messages(req.url) + ")";
  auto fail = [&](Class cls, std::string cause, bool connect, bool timeout) {
    return unexpected(transport_error(cls, what, connect, timeout, {std::move(cause)}));
  };
  auto url = parse_http_url(req.url);
  if (!url) {
    return unexpected(transport_error(Class::Builder,
                                      "builder error for url (" + url_for_messages(req.url) + ")", false,
                                      false, {url.error()}));
  }
  const auto verb = http::string_to_verb(req.method);
  if (verb == http::verb::unknown) {
    return unexpected(
        transport_error(Class::Builder, "builder error", false, false, {"invalid HTTP method"}));
  }
  Expected<std::optional<ProxyConfig>, std::string> proxy = std::optional<ProxyConfig>();
  if (settings_.proxy_env) proxy = proxy_for(url->scheme, url->host, url->port, settings_.proxy_env);
  if (!proxy)
    return unexpected(transport_error(Class::Builder, "builder error", false, false, {proxy.error()}));
  const bool via_http_proxy = proxy->has_value() && url->scheme == "http";
  auto refuse_field = [&](std::string why) {
    return unexpected(transport_error(Class::Builder, "builder error", false, false, {std::move(why)}));
  };
  for (const auto& [name, value] : req.headers) {
    if (auto why = oversized_field(name, value)) return refuse_field(std::move(*why));
  }
  if (auto why = oversized_field("Host", url->authority())) return refuse_field(std::move(*why));

  ensure_context();
  const auto start = Clock::now();
  const auto deadline = start + req.timeout.value_or(settings_.timeout);
  const auto connect_deadline =
      std::min(deadline, start + req.connect_timeout.value_or(settings_.connect_timeout));
  const std::string key =
      (proxy->has_value() ? "proxy " + (*proxy)->display + " " : std::string()) + url->scheme + "://" +
      (via_http_proxy ? std::string() : url->authority() + ":" + std::to_string(url->port));

  http::request<http::span_body<const char>> msg;
  msg.method(verb);
  msg.version(11);
  const std::string host_header = url->authority();
  msg.target(via_http_proxy ? url->scheme + "://" + host_header + url->target : url->target);
  msg.set(http::field::host, host_header);
  if (via_http_proxy && (*proxy)->authorization)
    msg.set(http::field::proxy_authorization, *(*proxy)->authorization);
  for (const auto& [name, value] : req.headers) msg.insert(name, value);
  if (req.body) {
    msg.body() = {req.body->data(), req.body->size()};
    msg.prepare_payload();
  }

  // A reused connection may have been closed by the server after the check; when the write itself fails
  // nothing reached the server, so one fresh connection is tried.
  for (int round = 0;; ++round) {
    const bool reused = conn_ && conn_->key == key && connection_idle_and_open();
    if (!reused) {
      auto opened = open_connection(*url, *proxy, connect_deadline);
      if (!opened) {
        drop_connection();
        const Failure& f = opened.error();
        if (f.at_proxy) {
          return unexpected(transport_error(Class::Request,
                                            "error connecting to proxy (" + (*proxy)->display + ")", true,
                                            f.timeout, {describe(f)}));
        }
        auto e = transport_error(Class::Request, what, true, f.timeout, {describe(f)});
        e.certificate = f.certificate;
        return unexpected(std::move(e));
      }
      conn_->key = key;
    }
    bool done = false;
    beast::error_code ec;
    auto on_write = [&](const beast::error_code& e, std::size_t) {
      ec = e;
      done = true;
    };
    if (conn_->tls) {
      http::async_write(*conn_->tls, msg, on_write);
    } else {
      http::async_write(conn_->socket, msg, on_write);
    }
    const bool in_time = run_until(done, deadline);
    if (in_time && ec && reused && round == 0) {
      drop_connection();
      continue;
    }
    if (!in_time || ec) {
      drop_connection();
      return fail(Class::Request, in_time ? "write error: " + ec.message() : "operation timed out", false,
                  !in_time);
    }
    break;
  }

  // Interim replies (100 Continue, 103 Early Hints) come before the real one and are skipped; a fresh
  // parser reads each message. 101 is final: no upgrade is asked for, so it is an answer like any other.
  std::optional<http::response_parser<ReplyBody>> parser_slot;
  for (int interim = 0;; ++interim) {
    if (interim > kMaxInterimReplies) {
      drop_connection();
      return fail(Class::Request,
                  "read error: more than " + std::to_string(kMaxInterimReplies) + " interim (1xx) replies",
                  false, false);
    }
    parser_slot.emplace();
    auto& parser = *parser_slot;
    parser.header_limit(64 * 1024);
    parser.body_limit(req.max_body_bytes);
    if (verb == http::verb::head) parser.skip(true);
    bool done = false;
    beast::error_code ec;
    auto on_read = [&](const beast::error_code& e, std::size_t) {
      ec = e;
      done = true;
    };
    if (conn_->tls) {
      http::async_read_header(*conn_->tls, conn_->buffer, parser, on_read);
    } else {
      http::async_read_header(conn_->socket, conn_->buffer, parser, on_read);
    }
    const bool in_time = run_until(done, deadline);
    if (in_time && ec == http::error::body_limit) {
      // A declared Content-Length over the limit: the same request would meet the same reply.
      drop_connection();
      const std::string cause = "response body larger than " + std::to_string(req.max_body_bytes) + " bytes";
      const unsigned code = parser.get().result_int();
      if (code >= 200 && code <= 299) {
        auto e = transport_error(Class::Body, what, false, false, {cause});
        e.too_large = true;
        return unexpected(std::move(e));
      }
      auto e = transport_error(Class::Body, "error reading response body", false, false, {cause});
      e.too_large = true;
      // A refusal is still a refusal when its body is too large to read: its status stands (a 503 stays
      // a 503, retried as one), with the body left unread.
      HttpResponse refused;
      refused.status = static_cast<std::uint16_t>(code);
      for (const auto& field : parser.get()) {
        refused.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      }
      refused.body_error = std::move(e);
      return refused;
    }
    if (!in_time || ec) {
      drop_connection();
      return fail(Class::Request, in_time ? "read error: " + ec.message() : "operation timed out", false,
                  !in_time);
    }
    const unsigned code = parser.get().result_int();
    if (code < 100 || code > 199 || code == 101) break;
  }
  auto& parser = *parser_slot;

  HttpResponse resp;
  resp.status = static_cast<std::uint16_t>(parser.get().result_int());
  for (const auto& field : parser.get()) {
    resp.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  // Room for large reads: a buffer left at the header's size reads a long body 512 bytes at a time.
  if (conn_->buffer.capacity() < kBodyReadBytes) conn_->buffer.reserve(kBodyReadBytes);
  // A streamed body is handed over piece by piece and never held whole; the body of an error reply is
  // read only as far as its first max_error_body_bytes.
  const bool success = resp.status >= 200 && resp.status <= 299;
  const bool stream = req.body_sink && success;
  const bool capped = !success;
  auto hand_over = [&] {
    std::string& body = parser.get().body();
    if (body.empty()) return true;
    const bool ok = req.body_sink(body);
    body.clear();
    return ok;
  };
  while (!parser.is_done()) {
    bool done = false;
    beast::error_code ec;
    auto on_read = [&](const beast::error_code& e, std::size_t) {
      ec = e;
      done = true;
    };
    if (stream || capped) {
      if (conn_->tls) {
        http::async_read_some(*conn_->tls, conn_->buffer, parser, on_read);
      } else {
        http::async_read_some(conn_->socket, conn_->buffer, parser, on_read);
      }
    } else if (conn_->tls) {
      http::async_read(*conn_->tls, conn_->buffer, parser, on_read);
    } else {
      http::async_read(conn_->socket, conn_->buffer, parser, on_read);
    }
    const bool in_time = run_until(done, deadline);
    // A TLS peer that closes without notice ends an until-close body as well as a clean close would.
    if (in_time && ec == ssl::error::stream_truncated && parser.need_eof()) {
      parser.put_eof(ec);
    }
    if (!in_time || ec) {
      drop_connection();
      std::string cause = !in_time ? "operation timed out"
                          : ec == http::error::body_limit
                              ? "response body larger than " + std::to_string(req.max_body_bytes) + " bytes"
                              : ec.message();
      resp.body_error = transport_error(Class::Body, "error reading response body", false, !in_time, {cause});
      resp.body_error->too_large = in_time && ec == http::error::body_limit;
      return resp;
    }
    if (capped && parser.get().body().size() > req.max_error_body_bytes) {
      drop_connection();
      resp.body.assign(parser.get().body(), 0, req.max_error_body_bytes);
      resp.body_cut = true;
      return resp;
    }
    if (stream && !hand_over()) {
      drop_connection();
      resp.body_error = transport_error(Class::Body, "error reading response body", false, false,
                                        {"the body could not be kept"});
      return resp;
    }
  }
  const bool keep = parser.get().keep_alive() && parser.is_done();
  resp.body = std::move(parser.get().body());
  if (!keep) drop_connection();
  return resp;
}

}  // namespace

std::unique_ptr<HttpTransport> make_http_transport(TransportSettings settings) {
  return std::make_unique<BeastTransport>(std::move(settings));
}

}  // namespace sorn::client
