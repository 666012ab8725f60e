// The workflows handlers: each validates, queries at most once, builds, signs, submits and prints.
#include <algorithm>
#include <map>
#include <utility>

#include "cli/commands/checked.h"
#include "cli/commands/common.h"
#include "cli/commands/query_reply.h"
#include "cli/commands/replies.h"
#include "cli/commands/workflows/internal.h"
#include "cli/output.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "nostr/crypto.h"
#include "sdk/builders/moderation.h"
#include "util/hex.h"

namespace sorn::cli::commands::workflows {

namespace {

constexpr std::uint32_t kDefinitionKind = 30620;
constexpr std::uint32_t kMaxRuns = 100;

json::Value one(json::Value v) { return json::Value(json::Array{std::move(v)}); }

// The current definition: the newest revision by created_at (ties: smallest id), whoever wrote it, since
// the relay's order says nothing about which revision is current. Only a kind 30620 event of this workflow
// whose id is the hash of its own fields and whose signature verifies counts (a made-up revision dated
// ahead would otherwise stand for the workflow and date its successor). A reply that cannot be read is
// its error, never "no workflow": an update would then report a stored workflow as missing.
CliResult<std::optional<nostr::Event>> current_definition(const client::SornClient& client,
                                                          const std::string& workflow) {
  return query_newest(client, definition_filter(workflow), Signature::Verified);
}

// Bounded read of --yaml: a definition over the builder's limit is its content-too-large error, with the
// exact size, without keeping the whole input.
CliResult<std::string> yaml_text(std::string_view value) {
  auto in = SORN_TRY(read_or_stdin_bounded(value, sdk::kMaxContentBytes));
  if (in.over) return unexpected(sdk_err(sdk::SdkError::content_too_large(sdk::kMaxContentBytes, in.size)));
  return std::move(in.text);
}

CliResult<void> submit_and_print(const client::SornClient& client,
                                 const sdk::SdkResult<sdk::UnsignedEvent>& ev) {
  if (!ev) return unexpected(sdk_err(ev.error()));
  const auto reply = SORN_TRY(sign_and_submit(client, *ev));
  print_line(normalize_write_response(reply.read));
  return {};
}

// Repeated keys keep their last value, at every level, so the written object is what a reader of the
// input would see.
void keep_last_keys(json::Value& v) {
  if (v.is_array()) {
    for (auto& e : v.as_array()) keep_last_keys(e);
    return;
  }
  if (!v.is_object()) return;
  auto& members = v.as_object();
  std::map<std::string, std::size_t, std::less<>> last;
  for (std::size_t i = 0; i < members.size(); ++i) last[members[i].first] = i;
  json::Object kept;
  kept.reserve(last.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (last[members[i].first] != i) continue;
    keep_last_keys(members[i].second);
    kept.push_back(std::move(members[i]));
  }
  members = std::move(kept);
}

}  // namespace

json::Value definition_filter(const std::string& workflow) {
  return json::Value::object().set("#d", one(workflow)).set("kinds", one(json::Value(kDefinitionKind)));
}

void write_workflow_row(json::Out& out, json::View ev) {
  out.raw("{\"content\":");
  write_string_or_empty(out, ev.find("content"));
  out.raw(",\"created_at\":");
  write_uint_or_zero(out, ev.find("created_at"));
  out.raw(",\"pubkey\":");
  write_string_or_empty(out, ev.find("pubkey"));
  out.raw(",\"workflow_id\":");
  write_string_or_empty(out, first_tag_value(ev, "d"));
  out.put('}');
}

void write_workflow_row(json::Out& out, const nostr::Event& ev) {
  // The first "d" tag decides, as first_tag_value has it: one without a value names no workflow.
  std::string_view workflow_id;
  for (const nostr::Tag& t : ev.tags) {
    if (t.empty() || t[0] != "d") continue;
    if (t.size() > 1) workflow_id = t[1];
    break;
  }
  // quoted() writes an unpaired surrogate, held in its three-byte form, back as its escape, as the list's
  // json::write_string does; a created_at before the epoch is 0 there too (uint_or_zero).
  out.raw("{\"content\":");
  out.quoted(ev.content);
  out.raw(",\"created_at\":");
  out.number(static_cast<std::uint64_t>(std::max<std::int64_t>(ev.created_at, 0)));
  out.raw(",\"pubkey\":");
  out.quoted(ev.pubkey);
  out.raw(",\"workflow_id\":");
  out.quoted(workflow_id);
  out.put('}');
}

void write_run_row(json::Out& out, json::View ev) {
  const EventFields f(ev);
  out.raw("{\"content\":");
  write_string_or_empty(out, f.content);
  out.raw(",\"created_at\":");
  write_uint_or_zero(out, f.created_at);
  out.raw(",\"event_id\":");
  write_string_or_empty(out, f.id);
  out.raw(",\"kind\":");
  write_uint_or_zero(out, f.kind);
  out.raw(",\"tags\":");
  write_tags_or_empty(out, f.tags);
  out.put('}');
}

namespace {

void write_rows(json::Out& out, const ReplyEvents& events, void (*row)(json::Out&, json::View)) {
  out.put('[');
  bool first = true;
  for (const json::View ev : events) {
    if (!first) out.put(',');
    first = false;
    row(out, ev);
  }
  out.put(']');
}

}  // namespace

CliResult<std::string> trigger_content(std::string_view inputs) {
  auto parsed = json::parse(inputs);
  if (!parsed) return unexpected(CliError::usage("--inputs is not valid JSON: " + parsed.error().message));
  if (!parsed->is_object()) return unexpected(CliError::usage("--inputs must be a JSON object"));
  keep_last_keys(*parsed);
  return json::dump(*parsed, json::KeyOrder::Sorted);
}

std::string token_hash(std::string_view token) { return hex::encode(crypto::sha256(token)); }

CliResult<void> cmd_list_workflows(const client::SornClient& client, const ListArgs& a) {
  SORN_TRY(validate_uuid(a.channel));
  const std::string channel = SORN_TRY(canonical_uuid(a.channel));
  json::Value filter =
      json::Value::object().set("#h", one(channel)).set("kinds", one(json::Value(kDefinitionKind)));
  const ReplyEvents events = SORN_TRY(ReplyEvents::read(SORN_TRY(client.query_multi({std::move(filter)})),
                                                        kQueryReplyErrors, RowCarries::Scalars));
  ResultWriter out;
  write_rows(out, events, write_workflow_row);
  out.put('\n');
  out.flush();
  events.note_left_out();
  return {};
}

CliResult<void> cmd_get_workflow(const client::SornClient& client, const GetArgs& a) {
  SORN_TRY(validate_uuid(a.workflow));
  const std::string workflow = SORN_TRY(canonical_uuid(a.workflow));
  const auto def = SORN_TRY(current_definition(client, workflow));
  ResultWriter out;
  if (def) {
    write_workflow_row(out, *def);
  } else {
    out.raw("null");
  }
  out.put('\n');
  out.flush();
  return {};
}

CliResult<void> cmd_create_workflow(const client::SornClient& client, const CreateArgs& a) {
  const Uuid channel = SORN_TRY(parse_uuid(a.channel));
  const std::string yaml = SORN_TRY(yaml_text(a.yaml));
  const Uuid workflow = Uuid::v4();
  auto ev = sdk::build_workflow_def(channel, workflow, yaml);
  if (!ev) return unexpected(sdk_err(ev.error()));
  const auto reply = SORN_TRY(sign_and_submit(client, *ev));
  const std::string id = extract_relay_response_field(reply.read, "workflow_id").value_or(workflow.str());
  print_line(create_response_text(reply, "workflow_id", id));
  return {};
}

CliResult<void> cmd_update_workflow(const client::SornClient& client, const UpdateArgs& a) {
  const Uuid channel = SORN_TRY(parse_uuid(a.channel));
  const Uuid workflow = SORN_TRY(parse_uuid(a.workflow));
  const std::string yaml = SORN_TRY(yaml_text(a.yaml));
  const auto def = SORN_TRY(current_definition(client, workflow.str()));
  if (!def) return unexpected(CliError::not_found("workflow " + a.workflow + " not found"));
  auto ev = sdk::build_workflow_update(channel, workflow, yaml, def->id);
  if (!ev) return unexpected(sdk_err(ev.error()));
  // Dated after the revision it replaces: within the same second as that one, or after one dated ahead of
  // the clock, it would not become the current definition.
  const auto reply = SORN_TRY(sign_and_submit_at(client, *ev, successor_time(def, unix_now())));
  print_line(normalize_write_response(reply.read));
  return {};
}

CliResult<void> cmd_delete_workflow(const client::SornClient& client, const DeleteArgs& a) {
  const Uuid workflow = SORN_TRY(parse_uuid(a.workflow));
  return submit_and_print(client, sdk::build_workflow_delete(client.public_key_hex(), workflow));
}

CliResult<void> cmd_trigger_workflow(const client::SornClient& client, const TriggerArgs& a) {
  const Uuid workflow = SORN_TRY(parse_uuid(a.workflow));
  if (!a.inputs) return submit_and_print(client, sdk::build_workflow_trigger(workflow));
  std::string content = SORN_TRY(trigger_content(*a.inputs));
  auto d = sdk::tag({"d", workflow.str()});
  if (!d) return unexpected(CliError::other("tag error: " + d.error().display()));
  sdk::UnsignedEvent ev;
  ev.kind = 46020;
  ev.tags.push_back(std::move(*d));
  ev.content = std::move(content);
  return submit_and_print(client, ev);
}

CliResult<void> cmd_get_workflow_runs(const client::SornClient& client, const RunsArgs& a) {
  SORN_TRY(validate_uuid(a.workflow));
  const std::string workflow = SORN_TRY(canonical_uuid(a.workflow));
  const std::uint32_t limit = std::min(a.limit, kMaxRuns);
  json::Value filter = json::Value::object()
                           .set("#d", one(workflow))
                           .set("kinds", json::Value(json::Array{46001, 46002, 46003}))
                           .set("limit", limit);
  const ReplyEvents events = SORN_TRY(ReplyEvents::read(SORN_TRY(client.query_multi({std::move(filter)}))));
  ResultWriter out;
  write_rows(out, events, write_run_row);
  out.put('\n');
  out.flush();
  events.note_left_out();
  return {};
}

CliResult<void> cmd_approve(const client::SornClient& client, const ApproveArgs& a) {
  SORN_TRY(validate_uuid(a.token));
  return submit_and_print(client,
                          sdk::build_workflow_approval(token_hash(a.token), a.approved, a.note.value_or("")));
}

}  // namespace sorn::cli::commands::workflows
