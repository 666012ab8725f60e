// The `reactions` command family: emoji reactions (NIP-25, custom emoji per NIP-30) on a message, taken
// back by a NIP-09 deletion, and listed grouped by emoji.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cli/commands/family.h"

namespace sorn::cli::commands::reactions {

struct AddArgs {
  std::string event;
  std::string emoji;
  std::optional<std::string> emoji_url;
};
struct RemoveArgs {
  std::string event;
  std::string emoji;
};
struct GetArgs {
  std::string event;
};

using ReactionsCmd = std::variant<AddArgs, RemoveArgs, GetArgs>;

const Family<ReactionsCmd>& family();

}  // namespace sorn::cli::commands::reactions
