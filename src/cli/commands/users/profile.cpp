// The caller's own profile, presence and status, and the presence of others.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli/commands/checked.h"
#include "cli/commands/replies.h"
#include "cli/commands/users/internal.h"
#include "cli/output.h"
#include "cli/relay_client.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "sdk/builders/social.h"
#include "util/quote.h"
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

struct NewMember {
  std::string_view key;
  const std::optional<std::string>& value;
};

// The members the options set, in ascending order of their keys, each with its value when given.
std::array<NewMember, 4> new_members(const SetProfileArgs& a) {
  return {{{"about", a.about}, {"display_name", a.name}, {"nip05", a.nip05}, {"picture", a.avatar}}};
}

bool replaces(const SetProfileArgs& a, std::string_view key) {
  for (const NewMember& m : new_members(a)) {
    if (m.key == key) return m.value.has_value();
  }
  return false;
}

}  // namespace

json::Value merged_profile(const json::Value& stored_content, const SetProfileArgs& a) {
  json::Value out = stored_content.is_object() ? stored_content : json::Value::object();
  // New members go after the stored ones, in ascending order.
  for (const NewMember& m : new_members(a)) {
    if (m.value) set_member(out, m.key, *m.value);
  }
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
  const ProfileContent stored_content = profile_content(stored_json);
  // A stored value nested past the depth bound was left out of the reading (a null in its place): carried
  // back, it would be cut down. Only a member the new profile replaces may hold one.
  for (const std::string& key : stored_content.too_deep) {
    if (!replaces(a, key)) {
      return unexpected(CliError::other("the stored profile's " + debug_quote(key) +
                                        " holds a value nested more than 512 levels deep, which cannot be "
                                        "carried over unchanged: nothing was written"));
    }
  }
  const json::Value content = merged_profile(stored_content.members, a);
  sdk::UnsignedEvent ev;
  ev.kind = 0;
  ev.content = json::dump(content, json::KeyOrder::Insertion);
  // Dated after the stored profile, so that the relay keeps this one.
  const auto reply = SORN_TRY(sign_and_submit_at(client, ev, successor_time(stored, unix_now())));
  print_line(normalize_write_response(reply.read));
  return {};
}

json::View presence_subject(json::View event) {
  for (const json::View t : event.find("tags").elements()) {
    if (!t.is_array() || t.size() < 2) continue;
    const json::View name = t.at(0), value = t.at(1);
    if (name.is_string() && name.as_string() == "p" && value.is_string()) return value;
  }
  const json::View pk = event.find("pubkey");
  return pk.is_string() ? pk : json::View();
}

void write_presence_row(json::Out& out, json::View event) {
  out.raw("{\"pubkey\":");
  write_string_or_empty(out, presence_subject(event));
  out.raw(",\"status\":");
  write_string_or_empty(out, event.find("content"));
  out.raw(",\"updated_at\":");
  out.number(non_negative_i64_or_zero(event.find("created_at")));
  out.put('}');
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
  // Presence is the relay's view: every row it sends is printed.
  const ReplyEvents events = SORN_TRY(ReplyEvents::read(SORN_TRY(client.query_multi({std::move(filter)})),
                                                        kQueryReplyErrors, RowCarries::Scalars));
  events.note_left_out();
  ResultWriter out;
  out.put('[');
  bool first = true;
  for (const json::View ev : events) {
    if (!first) out.put(',');
    first = false;
    write_presence_row(out, ev);
  }
  out.raw("]\n");
  out.flush();
  return {};
}

CliResult<void> cmd_set_presence(const client::SornClient& client, const SetPresenceArgs& a) {
  auto built = sdk::build_presence_update(to_string(a.status));
  if (!built) return unexpected(sdk_err(built.error()));
  const auto signed_ev = SORN_TRY(client.sign_event(*built));
  // Over the WebSocket: a refusal comes back as the relay's own error.
  const auto reply = SORN_TRY(publish_ephemeral_event(client, signed_ev));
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
  const auto reply = SORN_TRY(sign_and_submit_at(client, *built, successor_time(stored, unix_now())));
  print_line(normalize_write_response(reply.read));
  return {};
}

}  // namespace sorn::cli::commands::users
