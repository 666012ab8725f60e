// Media download: sign a Blossom "get" for the blob, fetch the bytes under the retry loop.
#include "client/sorn_client.h"
#include "nostr/base64.h"

namespace sorn::client {

namespace {

constexpr std::uint64_t kMaxMediaBytes = 524288000;  // the largest blob an upload may store
constexpr auto kMediaTimeout = std::chrono::seconds(120);

// One GET of the media URL under the download's own limits; the body goes to sink when one is given.
HttpRequest media_request(std::string url, std::string auth) {
  HttpRequest req;
  req.method = "GET";
  req.url = std::move(url);
  // The download has its own limits: 120 s for the whole exchange, the client's settings do not apply.
  req.timeout = kMediaTimeout;
  req.connect_timeout = kMediaTimeout;
  req.max_body_bytes = kMaxMediaBytes;
  req.headers.emplace_back("Authorization", std::move(auth));
  return req;
}

}  // namespace

std::string sign_blossom_get(const nostr::SecretKey& key, const MediaLocation& media) {
  const std::int64_t now = nostr::unix_now();
  nostr::Tags tags = {{"t", "get"}, {"expiration", std::to_string(now + 600)}, {"server", media.server}};
  const nostr::Event ev = nostr::sign_event(key, now, 24242, std::move(tags), "Get media");
  return "Nostr " + base64::encode_url(json::dump(nostr::to_json(ev), json::KeyOrder::Insertion));
}

Result<std::string> SornClient::download_media(const MediaLocation& media) const {
  return with_retry_body([&](int) -> Result<std::string> {
    HttpRequest req = media_request(media.url, sign_blossom_get(key_, media));
    with_auth_tag(req);
    auto resp = http_->send(req);
    if (!resp) return unexpected(ClientError::network(std::move(resp).error()));
    if (!resp_was_success(resp->status)) {
      return unexpected(ClientError::relay(
          resp->status, resp->body_error ? std::string() : bounded_relay_text(resp->body)));
    }
    if (resp->body_error) return unexpected(ClientError::network(*resp->body_error));
    return std::move(resp->body);
  });
}

Result<void> SornClient::download_media_into(const MediaLocation& media, const BodySink& sink) const {
  // The body goes to the sink as it arrives, so memory stays flat whatever the blob's size.
  return with_retry_body([&](int attempt) -> Result<void> {
    std::string auth = sign_blossom_get(key_, media);
    if (attempt > 0) {
      if (auto why = sink.restart()) return unexpected(ClientError::other(std::move(*why)));
    }
    std::optional<std::string> sink_error;
    HttpRequest req = media_request(media.url, std::move(auth));
    req.body_sink = [&](std::string_view chunk) {
      if (auto why = sink.write(chunk)) {
        sink_error = std::move(why);
        return false;
      }
      return true;
    };
    with_auth_tag(req);
    auto resp = http_->send(req);
    if (sink_error) return unexpected(ClientError::other(std::move(*sink_error)));
    if (!resp) return unexpected(ClientError::network(std::move(resp).error()));
    if (!resp_was_success(resp->status)) {
      return unexpected(
          ClientError::relay(resp->status, resp->body_error ? std::string() : bounded_relay_text(resp->body)));
    }
    if (resp->body_error) return unexpected(ClientError::network(*resp->body_error));
    // A transport that does not stream hands the body back whole.
    if (!resp->body.empty()) {
      if (auto why = sink.write(resp->body)) return unexpected(ClientError::other(std::move(*why)));
    }
    return {};
  });
}

}  // namespace sorn::client
