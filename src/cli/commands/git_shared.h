// What the git families (issues, patches, pull requests) share: the status words and the one status
// procedure, bounded reading of bodies and patches, and recipients in canonical form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "sdk/builders/git_status.h"
#include "sdk/unsigned_event.h"
#include "util/json.h"

namespace sorn::client {
class SornClient;
}  // namespace sorn::client

namespace sorn::cli::commands::git {

inline constexpr std::size_t kMaxBodyBytes = 65536;
inline constexpr std::size_t kMaxPatchBytes = 61440;

// "open" 0, "merged"/"resolved" 1, "closed" 2, "draft" 3; else usage error
// "invalid status '<word>' — expected one of: open, merged, resolved, closed, draft".
CliResult<sdk::GitStatusKind> parse_status(std::string_view word);

// The text itself, or standard input for "-", read with at most limit + 1 bytes kept; longer input is the
// other error "content exceeds maximum size of <limit> bytes (got <size>)".
CliResult<std::string> read_text_bounded(std::string_view value, std::size_t limit);
// The same for a file name (or "-"): only regular files and pipes are read.
CliResult<std::string> read_file_bounded(std::string_view path, std::size_t limit);
// --body (text or "-") or --body-file (path or "-"), at most 65,536 bytes; neither gives "".
CliResult<std::string> read_optional_body(const std::optional<std::string>& body,
                                          const std::optional<std::string>& body_file);

// Appends each key of `more` in lower case unless the list already holds it (compared in lower case);
// each must be 64 hex digits ("must be a 64-character hex string: <as typed>").
CliResult<void> add_recipients(std::vector<std::string>& list, const std::vector<std::string>& more);

// A filter for the events of one repository: {"#a": ["30617:<owner lower>:<id>"], "kinds": [kind]}.
CliResult<json::Value> repo_events_filter(std::uint16_t kind, std::string_view owner,
                                          std::string_view repo_id);

// `get`: prints the relay's reply to {"ids": [id], "kinds": [kind]} as received (id checked, lower-cased).
CliResult<void> print_event_by_id(const client::SornClient& client, std::uint16_t kind, std::string_view id);
// `list`: prints the relay's reply for one repository's events of kind as received, narrowed by author
// (lower-cased), label ("#t") and limit when given.
CliResult<void> print_repo_events(const client::SornClient& client, std::uint16_t kind,
                                  std::string_view owner, std::string_view repo_id,
                                  const std::optional<std::string>& author,
                                  const std::optional<std::string>& label,
                                  std::optional<std::uint32_t> limit);

// The record of `get` in the three families, and of `list` in issues and pull requests.
struct GetArgs {
  std::string event;
};
struct ListArgs {
  std::string repo_owner;
  std::string repo_id;
  std::optional<std::string> author;
  std::optional<std::string> label;
  std::optional<std::uint32_t> limit;
};

// The status command's options that every git family shares.
struct StatusOptions {
  std::string root;  // the issue, patch or pull request
  std::string status;
  std::optional<std::string> repo_owner;
  std::optional<std::string> repo_id;
  std::optional<std::string> euc;
  std::vector<std::string> to;
  // Patches only (pull requests pass only merge_commit).
  std::optional<std::string> revision;
  std::vector<std::string> q;
  std::optional<std::string> merge_commit;
  std::vector<std::string> applied_as_commit;
};

// The status event (kind 1630 + status) as the procedure builds it, before provenance; read_content is
// called after the root and the status word are checked, before the repository pair.
CliResult<sdk::UnsignedEvent> build_status_event(const StatusOptions& o,
                                                 const std::function<CliResult<std::string>()>& read_content);
// Builds, adds the provenance tag, signs, submits (a refusal exits 4) and prints the reply as received.
CliResult<void> run_status(const client::SornClient& client, const StatusOptions& o,
                           const std::function<CliResult<std::string>()>& read_content);

// Provenance tag, signature, submission (a refusal exits 4); the reply printed as received.
CliResult<void> publish_and_print(const client::SornClient& client, sdk::UnsignedEvent ev);

}  // namespace sorn::cli::commands::git
