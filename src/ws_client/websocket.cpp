// The real frame source: Boost.Beast WebSocket over TCP, or over TLS (OpenSSL) on TCP. The only file
// of the publisher that includes Boost and OpenSSL.
//
// Everything runs on the calling thread: each step starts one asynchronous operation and runs the I/O
// context until it completes or the deadline passes; then the socket is closed and the step ends as a
// timeout (the connection is not used again after that).
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "nostr/crypto.h"
#include "util/resolve.h"
#include "util/url.h"
#include "ws_client/connection.h"
#include "ws_client/web_roots.h"

namespace sorn::ws_client {

namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using error_code = boost::system::error_code;

// Runs the context until `done` or the deadline; on the deadline closes the socket, lets the aborted
// handlers run and returns false.
bool run_until(net::io_context& ioc, const bool& done, Clock::time_point deadline, tcp::socket& socket) {
  // Clears the stopped state a previous step left behind, since every step on a connection reuses
  // the same context.
  ioc.restart();
  while (!done) {
    // Runs one handler at a time until this step's flag is set; run_one_until returns 0 when the
    // deadline passes or the context runs out of work.
    if (Clock::now() < deadline && ioc.run_one_until(deadline) > 0) continue;
    if (done) break;
    // No handler ran, but time remains and the context still has work, so it waits again.
    if (Clock::now() < deadline && !ioc.stopped()) continue;
    error_code ignored;
    // On the deadline, closing the socket aborts the pending operation, and the context then runs
    // until that handler has finished, so nothing it captured by reference is touched after the
    // step returns.
    socket.close(ignored);
    ioc.restart();
    while (!done && ioc.run_one() > 0) {
    }
    return false;
  }
  return true;
}

bool is_end_of_stream(const error_code& ec) {
  // These codes mean the peer closed or the stream ended, including a TLS peer that dropped TCP
  // without close_notify; all of them map to FrameError::Ended.
  return ec == websocket::error::closed || ec == net::error::eof || ec == ssl::error::stream_truncated;
}

std::string describe(const char* step, const error_code& ec) {
  return std::string(step) + ": " + ec.message();
}

// The TLS settings of the relay WebSocket: TLS 1.2 or 1.3, the server verified against the built-in
// roots (plus the test authority, see web_roots.h), no client certificate.
Expected<std::unique_ptr<ssl::context>, std::string> make_tls_context() {
  crypto::load_tls_configuration();
  auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
  SSL_CTX* native = ctx->native_handle();
  // Refuses anything below TLS 1.2; the upper bound is left to the library.
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  X509_STORE* store = SSL_CTX_get_cert_store(native);
  const std::string_view pem = web_roots_pem();
  // The PEM text is read from memory; PEM_X509_INFO_read_bio collects every block, and entries
  // without a certificate are skipped below.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return unexpected(std::string("TLS error: cannot read the built-in root certificates"));
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (infos == nullptr)
    return unexpected(std::string("TLS error: cannot read the built-in root certificates"));
  for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 != nullptr) X509_STORE_add_cert(store, info->x509);
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  // An empty value counts as unset; a named file that cannot be loaded fails the whole context
  // instead of leaving only the built-in roots.
  if (const char* test_ca = std::getenv(kTestCaFileVariable); test_ca != nullptr && *test_ca != '\0') {
    if (SSL_CTX_load_verify_locations(native, test_ca, nullptr) != 1) {
      return unexpected(std::string("TLS error: cannot load the certificates of ") + kTestCaFileVariable);
    }
  }
  // Without verify_peer the handshake would accept any certificate; the name or address check is
  // set per connection in tls_handshake.
  ctx->set_verify_mode(ssl::verify_peer);
  return ctx;
}

template <class Stream>
class BeastFrameSource final : public FrameSource {
 public:
  // The arguments build the WebSocket stream in place: a TCP socket alone, or a socket and the TLS
  // context for the TLS stream.
  template <class... Args>
  BeastFrameSource(std::unique_ptr<net::io_context> ioc, std::unique_ptr<ssl::context> tls, Args&&... args)
      : ioc_(std::move(ioc)), tls_(std::move(tls)), ws_(std::forward<Args>(args)...) {}

  // Closing the lowest-layer socket drops the connection without a WebSocket close handshake.
  ~BeastFrameSource() override {
    error_code ignored;
    socket().close(ignored);
  }

  websocket::stream<Stream>& ws() { return ws_; }
  net::io_context& ioc() { return *ioc_; }
  tcp::socket& socket() { return beast::get_lowest_layer(ws_); }

  Expected<Frame, FrameError> read(Clock::time_point deadline) override {
    // The buffer is local, so each read returns the payload of one complete message, however many
    // frames it arrived in.
    beast::flat_buffer buffer;
    bool done = false;
    error_code ec;
    ws_.async_read(buffer, [&](const error_code& e, std::size_t) {
      ec = e;
      done = true;
    });
    if (!run_until(*ioc_, done, deadline, socket()))
      return unexpected(FrameError{FrameError::Kind::TimedOut, {}});
    if (ec) {
      if (is_end_of_stream(ec)) return unexpected(FrameError{FrameError::Kind::Ended, {}});
      return unexpected(FrameError{FrameError::Kind::Failed, describe("receive failed", ec)});
    }
    // got_text reports the opcode of the message just read; a Close never reaches this point,
    // because it ends the read with an error.
    return Frame{ws_.got_text() ? Frame::Type::Text : Frame::Type::Binary,
                 beast::buffers_to_string(buffer.data())};
  }

  Expected<void, FrameError> write_text(std::string_view text, Clock::time_point deadline) override {
    // Marks outgoing messages as text; the setting stays on the stream.
    ws_.text(true);
    bool done = false;
    error_code ec;
    ws_.async_write(net::buffer(text.data(), text.size()), [&](const error_code& e, std::size_t) {
      ec = e;
      done = true;
    });
    return finish(done, ec, deadline, "send failed");
  }

  Expected<void, FrameError> write_pong(std::string_view payload, Clock::time_point deadline) override {
    // A control frame payload is at most 125 bytes and ping_data holds no more, so a longer
    // payload fails here before anything is written.
    if (payload.size() > websocket::ping_data::static_capacity) {
      return unexpected(FrameError{FrameError::Kind::Failed, "send failed: ping payload too long"});
    }
    bool done = false;
    error_code ec;
    ws_.async_pong(websocket::ping_data(payload.data(), payload.size()), [&](const error_code& e) {
      ec = e;
      done = true;
    });
    return finish(done, ec, deadline, "send failed");
  }

  Expected<void, FrameError> close(Clock::time_point deadline) override {
    bool done = false;
    error_code ec;
    ws_.async_close(websocket::close_reason(), [&](const error_code& e) {
      ec = e;
      done = true;
    });
    return finish(done, ec, deadline, "close failed");
  }

 private:
  // The shared tail of the write steps: timeout first, then end of stream, then any other error
  // described with the step's name.
  Expected<void, FrameError> finish(const bool& done, const error_code& ec, Clock::time_point deadline,
                                    const char* step) {
    if (!run_until(*ioc_, done, deadline, socket()))
      return unexpected(FrameError{FrameError::Kind::TimedOut, {}});
    if (ec) {
      if (is_end_of_stream(ec)) return unexpected(FrameError{FrameError::Kind::Ended, {}});
      return unexpected(FrameError{FrameError::Kind::Failed, describe(step, ec)});
    }
    return {};
  }

  // Declared before ws_, so the stream is destroyed first while the contexts it refers to are
  // still alive.
  std::unique_ptr<net::io_context> ioc_;
  std::unique_ptr<ssl::context> tls_;
  websocket::stream<Stream> ws_;
};

using PlainSource = BeastFrameSource<tcp::socket>;
using TlsSource = BeastFrameSource<ssl::stream<tcp::socket>>;

// Decides between checking the certificate against an IP address and sending a server name;
// make_address accepts both IPv4 and IPv6 text.
bool is_ip_literal(const std::string& host) {
  error_code ec;
  net::ip::make_address(host, ec);
  return !ec;
}

// Name resolution and TCP (no-delay on) for a socket of its own context.
Expected<void, WsClientError> connect_tcp(net::io_context& ioc, tcp::socket& socket, const std::string& host,
                                          std::uint16_t port, Clock::time_point deadline) {
  // Resolved on this thread through c-ares (hosts file, then DNS), not by Asio's resolver thread.
  std::vector<tcp::endpoint> endpoints;
  {
    auto found = sorn::net::resolve_host(host, deadline);
    if (!found) {
      // A resolver timeout is recognised by its exact text and reported as a timeout instead of a
      // WebSocket error.
      if (found.error() == "timed out") return unexpected(WsClientError::timeout());
      return unexpected(WsClientError::websocket("name resolution failed: " + found.error()));
    }
    // Entries that are not address literals are skipped; if none remain, the host counts as not
    // found.
    for (const auto& text : *found) {
      error_code ec;
      const auto address = net::ip::make_address(text, ec);
      if (!ec) endpoints.emplace_back(address, port);
    }
    if (endpoints.empty())
      return unexpected(WsClientError::websocket("name resolution failed: host not found"));
  }
  bool done = false;
  error_code ec;
  // async_connect tries the endpoints in order and completes with the first one that connects, or
  // with the last error.
  net::async_connect(socket, endpoints, [&](const error_code& e, const tcp::endpoint&) {
    ec = e;
    done = true;
  });
  if (!run_until(ioc, done, deadline, socket)) return unexpected(WsClientError::timeout());
  if (ec) return unexpected(WsClientError::websocket(describe("TCP connect failed", ec)));
  error_code ignored;
  // Turns off Nagle's algorithm so small frames go out at once; a failure to set it is ignored.
  socket.set_option(tcp::no_delay(true), ignored);
  return {};
}

Expected<void, WsClientError> tls_handshake(TlsSource& source, const std::string& host,
                                            Clock::time_point deadline) {
  auto& stream = source.ws().next_layer();
  SSL* native = stream.native_handle();
  // For an IP address no SNI is sent and the certificate is matched against the address; for a
  // name, SNI carries it and SSL_set1_host makes verification check the certificate's names
  // against it.
  if (is_ip_literal(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(native), host.c_str());
  } else {
    SSL_set_tlsext_host_name(native, host.c_str());
    SSL_set1_host(native, host.c_str());
  }
  bool done = false;
  error_code ec;
  stream.async_handshake(ssl::stream_base::client, [&](const error_code& e) {
    ec = e;
    done = true;
  });
  if (!run_until(source.ioc(), done, deadline, source.socket())) return unexpected(WsClientError::timeout());
  if (ec) return unexpected(WsClientError::websocket(describe("TLS handshake failed", ec)));
  return {};
}

// Serves both stream types; the Host header keeps a non-default port, and the target is the path
// plus the query.
template <class Source>
Expected<void, WsClientError> websocket_handshake(Source& source, const std::string& host_header,
                                                  const std::string& target, Clock::time_point deadline) {
  bool done = false;
  error_code ec;
  source.ws().async_handshake(host_header, target, [&](const error_code& e) {
    ec = e;
    done = true;
  });
  if (!run_until(source.ioc(), done, deadline, source.socket())) return unexpected(WsClientError::timeout());
  if (ec) return unexpected(WsClientError::websocket(describe("handshake failed", ec)));
  return {};
}

using TlsContextResult = Expected<std::unique_ptr<ssl::context>, std::string>;

// Reading some 150 root certificates costs tens of milliseconds; it runs on a helper thread while the
// name is resolved and TCP connects, and on this thread when no thread can be started.
class TlsContextLoader {
 public:
  // If std::async cannot start a thread it throws; the future then stays invalid and get builds
  // the context on the calling thread.
  TlsContextLoader() {
    try {
      future_ = std::async(std::launch::async, make_tls_context);
    } catch (...) {
    }
  }
  TlsContextLoader(const TlsContextLoader&) = delete;
  TlsContextLoader& operator=(const TlsContextLoader&) = delete;
  // Blocks until the helper finishes; a second call finds the future used up and builds a fresh
  // context here.
  TlsContextResult get() { return future_.valid() ? future_.get() : make_tls_context(); }

 private:
  std::future<TlsContextResult> future_;
};

}  // namespace

Expected<std::unique_ptr<FrameSource>, WsClientError> open_websocket(std::string_view url_text,
                                                                     Clock::time_point deadline) {
  auto url = url::parse(url_text);
  if (!url) return unexpected(WsClientError::url_parse("invalid URL"));
  const bool secure = url->scheme == "wss";
  if (!secure && url->scheme != "ws") {
    return unexpected(WsClientError::websocket("unsupported URL scheme: " + url->scheme));
  }
  std::string host = url->hostname();
  // The hostname of an IPv6 URL keeps its brackets, so they are stripped for resolution and
  // certificate checks: [::1] becomes ::1.
  if (url->host_kind == url::HostKind::IPv6 && host.size() >= 2) host = host.substr(1, host.size() - 2);
  if (host.empty()) return unexpected(WsClientError::url_parse("empty host"));
  const std::uint16_t port = url->port.value_or(secure ? 443 : 80);
  std::string target = url->pathname();
  if (url->query) target += "?" + *url->query;
  const std::string host_header = url->host_port();

  // Started before the TCP connect, so the root certificates load while the name resolves and the
  // socket connects.
  std::optional<TlsContextLoader> loader;
  if (secure) loader.emplace();
  auto ioc = std::make_unique<net::io_context>(1);
  tcp::socket socket(*ioc);
  if (auto r = connect_tcp(*ioc, socket, host, port, deadline); !r) return unexpected(std::move(r).error());

  if (!secure) {
    auto source = std::make_unique<PlainSource>(std::move(ioc), nullptr, std::move(socket));
    if (auto r = websocket_handshake(*source, host_header, target, deadline); !r) {
      return unexpected(std::move(r).error());
    }
    return std::unique_ptr<FrameSource>(std::move(source));
  }
  // Joined only after TCP succeeds; on an earlier return the loader's future waits for the helper
  // thread as it is destroyed.
  auto tls = loader->get();
  if (!tls) return unexpected(WsClientError::websocket(tls.error()));
  // The reference is taken before the unique_ptr moves into the source; the context object itself
  // does not move and is owned by the source's tls_.
  ssl::context& tls_context = **tls;
  auto source = std::make_unique<TlsSource>(std::move(ioc), std::move(*tls), std::move(socket), tls_context);
  // TLS is negotiated on the connected socket before the WebSocket upgrade runs over it.
  if (auto r = tls_handshake(*source, host, deadline); !r) return unexpected(std::move(r).error());
  if (auto r = websocket_handshake(*source, host_header, target, deadline); !r)
    return unexpected(std::move(r).error());
  return std::unique_ptr<FrameSource>(std::move(source));
}

}  // namespace sorn::ws_client
