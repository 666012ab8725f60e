// The command line of `emoji`: each action declared once, with its help, its options bound to its record
// and its handler.
#include "cli/actions.h"
#include "cli/commands/emoji/internal.h"

namespace sorn::cli::commands::emoji {

namespace {

using args::Arg;

// The words --scope accepts on export, mapped to EmojiScope; with with_default the option may be
// left out, keeping ExportArgs' default of Own.
constexpr Word<EmojiScope> kScopes[] = {{"own", EmojiScope::Own}, {"workspace", EmojiScope::Workspace}};

// Shared by set and rm so both declare the same required shortcode option.
Arg shortcode_arg() {
  return Arg::option("shortcode").help("Emoji shortcode, without surrounding colons").required();
}

}  // namespace

// A function-local static, so the table is built once on the first call and the same object is
// returned after that; the list lambda only adapts cmd_list, which takes no arguments, to the
// handler shape.
const Family<EmojiCmd>& family() {
  static const Family<EmojiCmd> f{
      action<ListArgs>("list",
                       [](const client::SornClient& client, const ListArgs&) { return cmd_list(client); })
          .about("List the workspace custom emoji palette (union of every member's set)"),
      action<SetArgs>("set", cmd_set)
          .about("Add or update a custom emoji in your own set")
          .opt(&SetArgs::shortcode, shortcode_arg())
          .opt(&SetArgs::url, Arg::option("url").help("Image URL for the emoji").required()),
      action<RmArgs>("rm", cmd_rm)
          .about("Remove a custom emoji from your own set")
          .opt(&RmArgs::shortcode, shortcode_arg()),
      action<ExportArgs>("export", cmd_export)
          .about("Export custom emojis to stdout or a file")
          .opt(&ExportArgs::file, Arg::option("file").help("Write JSON to this file path instead of stdout"))
          .opt(&ExportArgs::scope,
               Arg::option("scope").help("Export your own set (default) or the full workspace palette"),
               kScopes, with_default),
      action<ImportArgs>("import", cmd_import)
          .about("Import custom emojis from stdin or a file into your own set")
          .opt(&ImportArgs::file, Arg::option("file").help("Read JSON from this file path instead of stdin"))
          .opt(&ImportArgs::replace, Arg::flag("replace").help("Replace your entire set instead of merging"))
          .opt(&ImportArgs::dry_run,
               Arg::flag("dry_run").help("Print what would be published without writing")),
  };
  return f;
}

}  // namespace sorn::cli::commands::emoji
