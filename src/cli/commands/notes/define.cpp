// The command line of `notes`: subcommands, options, help texts and examples, and the conversion of the
// parse result into NotesCmd. The mutual exclusions the help names are checked by the handlers.
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/notes/notes.h"

namespace sorn::cli::commands::notes {

namespace {

using args::Arg;
using args::Command;

CliResult<std::string> required(const args::Matches& m, std::string_view id) {
  if (const auto* v = m.value(id)) return *v;
  return unexpected(CliError::usage("the following required argument was not provided: " + std::string(id)));
}

}  // namespace

void define(args::Command& cmd) {
  cmd.subcommand(
      Command("set")
          .about("Create or update a note. Idempotent upsert keyed by `(me, --name)`")
          .long_about(
              "Create or update a note. Idempotent upsert keyed by `(me, --name)`.\n\n`published_at` is "
              "preserved on edits (only set on first create). `--title` is required on first create; on "
              "subsequent edits the existing title is carried forward when `--title` is omitted, and "
              "`--title \"\"` explicitly clears it.")
          .arg(Arg::option("name")
                   .value_name("NAME")
                   .help("Slug \xE2\x80\x94 becomes the `d` tag. `[a-z0-9._-]{1,80}`")
                   .required())
          .arg(Arg::option("title").value_name("TITLE").help(
              "Note title (NIP-23 `title` tag). Required on first create; omit to carry; `\"\"` to clear"))
          .arg(Arg::option("summary").value_name("SUMMARY").help(
              "Short summary (NIP-23 `summary` tag). Omit to carry; `\"\"` to clear"))
          .arg(Arg::option("tags").long_name("tag").value_name("TAGS").repeatable().help(
              "Topic tag (NIP-23 `t` tag). May be repeated. Replaces (not merges) existing tags on "
              "edit; omit to carry forward"))
          .arg(Arg::flag("clear_tags")
                   .help("Clear all `t` tags on update. Mutually exclusive with `--tag`. Without this and "
                         "without "
                         "`--tag`, existing tags are carried forward"))
          .arg(Arg::option("content")
                   .value_name("CONTENT")
                   .help("Markdown body. Use `-` to read from stdin")
                   .required()
                   .allow_hyphen_values())
          .arg(Arg::flag("allow_empty")
                   .help("Allow committing an empty body (refused by default to catch upstream pipeline "
                         "failures)"))
          .after_help(
              "Examples:\n  echo '# Hello' | sorn notes set --name hello --title 'Hello' --content -\n  sorn "
              "notes set --name hello --tag onboarding --content - < draft.md"));
  cmd.subcommand(
      Command("get")
          .about("Read a note by `--naddr` (exact) or `--name <slug>` (cross-author lookup)")
          .arg(Arg::option("naddr").value_name("NADDR").help(
              "NIP-19 `naddr1\xE2\x80\xA6` or `30023:<pubkey>:<slug>` coordinate. Mutually exclusive with "
              "`--name`"))
          .arg(Arg::option("name").value_name("NAME").help(
              "Slug to look up across authors. Mutually exclusive with `--naddr`"))
          .arg(Arg::option("author").value_name("AUTHOR").help(
              "Disambiguate `--name` to a specific author (hex pubkey, display name, or `me`)"))
          .arg(Arg::flag("latest").help(
              "On an ambiguous `--name` (multiple authors), pick the most recently updated note instead of "
              "erroring. Mutually exclusive with `--author` and `--naddr`"))
          .arg(Arg::flag("content_only").help("Print only the markdown body, not the full event JSON"))
          .after_help("Examples:\n  sorn notes get --name hello\n  sorn notes get --name hello --author me "
                      "--content-only\n  sorn notes get --naddr naddr1..."));
  cmd.subcommand(
      Command("ls")
          .about("List notes. Defaults to your own")
          .arg(Arg::option("author").value_name("AUTHOR").default_value("me").help(
              "Hex pubkey, display name, `me`, or `all`"))
          .arg(Arg::option("tag").value_name("TAG").help("Filter by NIP-23 `t` tag"))
          .arg(Arg::option("limit")
                   .value_name("LIMIT")
                   .type(args::ValueType::U32)
                   .help("Max results (default 50, hard cap 200)"))
          .after_help("Examples:\n  sorn notes ls\n  sorn notes ls --author all --tag onboarding"));
  cmd.subcommand(
      Command("rm")
          .about("Delete one of your own notes via NIP-09 (kind:5)")
          .long_about(
              "Delete one of your own notes via NIP-09 (kind:5).\n\nEmits an a-tag-only deletion targeting "
              "the addressable coordinate `30023:<pubkey>:<slug>` (no `e` tag \xE2\x80\x94 an `e` tag would "
              "route around the relay's coordinate soft-delete and leave the note alive). Read-before- "
              "write gives a clean NotFound when there's nothing to delete.")
          .arg(Arg::option("name")
                   .value_name("NAME")
                   .help("Slug of the note to delete. Only your own notes can be removed")
                   .required())
          .after_help("Examples:\n  sorn notes rm --name hello"));
}

CliResult<NotesCmd> from_matches(const args::Matches& root) {
  const std::string& name = root.subcommand_name();
  if (name.empty() || !root.subcommand())
    return unexpected(CliError::usage("a subcommand is required but one was not provided"));
  const args::Matches& m = *root.subcommand();
  if (name == "set") {
    SetArgs a;
    a.name = SORN_TRY(required(m, "name"));
    a.title = m.get("title");
    a.summary = m.get("summary");
    a.tags = m.values("tags");
    a.clear_tags = m.flag("clear_tags");
    a.content = SORN_TRY(required(m, "content"));
    a.allow_empty = m.flag("allow_empty");
    return NotesCmd(std::move(a));
  }
  if (name == "get") {
    GetArgs a;
    a.naddr = m.get("naddr");
    a.name = m.get("name");
    a.author = m.get("author");
    a.latest = m.flag("latest");
    a.content_only = m.flag("content_only");
    return NotesCmd(std::move(a));
  }
  if (name == "ls") {
    LsArgs a;
    a.author = m.get("author").value_or("me");
    a.tag = m.get("tag");
    a.limit = m.get_u32("limit");
    return NotesCmd(std::move(a));
  }
  if (name == "rm") return NotesCmd(RmArgs{SORN_TRY(required(m, "name"))});
  return unexpected(CliError::usage("the subcommand '" + name + "' wasn't recognized"));
}

}  // namespace sorn::cli::commands::notes
