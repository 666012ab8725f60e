// The command line of `projects` and the conversion of the parse result into ProjectsCmd.
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/projects/projects.h"

namespace sorn::cli::commands::projects {

const char* to_wire(ProjectVisibility v) { return v == ProjectVisibility::Listed ? "listed" : "unlisted"; }

namespace {

using args::Arg;
using args::Command;

Arg slug(const char* help) { return Arg::positional("slug").value_name("SLUG").help(help).required(); }
Arg repos(const char* help) { return Arg::option("repo").repeatable().required().help(help); }
Arg owner() {
  return Arg::option("owner").help("Owner pubkey (64-char hex). Defaults to the current identity");
}
Arg visibility(const char* help) {
  return Arg::option("visibility")
      .possible_values({{"listed", "Project appears in public listings (default)"},
                        {"unlisted", "Project is hidden from public listings"}})
      .help(help);
}

std::optional<ProjectVisibility> visibility_of(const args::Matches& m) {
  auto v = m.get("visibility");
  if (!v) return std::nullopt;
  return *v == "unlisted" ? ProjectVisibility::Unlisted : ProjectVisibility::Listed;
}

std::string value_of(const args::Matches& m, std::string_view id) { return m.get(id).value_or(""); }

}  // namespace

void define(args::Command& cmd) {
  cmd.subcommand(
      Command("create")
          .about("Create a new multi-repo project (NIP-MP kind:30621)")
          .long_about("Create a new multi-repo project (NIP-MP kind:30621)\n\nRequires at least one --repo. "
                      "Fails with "
                      "Conflict if the project already exists.")
          .arg(slug("Project identifier (slug), up to 1024 bytes"))
          .arg(repos(
              "Member repository coordinate: bare Sorn repo id (e.g. `sorn`) or full "
              "`30617:<owner-hex>:<repo-d>` for cross-owner or colon-bearing repo ids. At least one --repo "
              "is required"))
          .arg(Arg::option("name").help("Display name (\xE2\x89\xA4"
                                        "256 bytes)"))
          .arg(Arg::option("description")
                   .help("Description (\xE2\x89\xA4"
                         "2048 bytes)"))
          .arg(Arg::option("channel").help("Associated Sorn channel UUID"))
          .arg(visibility("Visibility: `listed` (default) or `unlisted`")));
  cmd.subcommand(Command("get").about("Get a project by slug").arg(slug("Project slug")).arg(owner()));
  cmd.subcommand(Command("list")
                     .about("List projects")
                     .arg(owner())
                     .arg(Arg::option("limit").type(args::ValueType::U32).help("Maximum number of results")));
  cmd.subcommand(
      Command("add-repo")
          .about("Add one or more member repositories to a project")
          .arg(slug("Project slug"))
          .arg(repos("Member repository coordinate (bare id or full `30617:<owner-hex>:<repo-d>`)")));
  cmd.subcommand(
      Command("remove-repo")
          .about("Remove one or more member repositories from a project")
          .arg(slug("Project slug"))
          .arg(repos(
              "Member repository coordinate to remove (bare id or full `30617:<owner-hex>:<repo-d>`)")));
  cmd.subcommand(
      Command("update")
          .about("Update project metadata (at least one setter or clearer required)")
          .arg(slug("Project slug"))
          .arg(Arg::option("name").help("Set the display name").conflicts_with({"clear_name"}))
          .arg(Arg::flag("clear_name").help("Remove the display name"))
          .arg(Arg::option("description").help("Set the description").conflicts_with({"clear_description"}))
          .arg(Arg::flag("clear_description").help("Remove the description"))
          .arg(Arg::option("channel")
                   .help("Set the associated Sorn channel UUID")
                   .conflicts_with({"clear_channel"}))
          .arg(Arg::flag("clear_channel").help("Remove the associated channel"))
          .arg(visibility("Set visibility: `listed` or `unlisted`").conflicts_with({"clear_visibility"}))
          .arg(Arg::flag("clear_visibility")
                   .help("Remove the visibility tag (absence defaults to `listed`)")));
  cmd.subcommand(Command("delete")
                     .about("Delete a project (head-based tombstone; verified after submit)")
                     .arg(slug("Project slug")));
}

CliResult<ProjectsCmd> from_matches(const args::Matches& top) {
  const args::Matches* m = top.subcommand();
  const std::string& name = top.subcommand_name();
  if (!m || name.empty())
    return unexpected(CliError::usage("a subcommand is required but one was not provided"));
  if (name == "create") {
    return ProjectsCmd{CreateArgs{value_of(*m, "slug"), m->values("repo"), m->get("name"),
                                  m->get("description"), m->get("channel"), visibility_of(*m)}};
  }
  if (name == "get") return ProjectsCmd{GetArgs{value_of(*m, "slug"), m->get("owner")}};
  if (name == "list") return ProjectsCmd{ListArgs{m->get("owner"), m->get_u32("limit")}};
  if (name == "add-repo") return ProjectsCmd{AddRepoArgs{value_of(*m, "slug"), m->values("repo")}};
  if (name == "remove-repo") return ProjectsCmd{RemoveRepoArgs{value_of(*m, "slug"), m->values("repo")}};
  if (name == "update") {
    UpdateArgs a;
    a.slug = value_of(*m, "slug");
    a.name = m->get("name");
    a.clear_name = m->flag("clear_name");
    a.description = m->get("description");
    a.clear_description = m->flag("clear_description");
    a.channel = m->get("channel");
    a.clear_channel = m->flag("clear_channel");
    a.visibility = visibility_of(*m);
    a.clear_visibility = m->flag("clear_visibility");
    return ProjectsCmd{std::move(a)};
  }
  if (name == "delete") return ProjectsCmd{DeleteArgs{value_of(*m, "slug")}};
  return unexpected(CliError::usage("the subcommand '" + name + "' wasn't recognized"));
}

}  // namespace sorn::cli::commands::projects
