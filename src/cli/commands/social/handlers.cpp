// The `social` subcommands: each validates, then makes one query or one write.
#include <algorithm>
#include <string>
#include <utility>

#include "cli/commands/checked.h"
#include "cli/commands/common.h"
#include "cli/commands/query_reply.h"
#include "cli/commands/replies.h"
#include "cli/commands/social/internal.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "util/hex.h"

namespace sorn::cli::commands::social {

namespace {

json::Value one(std::string s) { return json::Value(json::Array{json::Value(std::move(s))}); }

CliError build_error(const sdk::SdkError& e) { return CliError::other("build error: " + e.display()); }

// The first value of the first "d" tag ("" for none): what names an addressable event among its author's.
std::string d_value(const nostr::Tags& tags) {
  for (const auto& t : tags) {
    if (!t.empty() && t[0] == "d") return t.size() >= 2 ? t[1] : std::string();
  }
  return {};
}

// Our stored version of the replaceable event ev replaces (kind, author and, for addressable kinds, d
// value), read for its date only: our own, signed, and the newest. Unreadable: "<what>: <reason>".
CliResult<std::optional<nostr::Event>> stored_version(const client::SornClient& client,
                                                      const sdk::UnsignedEvent& ev, std::string_view what) {
  const bool addressable = ev.kind >= 30000 && ev.kind < 40000;
  const std::string d = addressable ? d_value(ev.tags) : std::string();
  json::Value f = json::Value::object();
  // A d tag without a value cannot be asked for by value: all our sets of the kind are read instead.
  if (addressable && !d.empty()) f.set("#d", one(d));
  f.set("authors", one(client.public_key_hex()));
  f.set("kinds", json::Array{json::Value(unsigned{ev.kind})});
  if (!addressable || !d.empty()) f.set("limit", 1);
  auto events = SORN_TRY(query_checked(client, {std::move(f)}, Signature::Verified, what));
  if (addressable) std::erase_if(events, [&](const nostr::Event& e) { return d_value(e.tags) != d; });
  return client::newest_event(std::move(events));
}

// Signs dated after our stored version, so that the relay keeps the new one.
CliResult<client::SubmitReply> submit_successor(const client::SornClient& client, const sdk::UnsignedEvent& ev,
                                                std::string_view what) {
  const auto stored = SORN_TRY(stored_version(client, ev, what));
  return sign_and_submit_at(client, ev, successor_time(stored, unix_now()));
}

CliResult<void> print_query(const client::SornClient& client, json::Value filter) {
  return print_reply_as_sent(SORN_TRY(client.query_multi({std::move(filter)})));
}

}  // namespace

json::Value notes_filter(const std::string& pubkey_hex, std::uint32_t limit,
                         std::optional<std::int64_t> until, const std::optional<std::string>& before_id_hex) {
  json::Value f = json::Value::object();
  f.set("authors", one(pubkey_hex));
  if (before_id_hex) f.set("before_id", *before_id_hex);
  f.set("kinds", json::Array{json::Value(1)});
  f.set("limit", limit);
  if (until) f.set("until", *until);
  return f;
}

CliResult<void> cmd_publish_note(const client::SornClient& client, const PublishArgs& a) {
  std::optional<sdk::EventId> parent;
  if (a.reply_to) {
    SORN_TRY(validate_hex64(*a.reply_to));
    parent = SORN_TRY(parse_event_id(*a.reply_to));
  }
  auto ev = sdk::build_note(a.content, parent);
  if (!ev) return unexpected(build_error(ev.error()));
  const auto reply = SORN_TRY(sign_and_submit(client, *ev));
  print_line(normalize_write_response(reply.read));
  return {};
}

CliResult<void> cmd_set_contact_list(const client::SornClient& client, const SetContactsArgs& a) {
  const auto contacts = SORN_TRY(parse_contacts_json(a.contacts));
  auto ev = sdk::build_contact_list(contacts);
  if (!ev) return unexpected(build_error(ev.error()));
  // The list is the user's whole graph: a contact that is the user's own key stays in it.
  ev->allow_self_tag = true;
  const auto reply = SORN_TRY(submit_successor(client, *ev, "failed to parse contact list query: "));
  print_line(normalize_write_response(reply.read));
  return {};
}

CliResult<void> cmd_get_event(const client::SornClient& client, const EventArgs& a) {
  const std::string id = SORN_TRY(canonical_hex64(a.event));
  json::Value f = json::Value::object();
  f.set("ids", one(id));
  return print_query(client, std::move(f));
}

CliResult<void> cmd_get_user_notes(const client::SornClient& client, const NotesArgs& a) {
  const std::string pubkey = SORN_TRY(canonical_hex64(a.pubkey));
  std::optional<std::string> before_id;
  if (a.before_id) before_id = SORN_TRY(canonical_hex64(*a.before_id));
  const std::uint32_t limit = std::min(a.limit, kMaxNotesLimit);
  return print_query(client, notes_filter(pubkey, limit, a.before, before_id));
}

CliResult<void> cmd_get_contact_list(const client::SornClient& client, const ContactsArgs& a) {
  const std::string pubkey = SORN_TRY(canonical_hex64(a.pubkey));
  json::Value f = json::Value::object();
  f.set("authors", one(pubkey));
  f.set("kinds", json::Array{json::Value(3)});
  f.set("limit", 1);
  return print_query(client, std::move(f));
}

CliResult<void> cmd_set_list(const client::SornClient& client, const SetListArgs& a) {
  SORN_TRY(validate_social_list_kind(a.kind));
  sdk::UnsignedEvent ev;
  ev.kind = a.kind;
  ev.tags = SORN_TRY(parse_tags_json(a.tags));
  if (is_parameterized_list_kind(a.kind) && !has_d_tag(ev.tags)) {
    return unexpected(CliError::usage("kind " + std::to_string(a.kind) +
                                      " is parameterized replaceable and requires a d tag"));
  }
  ev.content = a.content;
  // The user's tags go out as given, a p tag naming the user included.
  ev.allow_self_tag = true;
  // Signing refuses tags the client must add itself ("auth"): found before anything is sent.
  SORN_TRY(client.sign_event(ev));
  const auto reply = SORN_TRY(submit_successor(client, ev, "failed to parse list query: "));
  print_reply_as_received(reply);
  return {};
}

CliResult<void> cmd_get_list(const client::SornClient& client, const ListArgs& a) {
  const std::string pubkey = SORN_TRY(canonical_hex64(a.pubkey));
  SORN_TRY(validate_social_list_kind(a.kind));
  if (a.d_tag && !is_parameterized_list_kind(a.kind)) {
    return unexpected(
        CliError::usage("kind " + std::to_string(a.kind) + " is not parameterized; omit --d-tag"));
  }
  json::Value f = json::Value::object();
  if (a.d_tag) f.set("#d", one(*a.d_tag));
  f.set("authors", one(pubkey));
  f.set("kinds", json::Array{json::Value(a.kind)});
  f.set("limit", kListQueryLimit);
  return print_query(client, std::move(f));
}

}  // namespace sorn::cli::commands::social
