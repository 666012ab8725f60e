// Metadata of a code-diff message (kind 40008).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace sorn::sdk {

struct DiffMeta {
  std::string repo_url;    // the repository's web address, http:// or https://
  std::string commit_sha;  // 7 or more hex digits
  std::optional<std::string> file;
  std::optional<std::string> parent_commit;                   // for three-way context
  std::optional<std::pair<std::string, std::string>> branch;  // source, target
  std::optional<std::string> language;
  std::optional<std::string> description;
  std::optional<std::string> alt;
  std::optional<std::uint32_t> pr_number;
  bool truncated = false;  // the caller shortened the diff
};

}  // namespace sorn::sdk
