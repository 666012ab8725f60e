// The root command line of `sorn`: the parsed value `Cli`, and the definition of the root command with
// its four options and the 23 subcommands of families.h.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

#include "cli/error.h"
#include "cli/families.h"
#include "cli/output_format.h"

namespace sorn::cli {

namespace args {
struct ParseError;
struct ParseOptions;
}  // namespace args

struct Cli {
  std::string relay;
  std::optional<std::string> private_key;  // secret: wiped by wipe_secrets
  std::optional<std::string> auth_tag;     // kept out of every output as well
  OutputFormat format = OutputFormat::Json;
  Cmd cmd;

  // Overwrites the secret texts before they are released.
  void wipe_secrets();
};

inline constexpr const char* kDefaultRelayUrl = "http://localhost:3000";

// The long help's description of the root command.
std::string root_long_about();

// The root command's definition; the families' own definitions are added when a run enters them.
args::Command root_command();

// What parsing the command line ends in: a `Cli`, a help text to print (exit 0), or an error
// message to report as a usage error (exit 1).
struct ParseOutcome {
  enum class Kind { Run, Help, Error };
  Kind kind = Kind::Error;
  std::optional<Cli> cli;
  std::string text;  // the help (Help) or the parser's message (Error)
};

// args: the process arguments, the program name first.
ParseOutcome parse_command_line(std::span<const std::string> args, const args::ParseOptions& opts);

}  // namespace sorn::cli
