// The `pack` command family: its parameter records and its declaration (pack_cmd.cpp). Its handlers
// (pack.h) run locally, before any key is read, and take no relay client.
#pragma once

#include <string>
#include <variant>

#include "cli/commands/family.h"

namespace sorn::cli::commands::pack {

struct ValidateArgs {
  std::string path;  // the pack folder, as typed
};
struct InspectArgs {
  std::string path;
};

using PackCmd = std::variant<ValidateArgs, InspectArgs>;

const Family<PackCmd>& family();

}  // namespace sorn::cli::commands::pack
