// NIP-34 issues (kind 1621).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sdk/builders/git_common.h"
#include "sdk/unsigned_event.h"

namespace sorn::sdk {

struct GitIssueMeta {
  std::vector<std::string> labels;      // one `t` tag each, unchanged
  std::vector<std::string> recipients;  // public keys to notify
};

SdkResult<UnsignedEvent> build_git_issue(const GitRepoCoord& repo, std::string_view subject,
                                         std::string_view body, const GitIssueMeta& meta);

// Shared by issues and pull requests: not empty, at most 256 bytes.
SdkResult<void> check_git_subject(std::string_view subject);

}  // namespace sorn::sdk
