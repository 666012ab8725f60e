// The `feed` command family: the user's activity feed as the relay computes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cli/commands/family.h"

namespace sorn::cli::commands::feed {

struct GetArgs {
  std::optional<std::uint64_t> since;
  std::optional<std::uint32_t> limit;
  std::optional<std::string> types;
};

using FeedCmd = std::variant<GetArgs>;

const Family<FeedCmd>& family();

}  // namespace sorn::cli::commands::feed
