// The command line of `reactions` and the conversion of the parse result into ReactionsCmd.
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/reactions/reactions.h"

namespace sorn::cli::commands::reactions {

namespace {

using args::Arg;
using args::Command;

Arg event_arg() { return Arg::option("event").value_name("EVENT").help("Event ID (64-char hex)").required(); }

CliResult<std::string> required(const args::Matches& m, std::string_view id) {
  if (const auto* v = m.value(id)) return *v;
  return unexpected(CliError::usage("the following required argument was not provided: " + std::string(id)));
}

}  // namespace

void define(args::Command& cmd) {
  cmd.subcommand(
      Command("add")
          .about("Add an emoji reaction to a message")
          .arg(event_arg())
          .arg(Arg::option("emoji")
                   .value_name("EMOJI")
                   .help("Emoji character (e.g. \xF0\x9F\x91\x8D) or custom emoji shortcode")
                   .required())
          .arg(Arg::option("emoji_url")
                   .value_name("EMOJI_URL")
                   .help("Image URL for a custom emoji reaction; when set, content becomes `:shortcode:`")));
  cmd.subcommand(
      Command("remove")
          .about("Remove an emoji reaction from a message")
          .arg(event_arg())
          .arg(Arg::option("emoji").value_name("EMOJI").help("Emoji character to remove").required()));
  cmd.subcommand(Command("get").about("List reactions on a message").arg(event_arg()));
}

CliResult<ReactionsCmd> from_matches(const args::Matches& root) {
  const std::string& name = root.subcommand_name();
  if (name.empty() || !root.subcommand())
    return unexpected(CliError::usage("a subcommand is required but one was not provided"));
  const args::Matches& m = *root.subcommand();
  if (name == "add") {
    AddArgs a;
    a.event = SORN_TRY(required(m, "event"));
    a.emoji = SORN_TRY(required(m, "emoji"));
    a.emoji_url = m.get("emoji_url");
    return ReactionsCmd(std::move(a));
  }
  if (name == "remove") {
    RemoveArgs a;
    a.event = SORN_TRY(required(m, "event"));
    a.emoji = SORN_TRY(required(m, "emoji"));
    return ReactionsCmd(std::move(a));
  }
  if (name == "get") return ReactionsCmd(GetArgs{SORN_TRY(required(m, "event"))});
  return unexpected(CliError::usage("the subcommand '" + name + "' wasn't recognized"));
}

}  // namespace sorn::cli::commands::reactions
