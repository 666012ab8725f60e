// What every channel handler shares: the output line, builder errors, submission with the reading of the
// relay's reply, and the idle-lifetime check.
#include <cstdio>
#include <limits>
#include <string>

#include "cli/client/replies.h"
#include "cli/client/sorn_client.h"
#include "cli/commands/channels/internal.h"

namespace sorn::cli::commands::channels {

void print_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  (void)std::fwrite(line.data(), 1, line.size(), stdout);
  (void)std::fflush(stdout);
}

CliError builder_failed(std::string_view builder, const sdk::SdkError& e) {
  return CliError::other(std::string(builder) + " failed: " + e.display());
}

constexpr std::string_view kRejectedPrefix = "relay rejected event: ";

CliResult<std::string> accepted_reply(const SubmitReply& reply) {
  auto parsed = json::parse(reply.body);
  if (parsed && parsed->is_object()) {
    const json::Value* accepted = parsed->find("accepted");
    if (accepted && accepted->is_bool() && accepted->as_bool()) return reply.body;
  }
  // Our own earlier attempt stored this very event; the relay says so, whatever its flag.
  if (reply.is_own_duplicate()) return reply.body;
  // A refused write must not look like success to a script that checks the exit status.
  std::string message;
  if (parsed && parsed->is_object()) {
    if (const json::Value* m = parsed->find("message"); m && m->is_string()) message = m->as_string();
  } else {
    message = reply.body;
  }
  return unexpected(CliError::other(std::string(kRejectedPrefix) + message));
}

bool is_refusal(const CliError& e) {
  return e.kind == CliError::Kind::Other && e.message.rfind(kRejectedPrefix, 0) == 0;
}

CliResult<std::string> sign_and_submit(const SornClient& client, const sdk::UnsignedEvent& ev) {
  auto signed_ev = SORN_TRY(client.sign_event(ev));
  auto reply = SORN_TRY(client.submit_event(signed_ev));
  return accepted_reply(reply);
}

CliResult<std::int32_t> validate_ttl_seconds(std::int64_t seconds) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (seconds <= 0) {
    return unexpected(
        CliError::usage("--ttl must be a positive number of seconds (got: " + std::to_string(seconds) + ")"));
  }
  if (seconds > kMax)
    return unexpected(CliError::usage("--ttl is too large (max " + std::to_string(kMax) + " seconds)"));
  return static_cast<std::int32_t>(seconds);
}

std::vector<json::Value> events_or_empty(std::string_view reply) {
  auto parsed = json::parse(reply);
  if (!parsed || !parsed->is_array()) return {};
  return std::move(parsed->as_array());
}

}  // namespace sorn::cli::commands::channels
