// The command line of `issues`: subcommands, options and help texts, and the conversion of the parse result
// into IssuesCmd.
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/issues/issues.h"

namespace sorn::cli::commands::issues {

namespace {

using args::Arg;
using args::Command;
using git::required_value;

Arg repo_owner_arg() { return Arg::option("repo_owner").help("Repo owner pubkey (64-char hex)").required(); }
Arg repo_id_arg() { return Arg::option("repo_id").help("Repo identifier (d-tag)").required(); }

Command assignment_command(const char* name, const char* about, const char* assignee_help,
                           const char* label_help) {
  return Command(name)
      .about(about)
      .arg(Arg::option("issue").help("Issue event id (64-char hex)").required())
      .arg(repo_owner_arg())
      .arg(repo_id_arg())
      .arg(Arg::option("assignee").repeatable().help(assignee_help))
      .arg(Arg::option("label").help(label_help));
}

template <class T>
CliResult<T> assign_from(const args::Matches& m) {
  T a;
  a.issue = SORN_TRY(required_value(m, "issue"));
  a.repo_owner = SORN_TRY(required_value(m, "repo_owner"));
  a.repo_id = SORN_TRY(required_value(m, "repo_id"));
  a.assignee = m.values("assignee");
  a.label = m.get("label");
  return a;
}

}  // namespace

void define(args::Command& cmd) {
  cmd.subcommand(
      Command("create")
          .about("Create a git issue (NIP-34 kind:1621)")
          .arg(repo_owner_arg())
          .arg(repo_id_arg())
          .arg(Arg::option("title")
                   .help("Issue title")
                   .required_unless_present({"subject"})
                   .conflicts_with({"subject"}))
          // Hidden alias of --title.
          .arg(Arg::option("subject").value_name("TITLE").hidden())
          .arg(Arg::option("content").help("Issue body, markdown. Use '-' to read from stdin").required())
          .arg(Arg::option("label").repeatable().help("Label — can be specified multiple times"))
          .arg(Arg::option("to").repeatable().help(
              "Additional recipient pubkey(s) — can be specified multiple times")));
  cmd.subcommand(Command("get")
                     .about("Get an issue by event id")
                     .arg(Arg::option("event").help("Issue event id (64-char hex)").required()));
  cmd.subcommand(Command("list")
                     .about("List issues for a repo")
                     .arg(repo_owner_arg())
                     .arg(repo_id_arg())
                     .arg(Arg::option("author").help("Filter by issue author pubkey"))
                     .arg(Arg::option("label").help("Filter by label"))
                     .arg(Arg::option("limit").type(args::ValueType::U32).help("Maximum number of results")));
  Command status("status");
  status.about("Set status on an issue (open/resolved/closed/draft — NIP-34 kind:1630-1633)");
  git::add_status_options(status, "issue", "Issue event id", {"open", "resolved", "closed", "draft"},
                          "e.g. the issue author.");
  status.arg(Arg::option("content").help("Markdown context for the status change ('-' to read from stdin)"));
  cmd.subcommand(std::move(status));
  cmd.subcommand(assignment_command(
      "assign",
      "Assign an issue to one or more people or agents. Only assignments signed by the issue author or repo "
      "owner are trusted by clients; anyone may assign themselves (sole assignee = your own pubkey)",
      "Assignee pubkey (64-char hex) — can be specified multiple times",
      "Human-readable assignee name(s) for the note body, e.g. \"Alice\". Defaults to the truncated assignee "
      "pubkeys"));
  cmd.subcommand(assignment_command(
      "unassign",
      "Remove one or more assignees from an issue. Issue authors and repo owners may remove anyone; other "
      "users "
      "may remove only themselves",
      "Assignee pubkey to remove — can be specified multiple times",
      "Human-readable assignee name(s) for the note body. Defaults to the truncated assignee pubkeys"));
}

CliResult<IssuesCmd> from_matches(const args::Matches& root) {
  const std::string& name = root.subcommand_name();
  if (name.empty() || !root.subcommand()) {
    return unexpected(CliError::usage("a subcommand is required but one was not provided"));
  }
  const args::Matches& m = *root.subcommand();
  if (name == "create") {
    CreateArgs a;
    a.repo_owner = SORN_TRY(required_value(m, "repo_owner"));
    a.repo_id = SORN_TRY(required_value(m, "repo_id"));
    a.title = m.value("title") ? *m.value("title") : SORN_TRY(required_value(m, "subject"));
    a.content = SORN_TRY(required_value(m, "content"));
    a.label = m.values("label");
    a.to = m.values("to");
    return IssuesCmd(std::move(a));
  }
  if (name == "get") return IssuesCmd(GetArgs{SORN_TRY(required_value(m, "event"))});
  if (name == "list") {
    ListArgs a;
    a.repo_owner = SORN_TRY(required_value(m, "repo_owner"));
    a.repo_id = SORN_TRY(required_value(m, "repo_id"));
    a.author = m.get("author");
    a.label = m.get("label");
    a.limit = m.get_u32("limit");
    return IssuesCmd(std::move(a));
  }
  if (name == "status") {
    StatusArgs a;
    a.status = SORN_TRY(git::status_options_from(m, "issue"));
    a.content = m.get("content");
    return IssuesCmd(std::move(a));
  }
  if (name == "assign") return IssuesCmd(SORN_TRY(assign_from<AssignArgs>(m)));
  if (name == "unassign") return IssuesCmd(SORN_TRY(assign_from<UnassignArgs>(m)));
  return unexpected(CliError::usage("the subcommand '" + name + "' wasn't recognized"));
}

}  // namespace sorn::cli::commands::issues
