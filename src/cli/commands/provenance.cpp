#include "cli/commands/provenance.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "cli/commands/common.h"
#include "cli/commands/replies.h"
#include "client/sorn_client.h"
#include "nostr/uuid.h"
#include "util/json.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace sorn::cli::commands {

namespace {

// A variable that is unset or not valid UTF-8 counts as absent; set but empty is present.
std::optional<std::string> read_var(const char* name, const char* (*getenv_fn)(const char*)) {
  const char* v = getenv_fn ? getenv_fn(name) : std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  if (!utf8::is_valid(s)) return std::nullopt;
  return s;
}

bool has_control_character(std::string_view s) {
  bool found = false;
  utf8::for_each(s, [&](const utf8::Decoded& d, std::size_t) {
    if (d.cp <= 0x1F || (d.cp >= 0x7F && d.cp <= 0x9F)) found = true;
  });
  return found;
}

}  // namespace

CliResult<sdk::UnsignedEvent> with_git_provenance(sdk::UnsignedEvent ev,
                                                  const char* (*getenv_fn)(const char*)) {
  const auto channel = read_var("SORN_GIT_ORIGIN_CHANNEL_ID", getenv_fn);
  const auto agent = read_var("SORN_GIT_ORIGIN_AGENT_NAME", getenv_fn);
  if (channel) {
    auto uuid = Uuid::parse(unicode::trim(*channel));
    if (!uuid) return unexpected(CliError::other("invalid git origin channel ID"));
    ev.tags.push_back({"h", uuid->str()});
    return ev;
  }
  if (agent) {
    const std::string_view name = unicode::trim(*agent);
    if (name.empty() || name.size() > 256 || has_control_character(name)) {
      return unexpected(CliError::other("invalid private-conversation agent name"));
    }
    ev.tags.push_back({"sorn-origin-agent", std::string(name)});
  }
  return ev;
}

CliResult<sdk::UnsignedEvent> with_git_provenance(sdk::UnsignedEvent ev) {
  return with_git_provenance(std::move(ev), nullptr);
}

CliResult<std::string> parse_write_response(client::SubmitReply& reply, std::string_view conflict_text) {
  // A duplicate that our own event explains (an earlier attempt, or the relay holding it when asked) is
  // success, before any conflict is thought of; any other accepted duplicate is the family's conflict.
  const bool ours = reply.is_own_duplicate() || reply.held_by_relay == true;
  if (!ours && reply.read.accepted && reply.is_duplicate())
    return unexpected(CliError::conflict(std::string(conflict_text)));
  SORN_TRY(accepted_reply(reply));
  return normalize_write_response(reply.read);
}

}  // namespace sorn::cli::commands
