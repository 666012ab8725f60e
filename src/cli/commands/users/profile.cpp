// The caller's own profile, presence and status, and the presence of others.
#include <string>
#include <utility>

#include "cli/commands/checked.h"
#include "cli/commands/replies.h"
#include "cli/commands/users/internal.h"
#include "cli/relay_client.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "sdk/builders/social.h"
#include "util/text.h"
#include "util/unicode.h"

namespace sorn::cli::commands::users {

namespace {

bool carries_auth_tag(const json::Value& event) {
  const json::Value* tags = event.is_object() ? event.find("tags") : nullptr;
  if (!tags || !tags->is_array()) return false;
  for (const auto& t : tags->as_array()) {
    if (t.is_array() && !t.as_array().empty() && t.as_array()[0].is_string() &&
        t.as_array()[0].as_string() == "auth")
      return true;
  }
  return false;
}

}  // namespace

json::Value merged_profile(const json::Value& stored_content, const SetProfileArgs& a) {
  json::Value out = stored_content.is_object() ? stored_content : json::Value::object();
  // New members go after the stored ones, in ascending order.
  if (a.about) set_member(out, "about", *a.about);
  if (a.name) set_member(out, "display_name", *a.name);
  if (a.nip05) set_member(out, "nip05", *a.nip05);
  if (a.avatar) set_member(out, "picture", *a.avatar);
  return out;
}

CliResult<void> cmd_set_profile(const client::SornClient& client, const SetProfileArgs& a) {
  if (!a.name && !a.avatar && !a.about && !a.nip05)
    return unexpected(CliError::usage("at least one field required (--name, --avatar, --about, --nip05)"));
  json::Value filter = json::Value::object();
  filter.set("authors", json::Array{json::Value(client.public_key_hex())});
  filter.set("kinds", json::Array{json::Value(0)});
  filter.set("limit", 1);
  // A reply we cannot read must not be taken for "no profile": the write would wipe the stored one. Only
  // our own newest kind 0 whose id and signature verify is the stored profile: what a relay made up or
  // altered must never come out signed by us.
  const auto stored = SORN_TRY(
      query_newest(client, std::move(filter), Signature::Verified, "failed to parse profile query: "));
  const json::Value stored_json = stored ? nostr::to_json(*stored) : json::Value::object();
  if (stored && carries_auth_tag(stored_json) && !client.auth_tag()) {
    return unexpected(CliError::auth(
        "the stored profile carries an owner attestation (auth tag); set SORN_AUTH_TAG or --auth-tag so that "
        "the new profile keeps it"));
  }
  const json::Value content = merged_profile(profile_content(stored_json), a);
  sdk::UnsignedEvent ev;
  ev.kind = 0;
  ev.content = json::dump(content, json::KeyOrder::Insertion);
  // Dated after the stored profile, so that the relay keeps this one.
  const std::string reply = SORN_TRY(sign_and_submit_at(client, ev, successor_time(stored, unix_now())));
  print_line(normalize_write_response(reply));
  return {};
}

std::string presence_subject(const json::Value& event) {
  if (!event.is_object()) return {};
  if (const json::Value* tags = event.find("tags"); tags && tags->is_array()) {
    for (const auto& t : tags->as_array()) {
      if (!t.is_array() || t.as_array().size() < 2) continue;
      const auto& v = t.as_array();
      if (v[0].is_string() && v[0].as_string() == "p" && v[1].is_string()) return v[1].as_string();
    }
  }
  const json::Value* pk = event.find("pubkey");
  return pk && pk->is_string() ? pk->as_string() : std::string();
}

json::Value presence_row(const json::Value& event) {
  json::Value row = json::Value::object();
  row.set("pubkey", presence_subject(event));
  const json::Value* content = event.is_object() ? event.find("content") : nullptr;
  row.set("status", content && content->is_string() ? content->as_string() : std::string());
  row.set("updated_at", event_created_at(event));
  return row;
}

CliResult<void> cmd_get_presence(const client::SornClient& client, const PresenceArgs& a) {
  json::Array keys;
  for (std::string_view piece : text::split(a.pubkeys, ',')) {
    piece = unicode::trim(piece);
    if (!piece.empty()) keys.emplace_back(SORN_TRY(canonical_hex64(piece)));
  }
  json::Value filter = json::Value::object();
  const auto n = static_cast<unsigned long>(keys.size());
  filter.set("authors", json::Value(std::move(keys)));
  filter.set("kinds", json::Array{json::Value(40902)});
  filter.set("limit", n);
  const std::string reply = SORN_TRY(client.query_multi({std::move(filter)}));
  json::Array rows;
  for (const auto& ev : events_or_empty(reply)) rows.push_back(presence_row(ev));
  print_line(json::dump(json::Value(std::move(rows)), json::KeyOrder::Insertion));
  return {};
}

CliResult<void> cmd_set_presence(const client::SornClient& client, const SetPresenceArgs& a) {
  auto built = sdk::build_presence_update(to_string(a.status));
  if (!built) return unexpected(sdk_err(built.error()));
  const auto signed_ev = SORN_TRY(client.sign_event(*built));
  // Over the WebSocket: a refusal comes back as the relay's own error.
  const std::string reply = SORN_TRY(publish_ephemeral_event(client, signed_ev));
  print_line(normalize_write_response(reply));
  return {};
}

CliResult<void> cmd_set_status(const client::SornClient& client, const SetStatusArgs& a) {
  std::string text;
  std::optional<std::string> emoji;
  if (!a.clear) {
    text = a.text.value_or("");
    emoji = a.emoji;
  }
  auto built = sdk::build_user_status(text, emoji);
  if (!built) return unexpected(sdk_err(built.error()));
  // The status replaces our stored one (kind 30315, d "general"): dated after it, or a second change
  // within the same second would be lost to the first.
  json::Value filter = json::Value::object();
  filter.set("#d", json::Array{json::Value("general")});
  filter.set("authors", json::Array{json::Value(client.public_key_hex())});
  filter.set("kinds", json::Array{json::Value(30315)});
  filter.set("limit", 1);
  const auto stored = SORN_TRY(
      query_newest(client, std::move(filter), Signature::Verified, "failed to parse status query: "));
  const std::string reply = SORN_TRY(sign_and_submit_at(client, *built, successor_time(stored, unix_now())));
  print_line(normalize_write_response(reply));
  return {};
}

}  // namespace sorn::cli::commands::users
