// The social handlers: each checks its input, then makes one query or one write.
#include <algorithm>
#include <utility>
#include <variant>

#include "cli/client/replies.h"
#include "cli/client/sorn_client.h"
#include "cli/commands/common.h"
#include "cli/commands/social/internal.h"
#include "cli/validate.h"

namespace sorn::cli::commands::social {

namespace {

constexpr std::uint32_t kDefaultNotes = 50;
constexpr std::uint32_t kMaxNotes = 100;

json::Value one(json::Value v) { return json::Value(json::Array{std::move(v)}); }

CliError build_error(const sdk::SdkError& e) { return CliError::other("build error: " + e.display()); }

CliResult<void> query_and_print(const SornClient& client, json::Value filter) {
  print_line(SORN_TRY(client.query_multi({std::move(filter)})));
  return {};
}

CliResult<void> write_and_print(const SornClient& client, const sdk::UnsignedEvent& ev) {
  print_line(normalize_write_response(SORN_TRY(sign_and_submit(client, ev))));
  return {};
}

bool is_parameterized(std::uint32_t kind) { return kind == 30000 || kind == 30003; }

}  // namespace

CliResult<void> cmd_publish_note(const SornClient& client, const PublishNoteArgs& a) {
  std::optional<sdk::EventId> parent;
  if (a.reply_to) {
    SORN_TRY(validate_hex64(*a.reply_to));
    parent = SORN_TRY(parse_event_id(*a.reply_to));
  }
  auto ev = sdk::build_note(a.content, parent);
  if (!ev) return unexpected(build_error(ev.error()));
  return write_and_print(client, *ev);
}

CliResult<void> cmd_set_contact_list(const SornClient& client, const SetContactListArgs& a) {
  const auto contacts = SORN_TRY(parse_contacts_json(a.contacts));
  auto ev = sdk::build_contact_list(contacts);
  if (!ev) return unexpected(build_error(ev.error()));
  return write_and_print(client, *ev);
}

CliResult<void> cmd_get_event(const SornClient& client, const GetEventArgs& a) {
  const std::string id = SORN_TRY(canonical_hex64(a.event));
  return query_and_print(client, json::Value::object().set("ids", one(id)));
}

CliResult<void> cmd_get_user_notes(const SornClient& client, const GetUserNotesArgs& a) {
  const std::string author = SORN_TRY(canonical_hex64(a.pubkey));
  std::optional<std::string> before_id;
  if (a.before_id) before_id = SORN_TRY(canonical_hex64(*a.before_id));
  const std::uint32_t limit = a.limit ? std::min(*a.limit, kMaxNotes) : kDefaultNotes;
  json::Value filter = json::Value::object().set("authors", one(author));
  if (before_id) filter.set("before_id", *before_id);
  filter.set("kinds", one(1)).set("limit", limit);
  if (a.before) filter.set("until", *a.before);
  return query_and_print(client, std::move(filter));
}

CliResult<void> cmd_get_contact_list(const SornClient& client, const GetContactListArgs& a) {
  const std::string author = SORN_TRY(canonical_hex64(a.pubkey));
  return query_and_print(
      client, json::Value::object().set("authors", one(author)).set("kinds", one(3)).set("limit", 1));
}

CliResult<void> cmd_set_list(const SornClient& client, const SetListArgs& a) {
  SORN_TRY(validate_social_list_kind(a.kind));
  sdk::Tags tags = SORN_TRY(parse_tags_json(a.tags));
  if (is_parameterized(a.kind) && !has_d_tag(tags)) {
    return unexpected(CliError::usage("kind " + std::to_string(a.kind) +
                                      " is parameterized replaceable and requires a d tag"));
  }
  sdk::UnsignedEvent ev;
  ev.kind = a.kind;
  ev.tags = std::move(tags);
  ev.content = a.content;
  // The user's tags go out exactly as given, self references included.
  ev.allow_self_tag = true;
  print_line(SORN_TRY(sign_and_submit(client, ev)));
  return {};
}

CliResult<void> cmd_get_list(const SornClient& client, const GetListArgs& a) {
  const std::string author = SORN_TRY(canonical_hex64(a.pubkey));
  SORN_TRY(validate_social_list_kind(a.kind));
  if (a.d_tag && !is_parameterized(a.kind)) {
    return unexpected(
        CliError::usage("kind " + std::to_string(a.kind) + " is not parameterized; omit --d-tag"));
  }
  json::Value filter = json::Value::object();
  if (a.d_tag) filter.set("#d", one(*a.d_tag));
  filter.set("authors", one(author)).set("kinds", one(a.kind)).set("limit", 10);
  return query_and_print(client, std::move(filter));
}

CliResult<void> dispatch(const SornClient& client, const SocialCmd& cmd) {
  struct Visitor {
    const SornClient& c;
    CliResult<void> operator()(const PublishNoteArgs& a) const { return cmd_publish_note(c, a); }
    CliResult<void> operator()(const SetContactListArgs& a) const { return cmd_set_contact_list(c, a); }
    CliResult<void> operator()(const GetEventArgs& a) const { return cmd_get_event(c, a); }
    CliResult<void> operator()(const GetUserNotesArgs& a) const { return cmd_get_user_notes(c, a); }
    CliResult<void> operator()(const GetContactListArgs& a) const { return cmd_get_contact_list(c, a); }
    CliResult<void> operator()(const SetListArgs& a) const { return cmd_set_list(c, a); }
    CliResult<void> operator()(const GetListArgs& a) const { return cmd_get_list(c, a); }
  };
  return std::visit(Visitor{client}, cmd);
}

}  // namespace sorn::cli::commands::social
