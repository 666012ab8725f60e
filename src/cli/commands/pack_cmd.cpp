#include "cli/commands/pack_cmd.h"

#include "cli/args.h"

namespace sorn::cli::commands::pack {

void define(args::Command& cmd) {
  cmd.subcommand(args::Command("validate")
                     .about("Validate a persona pack directory")
                     .arg(args::Arg::positional("path").help("Path to the pack directory").required()));
  cmd.subcommand(args::Command("inspect")
                     .about("Inspect a persona pack — show metadata and effective config")
                     .arg(args::Arg::positional("path").help("Path to the pack directory").required()));
}

CliResult<PackCmd> from_matches(const args::Matches& m) {
  const auto& name = m.subcommand_name();
  if (name.empty()) return unexpected(CliError::usage("a subcommand is required but one was not provided"));
  PackCmd out;
  if (name == "validate") {
    out.action = PackCmd::Action::Validate;
  } else if (name == "inspect") {
    out.action = PackCmd::Action::Inspect;
  } else {
    return unexpected(CliError::usage("the subcommand '" + name + "' wasn't recognized"));
  }
  const auto* path = m.subcommand()->value("path");
  if (!path) return unexpected(CliError::usage("the following required argument was not provided: path"));
  out.path = *path;
  return out;
}

}  // namespace sorn::cli::commands::pack
