// The `huddle` command family: a channel's recent Huddle lifecycle events, and control requests that
// invite an agent into a Huddle or ask one to leave it.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cli/commands/family.h"

namespace sorn::cli::commands::huddle {

struct StatusArgs {
  std::string channel;
};
struct InviteArgs {
  std::string channel;
  std::string room;
  std::string agent;
};
struct LeaveArgs {
  std::string channel;
  std::string room;
  std::optional<std::string> agent;
};

using HuddleCmd = std::variant<StatusArgs, InviteArgs, LeaveArgs>;

const Family<HuddleCmd>& family();

}  // namespace sorn::cli::commands::huddle
