// Where a git change came from, and how a write reply tells a concurrent change from success.
#pragma once

#include <string>
#include <string_view>

#include "cli/error.h"
#include "sdk/unsigned_event.h"

namespace sorn::client {
struct SubmitReply;
}  // namespace sorn::client

namespace sorn::cli::commands {

// Appends ["h", <channel UUID>] when SORN_GIT_ORIGIN_CHANNEL_ID is set (it wins), else
// ["sorn-origin-agent", <name>] when SORN_GIT_ORIGIN_AGENT_NAME is set; values trimmed of white space.
// The channel id goes out hyphenated in lower case, like every id the relay stores.
CliResult<sdk::UnsignedEvent> with_git_provenance(sdk::UnsignedEvent ev);
// The same over an explicit environment look-up (tests).
CliResult<sdk::UnsignedEvent> with_git_provenance(sdk::UnsignedEvent ev,
                                                  const char* (*getenv_fn)(const char*));

// Reads the relay's reply to a write with accepted_reply (a reply that is no JSON is
// "relay response is not JSON: ..."): an accepted "duplicate" becomes a conflict carrying conflict_text,
// unless our own event explains it (an earlier attempt, or the relay holding it); accepted otherwise
// gives the normalised reply; refused is "relay rejected event: ...".
CliResult<std::string> parse_write_response(client::SubmitReply& reply, std::string_view conflict_text);

}  // namespace sorn::cli::commands
