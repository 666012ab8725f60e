// The command line of `notes`: each action declared once, with its help, its options bound to its record
// and its handler. The mutual exclusions the help names are checked by the handlers.
#include "cli/actions.h"
#include "cli/commands/notes/internal.h"

namespace sorn::cli::commands::notes {

// Declares the four notes actions, set, get, ls and rm. Each binds its options to fields of its
// args record and names its cmd_ handler. The help states rules the parser does not check:
// --clear-tags against --tag is refused in cmd_set, and the --naddr, --name, --author and --latest
// combinations in validate_get_args. Changing one of these rules means changing both the help text
// and the handler.
const Family<NotesCmd>& family() {
  using args::Arg;
  // The table is a function-local static, built on the first call; C++ makes that initialization
  // thread-safe, and every call returns the same table. --content uses allow_hyphen_values so that
  // "-" reaches cmd_set as the value meaning stdin, instead of being read as an option. The tags
  // field is exposed as the repeatable --tag. name and content on set, and name on rm, are
  // required at parse time. ls binds author and limit with with_default, and the limit help shows
  // that default through the {default} placeholder.
  static const Family<NotesCmd> f{
      action<SetArgs>("set", cmd_set)
          .about("Create or update a note. Idempotent upsert keyed by `(me, --name)`")
          .long_about(
              "Create or update a note. Idempotent upsert keyed by `(me, --name)`.\n\n`published_at` is "
              "preserved on edits (only set on first create). `--title` is required on first create; on "
              "subsequent edits the existing title is carried forward when `--title` is omitted, and "
              "`--title \"\"` explicitly clears it.")
          .opt(&SetArgs::name, Arg::option("name")
                                   .help("Slug \xE2\x80\x94 becomes the `d` tag. `[a-z0-9._-]{1,80}`")
                                   .required())
          .opt(&SetArgs::title, Arg::option("title").help("Note title (NIP-23 `title` tag). Required on "
                                                          "first create; omit to carry; `\"\"` to clear"))
          .opt(&SetArgs::summary, Arg::option("summary").help(
                                      "Short summary (NIP-23 `summary` tag). Omit to carry; `\"\"` to clear"))
          .opt(&SetArgs::tags,
               Arg::option("tags").long_name("tag").help(
                   "Topic tag (NIP-23 `t` tag). May be repeated. Replaces (not merges) existing tags "
                   "on edit; omit to carry forward"))
          .opt(&SetArgs::clear_tags, Arg::flag("clear_tags")
                                         .help("Clear all `t` tags on update. Mutually exclusive with "
                                               "`--tag`. Without this and without "
                                               "`--tag`, existing tags are carried forward"))
          .opt(&SetArgs::content, Arg::option("content")
                                      .help("Markdown body. Use `-` to read from stdin")
                                      .required()
                                      .allow_hyphen_values())
          .opt(&SetArgs::allow_empty, Arg::flag("allow_empty")
                                          .help("Allow committing an empty body (refused by default to catch "
                                                "upstream pipeline failures)"))
          .after_help(
              "Examples:\n  echo '# Hello' | sorn notes set --name hello --title 'Hello' --content -\n  sorn "
              "notes set --name hello --tag onboarding --content - < draft.md"),
      action<GetArgs>("get", cmd_get)
          .about("Read a note by `--naddr` (exact) or `--name <slug>` (cross-author lookup)")
          .opt(&GetArgs::naddr,
               Arg::option("naddr").help("NIP-19 `naddr1\xE2\x80\xA6` or `30023:<pubkey>:<slug>` "
                                         "coordinate. Mutually exclusive with `--name`"))
          .opt(&GetArgs::name,
               Arg::option("name").help("Slug to look up across authors. Mutually exclusive with `--naddr`"))
          .opt(&GetArgs::author,
               Arg::option("author").help(
                   "Disambiguate `--name` to a specific author (hex pubkey, display name, or `me`)"))
          .opt(&GetArgs::latest,
               Arg::flag("latest").help(
                   "On an ambiguous `--name` (multiple authors), pick the most recently updated "
                   "note instead of erroring. Mutually exclusive with `--author` and `--naddr`"))
          .opt(&GetArgs::content_only,
               Arg::flag("content_only").help("Print only the markdown body, not the full event JSON"))
          .after_help("Examples:\n  sorn notes get --name hello\n  sorn notes get --name hello --author me "
                      "--content-only\n  sorn notes get --naddr naddr1..."),
      action<LsArgs>("ls", cmd_ls)
          .about("List notes. Defaults to your own")
          .opt(&LsArgs::author, Arg::option("author").help("Hex pubkey, display name, `me`, or `all`"),
               with_default)
          .opt(&LsArgs::tag, Arg::option("tag").help("Filter by NIP-23 `t` tag"))
          .opt(&LsArgs::limit, Arg::option("limit").help("Max results (default {default}, hard cap 200)"),
               with_default)
          .after_help("Examples:\n  sorn notes ls\n  sorn notes ls --author all --tag onboarding"),
      action<RmArgs>("rm", cmd_rm)
          .about("Delete one of your own notes via NIP-09 (kind:5)")
          .long_about("Delete one of your own notes via NIP-09 (kind:5).\n\nEmits an a-tag-only deletion "
                      "targeting the "
                      "addressable coordinate `30023:<pubkey>:<slug>` (no `e` tag \xE2\x80\x94 an `e` tag "
                      "would route "
                      "around the relay's coordinate soft-delete and leave the note alive). Read-before- "
                      "write gives a "
                      "clean NotFound when there's nothing to delete.")
          .opt(&RmArgs::name, Arg::option("name")
                                  .help("Slug of the note to delete. Only your own notes can be removed")
                                  .required())
          .after_help("Examples:\n  sorn notes rm --name hello"),
  };
  // Returned by reference, because the static outlives every caller.
  return f;
}

}  // namespace sorn::cli::commands::notes
