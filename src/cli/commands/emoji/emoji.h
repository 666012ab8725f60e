// The `emoji` command family: the user's own custom emoji set (one addressable kind 30030 event) and the
// workspace palette, the union of every member's set.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cli/commands/family.h"

namespace sorn::cli::commands::emoji {

enum class EmojiScope { Own, Workspace };

struct ListArgs {};
struct SetArgs {
  std::string shortcode;
  std::string url;
};
struct RmArgs {
  std::string shortcode;
};
struct ExportArgs {
  std::optional<std::string> file;
  EmojiScope scope = EmojiScope::Own;
};
struct ImportArgs {
  std::optional<std::string> file;
  bool replace = false;
  bool dry_run = false;
};

using EmojiCmd = std::variant<ListArgs, SetArgs, RmArgs, ExportArgs, ImportArgs>;

const Family<EmojiCmd>& family();

}  // namespace sorn::cli::commands::emoji
