// The `agents` command family: owner-reviewed agent drafts sent to the owner's desktop application,
// identity archive and unarchive requests, and the relay's archive snapshot.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cli/commands/family.h"

namespace sorn::cli::commands::agents {

enum class RespondToArg { OwnerOnly, Anyone };
const char* to_wire(RespondToArg r);

struct DraftCreateArgs {
  std::string channel;
  std::string display_name;
  std::string system_prompt;
};

struct DraftUpdateArgs {
  std::string channel;
  std::string agent_name;
  std::optional<std::string> display_name;
  std::optional<std::string> system_prompt;
  std::optional<std::string> runtime;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<RespondToArg> respond_to;
};

struct ArchiveArgs {
  std::string target_pubkey;
  std::optional<std::string> reason;
  std::optional<std::string> replaced_by;
  std::string content;
  bool admin = false;
};

struct UnarchiveArgs {
  std::string target_pubkey;
  std::optional<std::string> reason;
  std::string content;
  bool admin = false;
};

struct ArchivedArgs {};

using AgentsCmd = std::variant<DraftCreateArgs, DraftUpdateArgs, ArchiveArgs, UnarchiveArgs, ArchivedArgs>;

const Family<AgentsCmd>& family();

}  // namespace sorn::cli::commands::agents
