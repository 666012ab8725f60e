// The command line of `emoji` and the conversion of the parse result into EmojiCmd.
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/emoji/emoji.h"

namespace sorn::cli::commands::emoji {

namespace {

using args::Arg;
using args::Command;

Arg shortcode_arg() {
  return Arg::option("shortcode")
      .value_name("SHORTCODE")
      .help("Emoji shortcode, without surrounding colons")
      .required();
}

CliResult<std::string> required(const args::Matches& m, std::string_view id) {
  if (const auto* v = m.value(id)) return *v;
  return unexpected(CliError::usage("the following required argument was not provided: " + std::string(id)));
}

}  // namespace

void define(args::Command& cmd) {
  cmd.subcommand(
      Command("list").about("List the workspace custom emoji palette (union of every member's set)"));
  cmd.subcommand(Command("set")
                     .about("Add or update a custom emoji in your own set")
                     .arg(shortcode_arg())
                     .arg(Arg::option("url").value_name("URL").help("Image URL for the emoji").required()));
  cmd.subcommand(Command("rm").about("Remove a custom emoji from your own set").arg(shortcode_arg()));
  cmd.subcommand(
      Command("export")
          .about("Export custom emojis to stdout or a file")
          .arg(Arg::option("file").value_name("FILE").help("Write JSON to this file path instead of stdout"))
          .arg(Arg::option("scope")
                   .value_name("SCOPE")
                   .possible_values({{"own", ""}, {"workspace", ""}})
                   .default_value("own")
                   .help("Export your own set (default) or the full workspace palette")));
  cmd.subcommand(
      Command("import")
          .about("Import custom emojis from stdin or a file into your own set")
          .arg(Arg::option("file").value_name("FILE").help("Read JSON from this file path instead of stdin"))
          .arg(Arg::flag("replace").help("Replace your entire set instead of merging"))
          .arg(Arg::flag("dry_run").help("Print what would be published without writing")));
}

CliResult<EmojiCmd> from_matches(const args::Matches& root) {
  const std::string& name = root.subcommand_name();
  if (name.empty() || !root.subcommand())
    return unexpected(CliError::usage("a subcommand is required but one was not provided"));
  const args::Matches& m = *root.subcommand();
  if (name == "list") return EmojiCmd(ListArgs{});
  if (name == "set") {
    SetArgs a;
    a.shortcode = SORN_TRY(required(m, "shortcode"));
    a.url = SORN_TRY(required(m, "url"));
    return EmojiCmd(std::move(a));
  }
  if (name == "rm") return EmojiCmd(RmArgs{SORN_TRY(required(m, "shortcode"))});
  if (name == "export") {
    ExportArgs a;
    a.file = m.get("file");
    const auto scope = m.get("scope");
    a.scope = scope && *scope == "workspace" ? EmojiScope::Workspace : EmojiScope::Own;
    return EmojiCmd(std::move(a));
  }
  if (name == "import") {
    ImportArgs a;
    a.file = m.get("file");
    a.replace = m.flag("replace");
    a.dry_run = m.flag("dry_run");
    return EmojiCmd(std::move(a));
  }
  return unexpected(CliError::usage("the subcommand '" + name + "' wasn't recognized"));
}

}  // namespace sorn::cli::commands::emoji
