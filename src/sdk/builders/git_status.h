// NIP-34 status events (kinds 1630 to 1633).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/builders/git_common.h"
#include "sdk/unsigned_event.h"

namespace sorn::sdk {

// The event kind is 1630 plus the value.
enum class GitStatusKind : std::uint8_t { Open = 0, Merged = 1, Closed = 2, Draft = 3 };

// One applied patch of a merge: "<event id>[:<relay>[:<pubkey>]]" on the command line.
struct GitAppliedPatchRef {
  std::string event_id;
  std::optional<std::string> relay_url;  // may be present and empty
  std::optional<std::string> pubkey;     // meaningful only with a relay hint

  // Never fails; build_git_status validates the parts.
  static GitAppliedPatchRef parse(std::string_view text);
};

struct GitStatusMeta {
  std::string root_event;
  std::optional<std::string> accepted_revision_root;
  std::optional<GitRepoCoord> repo;
  std::optional<std::string> euc;
  std::vector<std::string> recipients;
  std::vector<GitAppliedPatchRef> applied_patches;
  std::optional<std::string> merge_commit;
  std::vector<std::string> applied_as_commits;
};

SdkResult<UnsignedEvent> build_git_status(GitStatusKind status, std::string_view content,
                                          const GitStatusMeta& meta);

}  // namespace sorn::sdk
