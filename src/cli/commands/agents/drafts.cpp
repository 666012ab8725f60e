// draft-create and draft-update: validate, encrypt to the owner, publish over the WebSocket, print.
#include <utility>

#include "cli/commands/agents/internal.h"
#include "cli/commands/agents/management.h"
#include "cli/commands/common.h"
#include "cli/relay_client.h"
#include "cli/validate.h"
#include "client/sorn_client.h"

namespace sorn::cli::commands::agents {

namespace {

// This text replaces the relay's own message in the printed line, because the relay's acceptance
// only means the draft was delivered, not saved.
constexpr const char* kSentMessage =
    "Draft sent to Sorn Desktop for owner review. Nothing changes until the owner saves it.";

// Far above any prompt that fits 20,000 characters: only the bound of what is kept in memory.
constexpr std::size_t kPromptInputBytes = 1 << 20;

// Reads the value, or stdin, but keeps at most 1 MiB; anything longer sets `over` and becomes a
// usage error. The 20,000-character limit itself is checked later by required() inside
// build_create and build_update.
CliResult<std::string> prompt_text(std::string_view value) {
  auto in = SORN_TRY(read_or_stdin_bounded(value, kPromptInputBytes));
  if (in.over) return unexpected(CliError::usage("system prompt is too long (max 20000 characters)"));
  return std::move(in.text);
}

// Publishes the signed frame as an ephemeral event, then prints one JSON line combining the
// relay's reply with the request's own id and action.
CliResult<void> publish(const client::SornClient& client, const BuiltRequest& req) {
  const auto reply = SORN_TRY(publish_ephemeral_event(client, req.frame));
  print_line(draft_result_line(reply, req.request_id, req.action));
  return {};
}

}  // namespace

// Fails with an auth error when no attestation owner is configured, and again when the owner text
// is not a valid public key, with the parser's reason appended.
CliResult<nostr::PublicKey> require_owner(const client::SornClient& client) {
  const auto owner = client.auth_tag_owner_hex();
  if (!owner) return unexpected(CliError::auth("agent draft requests require SORN_AUTH_TAG"));
  auto key = nostr::PublicKey::from_hex(*owner);
  if (!key) return unexpected(CliError::auth("invalid owner attestation: " + key.error()));
  return *key;
}

// `saved` is always false here: at this point the owner has not yet reviewed the draft.
std::string draft_result_line(const client::WriteReply& reply, std::string_view request_id,
                              std::string_view action) {
  // The relay's own message gives way to the one that says what happens next.
  return json::dump(json::Value::object()
                        .set("accepted", reply.accepted)
                        .set("action", std::string(action))
                        .set("event_id", reply.event_id)
                        .set("message", kSentMessage)
                        .set("request_id", std::string(request_id))
                        .set("saved", false));
}

// The owner is resolved first, so a missing SORN_AUTH_TAG fails before any prompt is read from
// stdin.
CliResult<void> cmd_draft_create(const client::SornClient& client, const DraftCreateArgs& a) {
  const nostr::PublicKey owner = SORN_TRY(require_owner(client));
  const std::string prompt = SORN_TRY(prompt_text(a.system_prompt));
  const BuiltRequest req =
      SORN_TRY(build_create(client.secret_key(), owner, a.channel, a.display_name, prompt));
  return publish(client, req);
}

// The prompt is read only when one was given. respond_to is converted to its wire word here and
// checked against the allowed words in build_update.
CliResult<void> cmd_draft_update(const client::SornClient& client, const DraftUpdateArgs& a) {
  const nostr::PublicKey owner = SORN_TRY(require_owner(client));
  DraftUpdateFields f;
  f.channel = a.channel;
  f.agent_name = a.agent_name;
  f.display_name = a.display_name;
  if (a.system_prompt) f.system_prompt = SORN_TRY(prompt_text(*a.system_prompt));
  f.runtime = a.runtime;
  f.provider = a.provider;
  f.model = a.model;
  if (a.respond_to) f.respond_to = to_wire(*a.respond_to);
  const BuiltRequest req = SORN_TRY(build_update(client.secret_key(), owner, f));
  return publish(client, req);
}

}  // namespace sorn::cli::commands::agents
