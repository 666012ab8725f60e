// The `social` subcommands: each validates, then makes one query or one write.
#include <algorithm>
#include <string>
#include <utility>

#include "cli/commands/replies.h"
#include "cli/commands/social/internal.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "util/hex.h"

namespace sorn::cli::commands::social {

namespace {

json::Value one(std::string s) { return json::Value(json::Array{json::Value(std::move(s))}); }

CliError build_error(const sdk::SdkError& e) { return CliError::other("build error: " + e.display()); }

CliResult<void> print_query(const client::SornClient& client, json::Value filter) {
  const std::string reply = SORN_TRY(client.query_multi({std::move(filter)}));
  print_line(reply);
  return {};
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
  const std::string reply = SORN_TRY(sign_and_submit(client, *ev));
  print_line(normalize_write_response(reply));
  return {};
}

CliResult<void> cmd_set_contact_list(const client::SornClient& client, const SetContactsArgs& a) {
  const auto contacts = SORN_TRY(parse_contacts_json(a.contacts));
  auto ev = sdk::build_contact_list(contacts);
  if (!ev) return unexpected(build_error(ev.error()));
  // The list is the user's whole graph: a contact that is the user's own key stays in it.
  ev->allow_self_tag = true;
  const std::string reply = SORN_TRY(sign_and_submit(client, *ev));
  print_line(normalize_write_response(reply));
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
  const std::string reply = SORN_TRY(sign_and_submit(client, ev));
  print_line(reply);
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
