// The `dms` handlers: the reader's conversation list, and the open, add-member and hide requests the
// relay turns into its own conversation-list entries.
#include <algorithm>
#include <string>
#include <utility>

#include "cli/commands/common.h"
#include "cli/commands/dms/internal.h"
#include "cli/commands/query_reply.h"
#include "cli/commands/replies.h"
#include "cli/output.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "nostr/uuid.h"
#include "sdk/builders/channel.h"

namespace sorn::cli::commands::dms {

namespace {

// The most --pubkey values open accepts; the usage error spells it as "1-8".
constexpr std::size_t kMaxOpenKeys = 8;

// Signs with the client (the attestation tag is appended) and insists on an accepted JSON reply.
CliResult<client::SubmitReply> submit(const client::SornClient& client, const sdk::UnsignedEvent& ev) {
  const auto signed_ev = SORN_TRY(client.sign_event(ev));
  auto reply = SORN_TRY(client.submit_event(signed_ev));
  SORN_TRY(accepted_reply(reply));
  return reply;
}

CliResult<void> submit_and_print(const client::SornClient& client, const sdk::UnsignedEvent& ev) {
  // Prints the normalised reading, which accepted_reply may have rewritten to show an accepted
  // write of ours.
  const auto reply = SORN_TRY(submit(client, ev));
  print_line(normalize_write_response(reply.read));
  return {};
}

}  // namespace

std::uint32_t effective_limit(std::optional<std::uint32_t> limit) {
  // A given limit is clamped to kMaxLimit; with none kDefaultLimit is used.
  return limit ? std::min(*limit, kMaxLimit) : kDefaultLimit;
}

// Writes one row straight to the output, its keys always in the order created_at, dm_id,
// participants.
void write_conversation_row(json::Out& out, json::View event) {
  out.raw("{\"created_at\":");
  out.number(non_negative_i64_or_zero(event.find("created_at")));
  out.raw(",\"dm_id\":");
  write_string_or_empty(out, first_tag_value(event, "d"));
  out.raw(",\"participants\":[");
  bool first = true;
  for (const json::View t : event.find("tags").elements()) {
    // Tags that are not arrays of at least two elements, or not "p" with a string key, are
    // skipped; participants keep tag order.
    if (!t.is_array() || t.size() < 2) continue;
    const json::View name = t.at(0), key = t.at(1);
    if (!name.is_string() || name.as_string() != "p" || !key.is_string()) continue;
    // The comma goes only between entries, never before the first.
    if (!first) out.put(',');
    first = false;
    json::write_string(out, key);
  }
  out.raw("]}");
}

void write_conversation_rows(json::Out& out, const ReplyEvents& events) {
  out.put('[');
  bool first = true;
  for (const json::View ev : events) {
    if (!first) out.put(',');
    first = false;
    write_conversation_row(out, ev);
  }
  out.put(']');
}

CliResult<std::string> list_output(std::string reply) {
  // Read with kQueryReplyErrors, so a reply that is not an array is an error and not an empty
  // list.
  const ReplyEvents events =
      SORN_TRY(ReplyEvents::read(std::move(reply), kQueryReplyErrors, RowCarries::Scalars));
  std::string text;
  json::Out out([&](std::string_view piece) { text.append(piece); });
  write_conversation_rows(out, events);
  // Pushes any piece still buffered into text before it is returned.
  out.flush();
  return text;
}

std::string open_output(const client::SubmitReply& reply, std::string_view local_id) {
  // Only an accepted reply, or a duplicate of our own earlier attempt (marked accepted), gets here.
  const auto relay_id = extract_relay_response_field(reply.read, "channel_id");
  return create_response_text(reply, "dm_id", relay_id ? *relay_id : std::string(local_id));
}

CliResult<void> cmd_list_dms(const client::SornClient& client, const ListArgs& a) {
  json::Value filter = json::Value::object();
  // Asks for kind 41001 entries tagged with the reader's own key.
  filter.set("#p", json::Value(json::Array{client.public_key_hex()}));
  filter.set("kinds", json::Value(json::Array{41001}));
  filter.set("limit", effective_limit(a.limit));
  // A query error or an unreadable reply returns before anything is printed.
  const ReplyEvents events = SORN_TRY(ReplyEvents::read(SORN_TRY(client.query_multi({std::move(filter)})),
                                                        kQueryReplyErrors, RowCarries::Scalars));
  ResultWriter out;
  write_conversation_rows(out, events);
  out.put('\n');
  out.flush();
  events.note_left_out();
  return {};
}

CliResult<void> cmd_open_dm(const client::SornClient& client, const OpenArgs& a) {
  // Checked before any key is parsed: zero keys or nine fail as usage errors.
  if (a.pubkeys.empty() || a.pubkeys.size() > kMaxOpenKeys)
    return unexpected(CliError::usage("--pubkey: must provide 1-8 pubkeys"));
  sdk::UnsignedEvent ev;
  ev.kind = 41010;
  // The relay matches participants by their stored (lower-case) key.
  for (const auto& key : a.pubkeys) ev.tags.push_back({"p", SORN_TRY(canonical_hex64(key))});
  // A fresh v4 UUID goes out in the d tag and is the dm_id printed when the relay returns no
  // channel_id.
  const std::string local_id = Uuid::v4().str();
  ev.tags.push_back({"d", local_id});
  // Every named participant goes to the relay, the user's own key included.
  ev.allow_self_tag = true;
  const auto reply = SORN_TRY(submit(client, ev));
  print_line(open_output(reply, local_id));
  return {};
}

CliResult<void> cmd_add_member(const client::SornClient& client, const AddMemberArgs& a) {
  // The channel must parse as a UUID and the key as 64 hex characters before the builder runs; a
  // builder error is mapped by sdk_err.
  const Uuid id = SORN_TRY(parse_uuid(a.channel));
  if (auto ok = validate_hex64(a.pubkey); !ok) return unexpected(ok.error());
  auto ev = sdk::build_dm_add_member(id, a.pubkey);
  if (!ev) return unexpected(sdk_err(ev.error()));
  return submit_and_print(client, *ev);
}

CliResult<void> cmd_hide(const client::SornClient& client, const HideArgs& a) {
  const Uuid id = SORN_TRY(parse_uuid(a.channel));
  sdk::UnsignedEvent ev;
  // hide is built here and not by a builder: kind 41012 with the conversation named in an h tag.
  ev.kind = 41012;
  ev.tags.push_back({"h", id.str()});
  return submit_and_print(client, ev);
}

}  // namespace sorn::cli::commands::dms
