/*
 * Maps an HTTP base URL onto its WebSocket form and publishes one ephemeral event through
 * publish_event under the ephemeral time bound.
 */
#include "ws_client/publish.h"

namespace sorn::ws_client {

namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  // The search resumes after the inserted text, so a replacement that contains the pattern is
  // never rewritten again.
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

Expected<OkResponse, WsClientError> publish_ephemeral(std::string_view base_url, const nostr::SecretKey& key,
                                                      const nostr::Event& event,
                                                      const std::optional<nostr::Tag>& auth_tag) {
  return publish_event(to_ws_url(base_url), key, event, auth_tag, kEphemeralPublishLimit);
}

}  // namespace sorn::ws_client
