// The command line of `pack`: each action declared once, with its help, its argument bound to its record
// and its handler.
#include "cli/commands/pack_cmd.h"

#include "cli/actions.h"
#include "cli/commands/pack.h"

namespace sorn::cli::commands::pack {

const Family<PackCmd>& family() {
  using args::Arg;
  static const Family<PackCmd> f{
      action<ValidateArgs>("validate", [](const ValidateArgs& a) { return cmd_validate(a.path); })
          .about("Validate a persona pack directory")
          .opt(&ValidateArgs::path, Arg::positional("path").help("Path to the pack directory").required()),
      action<InspectArgs>("inspect", [](const InspectArgs& a) { return cmd_inspect(a.path); })
          .about("Inspect a persona pack — show metadata and effective config")
          .opt(&InspectArgs::path, Arg::positional("path").help("Path to the pack directory").required()),
  };
  return f;
}

}  // namespace sorn::cli::commands::pack
