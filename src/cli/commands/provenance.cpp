#include "cli/commands/provenance.h"

#include <cstdlib>
#include <string>
#include <utility>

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

namespace {

CliResult<std::string> read_reply(std::string_view body, std::string_view conflict_text, bool own_duplicate,
                                  std::string_view event_id) {
  auto v = json::parse(body);
  if (!v) {
    return unexpected(
        CliError::other("relay response is not JSON: " + v.error().message + " (" + std::string(body) + ")"));
  }
  bool accepted = false;
  std::string message;
  if (v->is_object()) {
    if (const auto* a = v->find("accepted"); a && a->is_bool()) accepted = a->as_bool();
    if (const auto* m = v->find("message"); m && m->is_string()) message = m->as_string();
  }
  const bool duplicate = message == "duplicate" || message.rfind("duplicate:", 0) == 0;
  // Our own earlier attempt stored it: the event is there, whatever the flag says.
  if (duplicate && own_duplicate) return normalize_write_response(own_duplicate_as_accepted(body, event_id));
  if (accepted && duplicate) return unexpected(CliError::conflict(std::string(conflict_text)));
  if (accepted) return normalize_write_response(body);
  return unexpected(CliError::other("relay rejected event: " + message));
}

}  // namespace

CliResult<std::string> parse_write_response(std::string_view body, std::string_view conflict_text) {
  return read_reply(body, conflict_text, false, {});
}

CliResult<std::string> parse_write_response(const client::SubmitReply& reply,
                                            std::string_view conflict_text) {
  return read_reply(reply.body, conflict_text, reply.is_own_duplicate(), reply.event_id);
}

}  // namespace sorn::cli::commands
