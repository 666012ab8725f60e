// Test support: an HTTP transport that answers from a registry of scripted replies.
//
// Each stub matches one request by method and URL, in registration order, and is used once. Every request
// is recorded. A request that no stub matches, and a stub left unused when the transport is destroyed, fail
// the running test. Include only from *_test.cpp files.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/http.h"
#include "client/sorn_client.h"

namespace sorn::client::testing {

using Reply = std::function<Expected<HttpResponse, TransportError>(const HttpRequest&)>;

inline Reply status(std::uint16_t code, std::string body = "", Headers headers = {}) {
  return [=](const HttpRequest&) -> Expected<HttpResponse, TransportError> {
    HttpResponse r;
    r.status = code;
    r.body = body;
    r.headers = headers;
    return r;
  };
}

inline Reply fails(TransportError::Class cls, bool connect, bool timeout,
                   std::string cause = "scripted failure") {
  return [=](const HttpRequest& req) -> Expected<HttpResponse, TransportError> {
    return unexpected(
        transport_error(cls, "error sending request for url (" + req.url + ")", connect, timeout, {cause}));
  };
}

inline Reply connect_refused() {
  return fails(TransportError::Class::Request, true, false, "tcp connect error: Connection refused");
}
inline Reply timed_out() { return fails(TransportError::Class::Request, false, true, "operation timed out"); }

// The status line arrived but the body was lost.
inline Reply body_lost(std::uint16_t code) {
  return [=](const HttpRequest&) -> Expected<HttpResponse, TransportError> {
    HttpResponse r;
    r.status = code;
    r.body_error = transport_error(TransportError::Class::Body, "error reading response body", false, false,
                                   {"connection reset by peer"});
    return r;
  };
}

class ScriptedTransport : public HttpTransport {
 public:
  ~ScriptedTransport() override {
    for (const auto& s : stubs_) {
      if (!s.used) ADD_FAILURE() << "unused stub: " << s.method << " " << s.url;
    }
  }

  ScriptedTransport& on(std::string method, std::string url, Reply reply) {
    stubs_.push_back({std::move(method), std::move(url), std::move(reply), false});
    return *this;
  }

  Expected<HttpResponse, TransportError> send(const HttpRequest& req) override {
    requests.push_back(req);
    for (auto& s : stubs_) {
      if (s.used || s.method != req.method || s.url != req.url) continue;
      s.used = true;
      return s.reply(req);
    }
    ADD_FAILURE() << "no stub for " << req.method << " " << req.url;
    return unexpected(transport_error(TransportError::Class::Builder, "no stub", false, false));
  }

  std::vector<HttpRequest> requests;

 private:
  struct Stub {
    std::string method;
    std::string url;
    Reply reply;
    bool used;
  };
  std::vector<Stub> stubs_;
};

// A client on "http://relay.test" with the given transport, recording its waits instead of sleeping.
struct ClientFixture {
  std::shared_ptr<ScriptedTransport> http = std::make_shared<ScriptedTransport>();
  std::vector<std::chrono::nanoseconds> waits;
  double u = 0.999999;  // the random draw: near the top of the range, so bounds are checked at their edge
  std::string forbidden_note;  // ClientOptions::forbidden_note

  SornClient make(std::optional<nostr::Tag> auth_tag = std::nullopt, std::string base = "http://relay.test") {
    auto key = nostr::SecretKey::parse("7f7ff03d123792d6ac594bfa67bf6d0c0ab55b6b1fdb6249303fe861f1ccba9a");
    std::optional<std::string> header;
    if (auth_tag) {
      json::Value a = json::Value::array();
      for (const auto& v : *auth_tag) a.push(v);
      header = json::dump(a);
    }
    ClientOptions options;
    options.forbidden_note = forbidden_note;
    options.hooks.sleep = [this](std::chrono::nanoseconds d) { waits.push_back(d); };
    options.hooks.uniform01 = [this] { return u; };
    auto c = SornClient::create_with(std::move(base), std::move(*key), std::move(auth_tag), std::move(header),
                                     http, std::move(options));
    return std::move(*c);
  }
};

}  // namespace sorn::client::testing
