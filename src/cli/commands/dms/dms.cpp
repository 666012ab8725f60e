// The `dms` handlers: the reader's conversation list, and the open, add-member and hide requests the
// relay turns into its own conversation-list entries.
#include <algorithm>
#include <string>
#include <utility>

#include "cli/commands/common.h"
#include "cli/commands/dms/internal.h"
#include "cli/commands/replies.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "nostr/uuid.h"
#include "sdk/builders/channel.h"

namespace sorn::cli::commands::dms {

namespace {

constexpr std::size_t kMaxOpenKeys = 8;

// Signs with the client (the attestation tag is appended) and insists on an accepted JSON reply.
CliResult<client::SubmitReply> submit(const client::SornClient& client, const sdk::UnsignedEvent& ev) {
  const auto signed_ev = SORN_TRY(client.sign_event(ev));
  auto reply = SORN_TRY(client.submit_event(signed_ev));
  if (auto ok = accepted_json_reply(reply); !ok) return unexpected(ok.error());
  return reply;
}

CliResult<void> submit_and_print(const client::SornClient& client, const sdk::UnsignedEvent& ev) {
  const auto reply = SORN_TRY(submit(client, ev));
  print_line(normalize_write_response(reply.body));
  return {};
}

// Sets key to v, replacing every member of that name the relay sent.
void replace_member(json::Value& object, const std::string& key, json::Value v) {
  std::erase_if(object.as_object(), [&](const json::Member& m) { return m.first == key; });
  object.set(key, std::move(v));
}

}  // namespace

std::uint32_t effective_limit(std::optional<std::uint32_t> limit) {
  return limit ? std::min(*limit, kMaxLimit) : kDefaultLimit;
}

json::Value conversation_row(const json::Value& event) {
  json::Value participants = json::Value::array();
  if (event.is_object()) {
    if (const auto* tags = event.find("tags"); tags && tags->is_array()) {
      for (const auto& t : tags->as_array()) {
        if (!t.is_array() || t.as_array().size() < 2) continue;
        const auto& first = t.as_array()[0];
        const auto& second = t.as_array()[1];
        if (first.is_string() && first.as_string() == "p" && second.is_string()) participants.push(second);
      }
    }
  }
  json::Value row = json::Value::object();
  row.set("created_at", event_created_at(event));
  row.set("dm_id", event.is_object() ? extract_d_tag(event) : std::string());
  row.set("participants", std::move(participants));
  return row;
}

std::string list_output(std::string_view reply) {
  json::Value rows = json::Value::array();
  for (const auto& ev : events_or_empty(reply)) rows.push(conversation_row(ev));
  return json::dump(rows);
}

std::string open_output(const client::SubmitReply& reply, std::string_view local_id) {
  auto parsed = json::parse(reply.body);
  json::Value out = parsed && parsed->is_object() ? std::move(*parsed) : json::Value::object();
  const auto relay_id = extract_relay_response_field(reply.body, "channel_id");
  replace_member(out, "dm_id", relay_id ? *relay_id : std::string(local_id));
  // Only an accepted reply, or a duplicate of our own earlier attempt (the event is stored), gets here.
  const json::Value* accepted = out.find("accepted");
  if (!accepted || !accepted->is_bool() || !accepted->as_bool()) replace_member(out, "accepted", true);
  return json::dump(out);
}

CliResult<void> cmd_list_dms(const client::SornClient& client, const ListArgs& a) {
  json::Value filter = json::Value::object();
  filter.set("#p", json::Value(json::Array{client.public_key_hex()}));
  filter.set("kinds", json::Value(json::Array{41001}));
  filter.set("limit", effective_limit(a.limit));
  const std::string reply = SORN_TRY(client.query_multi({std::move(filter)}));
  print_line(list_output(reply));
  return {};
}

CliResult<void> cmd_open_dm(const client::SornClient& client, const OpenArgs& a) {
  if (a.pubkeys.empty() || a.pubkeys.size() > kMaxOpenKeys)
    return unexpected(CliError::usage("--pubkey: must provide 1-8 pubkeys"));
  sdk::UnsignedEvent ev;
  ev.kind = 41010;
  // The relay matches participants by their stored (lower-case) key.
  for (const auto& key : a.pubkeys) ev.tags.push_back({"p", SORN_TRY(canonical_hex64(key))});
  const std::string local_id = Uuid::v4().str();
  ev.tags.push_back({"d", local_id});
  // Every named participant goes to the relay, the user's own key included.
  ev.allow_self_tag = true;
  const auto reply = SORN_TRY(submit(client, ev));
  print_line(open_output(reply, local_id));
  return {};
}

CliResult<void> cmd_add_member(const client::SornClient& client, const AddMemberArgs& a) {
  const Uuid id = SORN_TRY(parse_uuid(a.channel));
  if (auto ok = validate_hex64(a.pubkey); !ok) return unexpected(ok.error());
  auto ev = sdk::build_dm_add_member(id, a.pubkey);
  if (!ev) return unexpected(sdk_err(ev.error()));
  return submit_and_print(client, *ev);
}

CliResult<void> cmd_hide(const client::SornClient& client, const HideArgs& a) {
  const Uuid id = SORN_TRY(parse_uuid(a.channel));
  sdk::UnsignedEvent ev;
  ev.kind = 41012;
  ev.tags.push_back({"h", id.str()});
  return submit_and_print(client, ev);
}

}  // namespace sorn::cli::commands::dms
