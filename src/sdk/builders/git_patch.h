// NIP-34 patches (kind 1617).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/builders/git_common.h"
#include "sdk/unsigned_event.h"

namespace sorn::sdk {

// Carried unchanged into the `committer` tag.
struct GitCommitter {
  std::string name;
  std::string email;
  std::string timestamp;
  std::string tz_offset_minutes;
};

struct GitPatchMeta {
  std::optional<std::string> euc;  // earliest unique commit of the repository
  std::vector<std::string> recipients;
  std::optional<std::string> reply_to;  // previous patch of the series, or the series root for a revision
  bool root = false;                    // first patch of a new series
  bool root_revision = false;           // first patch of a new revision of a series
  std::optional<std::string> commit;
  std::optional<std::string> parent_commit;
  std::optional<std::string> commit_pgp_sig;
  std::optional<GitCommitter> committer;
};

inline constexpr std::size_t kMaxPatchBytes = 61440;

SdkResult<UnsignedEvent> build_git_patch(const GitRepoCoord& repo, std::string_view patch,
                                         const GitPatchMeta& meta);

}  // namespace sorn::sdk
