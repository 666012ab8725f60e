/*
 * Turns the text of one relay frame into a typed RelayMessage, and builds the relay tag and the
 * signed event that answers an authentication challenge. The parser reads the frame as JSON once
 * and dispatches on the first array element. It pulls each field through small index helpers that
 * return null instead of reading past the array's end. relay_tag_value normalises the relay URL,
 * and build_auth_event puts that value in the event's second tag.
 */
#include "ws_client/message.h"

#include <utility>

#include "util/json.h"
#include "util/url.h"

namespace sorn::ws_client {

namespace {

using Elements = json::Array;

// An index past the end yields null, so a short array such as ["OK"] becomes a malformed-message
// error instead of an out-of-range read.
const json::Value* element(const Elements& a, std::size_t i) { return i < a.size() ? &a[i] : nullptr; }

// A required string element, or none when it is missing or not a string.
const std::string* required_string(const Elements& a, std::size_t i) {
  const json::Value* v = element(a, i);
  return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

// A missing or non-string element becomes an empty string, so ["NOTICE",5] reads as a notice with
// an empty message.
std::string optional_string(const Elements& a, std::size_t i) {
  const json::Value* v = element(a, i);
  return v != nullptr && v->is_string() ? v->as_string() : std::string();
}

}  // namespace

Expected<RelayMessage, WsClientError> parse_relay_message(std::string_view text) {
  auto parsed = json::parse_carried(text);
  if (!parsed) return unexpected(WsClientError::json(parsed.error().message));
  if (!parsed->is_array()) return unexpected(WsClientError::json("invalid type: expected a JSON array"));
  const Elements& a = parsed->as_array();
  // The detail is the whole frame text, so ["EOSE",1] fails with exactly that text.
  auto malformed = [&] { return unexpected(WsClientError::unexpected_message(std::string(text))); };
  const std::string* type = required_string(a, 0);
  if (type == nullptr) return malformed();

  if (*type == "EVENT") {
    const std::string* sub = required_string(a, 1);
    const json::Value* ev = element(a, 2);
    if (sub == nullptr || ev == nullptr) return malformed();
    // A missing or wrongly typed event field is reported as a JSON error, not as a malformed
    // message.
    auto event = nostr::event_from_json(*ev);
    if (!event) return unexpected(WsClientError::json(std::move(event).error()));
    return RelayMessage{relay_message::Event{*sub, std::move(*event)}};
  }
  if (*type == "OK") {
    const std::string* id = required_string(a, 1);
    if (id == nullptr) return malformed();
    const json::Value* accepted = element(a, 2);
    // Accepted only when the third element is the JSON boolean true; a missing element, the string
    // "true" or any other value counts as not accepted.
    OkResponse ok{*id, accepted != nullptr && accepted->is_bool() && accepted->as_bool(),
                  optional_string(a, 3)};
    return RelayMessage{relay_message::Ok{std::move(ok)}};
  }
  if (*type == "EOSE") {
    const std::string* sub = required_string(a, 1);
    if (sub == nullptr) return malformed();
    return RelayMessage{relay_message::Eose{*sub}};
  }
  if (*type == "CLOSED") {
    const std::string* sub = required_string(a, 1);
    if (sub == nullptr) return malformed();
    return RelayMessage{relay_message::Closed{*sub, optional_string(a, 2)}};
  }
  if (*type == "NOTICE") return RelayMessage{relay_message::Notice{optional_string(a, 1)}};
  if (*type == "AUTH") {
    const std::string* challenge = required_string(a, 1);
    if (challenge == nullptr) return malformed();
    return RelayMessage{relay_message::Auth{*challenge}};
  }
  if (*type == "COUNT") {
    const std::string* sub = required_string(a, 1);
    const json::Value* obj = element(a, 2);
    if (sub == nullptr || obj == nullptr || !obj->is_object()) return malformed();
    const json::Value* count = obj->find("count");
    // A number by its value, as JSON.parse reads it: 12.0 is the count 12.
    const auto n = count ? json::integer_value(*count) : std::nullopt;
    if (!n || *n < 0) return malformed();
    return RelayMessage{relay_message::Count{*sub, static_cast<std::uint64_t>(*n)}};
  }
  return unexpected(WsClientError::unexpected_message("unknown message type: " + *type));
}

Expected<std::string, WsClientError> relay_tag_value(std::string_view relay_url) {
  const std::size_t first = relay_url.find("://");
  if (first != std::string_view::npos && relay_url.find("://", first + 1) != std::string_view::npos) {
    return unexpected(WsClientError::url_parse("Multiple scheme separators"));
  }
  const bool had_final_slash = !relay_url.empty() && relay_url.back() == '/';
  auto url = url::parse(relay_url);
  if (!url) return unexpected(WsClientError::url_parse("invalid URL"));
  if (url->scheme != "ws" && url->scheme != "wss")
    return unexpected(WsClientError::url_parse("Unsupported scheme"));
  std::string value = url->href();
  if (!had_final_slash && !value.empty() && value.back() == '/') value.pop_back();
  return value;
}

Expected<nostr::Event, WsClientError> build_auth_event(std::string_view challenge, std::string_view relay_url,
                                                       const nostr::SecretKey& key,
                                                       const std::optional<nostr::Tag>& auth_tag) {
  std::string relay = SORN_TRY(relay_tag_value(relay_url));
  nostr::Tags tags;
  tags.push_back({"challenge", std::string(challenge)});
  tags.push_back({"relay", std::move(relay)});
  // The caller's tag goes third, after the challenge and relay tags, unchanged.
  if (auth_tag) tags.push_back(*auth_tag);
  // Signing with a parsed key cannot fail; EventBuilder stays for signers that can.
  return nostr::sign_event(key, nostr::unix_now(), 22242, std::move(tags), std::string());
}

}  // namespace sorn::ws_client
