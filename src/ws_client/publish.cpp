#include "ws_client/publish.h"

#include "util/json.h"

namespace sorn::ws_client {

namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

}  // namespace

std::string to_ws_url(std::string_view url) {
  return replace_all(replace_all(std::string(url), "https://", "wss://"), "http://", "ws://");
}

std::string write_reply_json(const OkResponse& ok) {
  json::Value reply = json::Value::object();
  reply.set("accepted", ok.accepted).set("event_id", ok.event_id).set("message", ok.message);
  return json::dump(reply, json::KeyOrder::Sorted);
}

Expected<std::string, EphemeralPublishError> ephemeral_outcome(
    const Expected<OkResponse, WsClientError>& result) {
  if (!result)
    return unexpected(EphemeralPublishError{EphemeralPublishError::Kind::Other, 0, result.error().text()});
  if (!result->accepted) {
    return unexpected(
        EphemeralPublishError{EphemeralPublishError::Kind::Refused, kRefusedStatus, result->message});
  }
  return write_reply_json(*result);
}

Expected<std::string, EphemeralPublishError> publish_ephemeral(std::string_view base_url,
                                                               const nostr::SecretKey& key,
                                                               const nostr::Event& event,
                                                               const std::optional<nostr::Tag>& auth_tag) {
  return ephemeral_outcome(publish_event(to_ws_url(base_url), key, event, auth_tag, kEphemeralPublishLimit));
}

}  // namespace sorn::ws_client
