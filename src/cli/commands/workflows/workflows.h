// The `workflows` command family: YAML definitions kept on the relay (carried unparsed), triggers, run
// records and step approvals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cli/commands/family.h"

namespace sorn::cli::commands::workflows {

struct ListArgs {
  std::string channel;
};
struct GetArgs {
  std::string workflow;
};
struct CreateArgs {
  std::string channel;
  std::string yaml;
};
struct UpdateArgs {
  std::string channel;
  std::string workflow;
  std::string yaml;
};
struct DeleteArgs {
  std::string workflow;
};
struct TriggerArgs {
  std::string workflow;
  std::optional<std::string> inputs;
};
struct RunsArgs {
  std::string workflow;
  std::uint32_t limit = 20;
};
struct ApproveArgs {
  std::string token;
  bool approved = true;
  std::optional<std::string> note;
};

using WorkflowsCmd =
    std::variant<ListArgs, GetArgs, CreateArgs, UpdateArgs, DeleteArgs, TriggerArgs, RunsArgs, ApproveArgs>;

const Family<WorkflowsCmd>& family();

}  // namespace sorn::cli::commands::workflows
