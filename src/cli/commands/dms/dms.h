// The `dms` command family: direct-message conversations kept by the relay (list, open, add a member,
// hide from one's own list).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/commands/family.h"

namespace sorn::cli::commands::dms {

struct ListArgs {
  std::optional<std::uint32_t> limit;
};
struct OpenArgs {
  std::vector<std::string> pubkeys;
};
struct AddMemberArgs {
  std::string channel;
  std::string pubkey;
};
struct HideArgs {
  std::string channel;
};

using DmsCmd = std::variant<ListArgs, OpenArgs, AddMemberArgs, HideArgs>;

const Family<DmsCmd>& family();

}  // namespace sorn::cli::commands::dms
