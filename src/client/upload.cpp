// Blossom uploads: PUT the blob under the retry loop, with one fallback path.
#include "client/sorn_client.h"
#include "nostr/crypto.h"
#include "util/hex.h"

namespace sorn::client {

Result<BlobDescriptor> SornClient::upload_blob(std::shared_ptr<const std::string> data,
                                               const UploadClass& cls, std::string_view server) const {
  // Hashed once; every attempt on both paths signs and sends this hash, and all of them share the
  // one body buffer.
  const std::string sha256_hex = hex::encode(crypto::sha256(*data));
  auto result = upload_series(base_url_ + "/upload", data, cls, sha256_hex, server);
  // Only a relay answer of 404 or 405, after the first path's attempts, sends the upload to
  // /media/upload. Network errors and every other status are returned as they are.
  if (!result && result.error().kind == ClientError::Kind::Relay &&
      (result.error().status == 404 || result.error().status == 405)) {
    result = upload_series(base_url_ + "/media/upload", data, cls, sha256_hex, server);
  }
  return result;
}

Result<BlobDescriptor> SornClient::upload_series(const std::string& url,
                                                 const std::shared_ptr<const std::string>& body,
                                                 const UploadClass& cls, const std::string& sha256_hex,
                                                 std::string_view server) const {
  // with_retry_body calls the lambda once per attempt, and the attempt number is unused. Each
  // attempt builds a fresh request with a newly signed Authorization header.
  return with_retry_body([&](int) -> Result<BlobDescriptor> {
    HttpRequest req;
    req.method = "PUT";
    req.url = url;
    req.timeout = std::chrono::seconds(cls.timeout_secs);
    req.headers.emplace_back("Authorization",
                             sign_blossom_upload(key_, sha256_hex, cls.content_type, cls.attachment, server));
    req.headers.emplace_back("Content-Type", cls.content_type);
    req.headers.emplace_back("X-SHA-256", sha256_hex);
    req.headers.emplace_back("X-Sorn-Upload-Intent", cls.attachment ? "attachment" : "media");
    with_auth_tag(req);
    req.body = body;
    auto resp = http_->send(req);
    if (!resp) return unexpected(ClientError::network(std::move(resp).error()));
    if (!resp_was_success(resp->status)) {
      // On a failing status the relay's text is kept in bounded form; if the body could not be
      // read, the text is empty.
      return unexpected(ClientError::relay(
          resp->status, resp->body_error ? std::string() : bounded_relay_text(resp->body)));
    }
    // A success status with an unreadable body is a network error. So is a body that is no blob
    // descriptor, reported as a Decode failure carrying the parser's message.
    if (resp->body_error) return unexpected(ClientError::network(*resp->body_error));
    auto descriptor = parse_blob_descriptor(resp->body);
    if (!descriptor) {
      return unexpected(
          ClientError::network(transport_error(TransportError::Class::Decode, "error decoding response body",
                                               false, false, {std::move(descriptor).error()})));
    }
    return std::move(*descriptor);
  });
}

}  // namespace sorn::client
