// The command line of `projects`: each action declared once, with its help, its options bound to its
// record and its handler.
#include "cli/actions.h"
#include "cli/commands/projects/internal.h"

namespace sorn::cli::commands::projects {

namespace {

using args::Arg;

// One table serves two purposes: it parses --visibility, and through to_wire it yields the value
// written to the "sorn-visibility" tag. The words on the command line and on the wire are
// therefore the same.
constexpr Word<ProjectVisibility> kVisibilities[] = {
    {"listed", ProjectVisibility::Listed, "Project appears in public listings (default)"},
    {"unlisted", ProjectVisibility::Unlisted, "Project is hidden from public listings"}};

// The project slug is a required positional argument in every action that takes one.
Arg slug(const char* help) { return Arg::positional("slug").help(help).required(); }
// Required, and bound in each use to a vector of strings, so at least one --repo must be given.
Arg repos(const char* help) { return Arg::option("repo").required().help(help); }
// Optional. When absent, fetch_project and cmd_list fall back to the caller's own public key.
Arg owner() {
  return Arg::option("owner").help("Owner pubkey (64-char hex). Defaults to the current identity");
}

}  // namespace

// Maps the enum back to its word through the same table used for parsing.
const char* to_wire(ProjectVisibility v) { return word_of(kVisibilities, v); }

// The family is built once, on the first call, as a function-local static, and returned by
// reference afterwards. Each action binds its options to fields of its own argument record and
// names the handler that receives that record.
const Family<ProjectsCmd>& family() {
  // The help strings for name and description are split right after the hex escape. This stops the
  // digits that follow from being read as part of that escape.
  static const Family<ProjectsCmd> f{
      action<CreateArgs>("create", cmd_create)
          .about("Create a new multi-repo project (NIP-MP kind:30621)")
          .long_about(
              "Create a new multi-repo project (NIP-MP kind:30621)\n\nRequires at least one --repo. Fails "
              "with Conflict if the project already exists.")
          .opt(&CreateArgs::slug, slug("Project identifier (slug), up to 1024 bytes"))
          .opt(&CreateArgs::repo,
               repos("Member repository coordinate: bare Sorn repo id (e.g. `sorn`) or full "
                     "`30617:<owner-hex>:<repo-d>` for cross-owner or colon-bearing repo ids. At least one "
                     "--repo "
                     "is required"))
          .opt(&CreateArgs::name, Arg::option("name").help("Display name (\xE2\x89\xA4"
                                                           "256 bytes)"))
          .opt(&CreateArgs::description, Arg::option("description")
                                             .help("Description (\xE2\x89\xA4"
                                                   "2048 bytes)"))
          .opt(&CreateArgs::channel, Arg::option("channel").help("Associated Sorn channel UUID"))
          .opt(&CreateArgs::visibility,
               Arg::option("visibility").help("Visibility: `listed` (default) or `unlisted`"), kVisibilities),
      action<GetArgs>("get", cmd_get)
          .about("Get a project by slug")
          .opt(&GetArgs::slug, slug("Project slug"))
          .opt(&GetArgs::owner, owner()),
      action<ListArgs>("list", cmd_list)
          .about("List projects")
          .opt(&ListArgs::owner, owner())
          .opt(&ListArgs::limit, Arg::option("limit").help("Maximum number of results")),
      action<AddRepoArgs>("add-repo", cmd_add_repo)
          .about("Add one or more member repositories to a project")
          .opt(&AddRepoArgs::slug, slug("Project slug"))
          .opt(&AddRepoArgs::repo,
               repos("Member repository coordinate (bare id or full `30617:<owner-hex>:<repo-d>`)")),
      action<RemoveRepoArgs>("remove-repo", cmd_remove_repo)
          .about("Remove one or more member repositories from a project")
          .opt(&RemoveRepoArgs::slug, slug("Project slug"))
          .opt(
              &RemoveRepoArgs::repo,
              repos("Member repository coordinate to remove (bare id or full `30617:<owner-hex>:<repo-d>`)")),
      action<UpdateArgs>("update", cmd_update)
          .about("Update project metadata (at least one setter or clearer required)")
          .opt(&UpdateArgs::slug, slug("Project slug"))
          .opt(&UpdateArgs::name,
               Arg::option("name").help("Set the display name").conflicts_with({"clear_name"}))
          .opt(&UpdateArgs::clear_name, Arg::flag("clear_name").help("Remove the display name"))
          .opt(&UpdateArgs::description,
               Arg::option("description").help("Set the description").conflicts_with({"clear_description"}))
          .opt(&UpdateArgs::clear_description, Arg::flag("clear_description").help("Remove the description"))
          .opt(&UpdateArgs::channel, Arg::option("channel")
                                         .help("Set the associated Sorn channel UUID")
                                         .conflicts_with({"clear_channel"}))
          .opt(&UpdateArgs::clear_channel, Arg::flag("clear_channel").help("Remove the associated channel"))
          .opt(&UpdateArgs::visibility,
               Arg::option("visibility")
                   .help("Set visibility: `listed` or `unlisted`")
                   .conflicts_with({"clear_visibility"}),
               kVisibilities)
          .opt(
              &UpdateArgs::clear_visibility,
              Arg::flag("clear_visibility").help("Remove the visibility tag (absence defaults to `listed`)")),
      action<DeleteArgs>("delete", cmd_delete)
          .about("Delete a project (head-based tombstone; verified after submit)")
          .opt(&DeleteArgs::slug, slug("Project slug")),
  };
  return f;
}

}  // namespace sorn::cli::commands::projects
