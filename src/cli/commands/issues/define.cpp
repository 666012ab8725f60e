// The command line of `issues`: each action declared once, with its help, its options bound to its record
// and its handler.
#include "cli/actions.h"
#include "cli/commands/git_shared_args.h"
#include "cli/commands/issues/internal.h"

namespace sorn::cli::commands::issues {

namespace {

using args::Arg;
using git::repo_id_arg;
using git::repo_owner_arg;

// assign and unassign: the same options, the operation apart.
template <class R>
Action<R> assignment(const char* name, AssignmentOp op, const char* about, const char* assignee_help,
                     const char* label_help) {
  // The handler is a lambda that captures op by value, so this one template yields two actions
  // that share every option and differ only in the AssignmentOp passed to cmd_assign. R derives
  // from AssignmentArgs, so the record converts to the base that cmd_assign takes. --issue is the
  // only required option of the five; --assignee and --label take their help text from the caller,
  // so each action words it for its own operation.
  return action<R>(name,
                   [op](const client::SornClient& client, const R& a) { return cmd_assign(client, a, op); })
      .about(about)
      .opt(&R::issue, Arg::option("issue").help("Issue event id (64-char hex)").required())
      .opt(&R::repo_owner, repo_owner_arg())
      .opt(&R::repo_id, repo_id_arg())
      .opt(&R::assignee, Arg::option("assignee").help(assignee_help))
      .opt(&R::label, Arg::option("label").help(label_help));
}

}  // namespace

// Built on the first call as a function-local static, whose initialisation C++ runs once even
// under concurrent calls; every later call gets the same family.
const Family<IssuesCmd>& family() {
  // In create, --title and the hidden --subject both write CreateArgs::title: title is required
  // unless subject is present and conflicts with it, so one of the two, and not both, fills the
  // field. In status, the root option and the status values come from git::with_status_options,
  // and only --content is added here, after that call.
  static const Family<IssuesCmd> f{
      action<CreateArgs>("create", cmd_create_issue)
          .about("Create a git issue (NIP-34 kind:1621)")
          .opt(&CreateArgs::repo_owner, repo_owner_arg())
          .opt(&CreateArgs::repo_id, repo_id_arg())
          .opt(&CreateArgs::title, Arg::option("title")
                                       .help("Issue title")
                                       .required_unless_present({"subject"})
                                       .conflicts_with({"subject"}))
          // Hidden alias of --title.
          .opt(&CreateArgs::title, Arg::option("subject").value_name("TITLE").hidden())
          .opt(&CreateArgs::content,
               Arg::option("content").help("Issue body, markdown. Use '-' to read from stdin").required())
          .opt(&CreateArgs::label, Arg::option("label").help("Label — can be specified multiple times"))
          .opt(&CreateArgs::to, git::to_arg()),
      action<GetArgs>("get", cmd_get_issue)
          .about("Get an issue by event id")
          .opt(&GetArgs::event, Arg::option("event").help("Issue event id (64-char hex)").required()),
      action<ListArgs>("list", cmd_list_issues)
          .about("List issues for a repo")
          .opt(&ListArgs::repo_owner, repo_owner_arg())
          .opt(&ListArgs::repo_id, repo_id_arg())
          .opt(&ListArgs::author, Arg::option("author").help("Filter by issue author pubkey"))
          .opt(&ListArgs::label, Arg::option("label").help("Filter by label"))
          .opt(&ListArgs::limit, Arg::option("limit").help("Maximum number of results")),
      git::with_status_options(
          action<StatusArgs>("status", cmd_issue_status)
              .about("Set status on an issue (open/resolved/closed/draft — NIP-34 kind:1630-1633)"),
          "issue", "Issue event id", {"open", "resolved", "closed", "draft"}, "e.g. the issue author.")
          .opt(&StatusArgs::content, Arg::option("content").help(
                                         "Markdown context for the status change ('-' to read from stdin)")),
      assignment<AssignArgs>(
          "assign", AssignmentOp::Assign,
          "Assign an issue to one or more people or agents. Only assignments signed by the issue author or "
          "repo "
          "owner are trusted by clients; anyone may assign themselves (sole assignee = your own pubkey)",
          "Assignee pubkey (64-char hex) — can be specified multiple times",
          "Human-readable assignee name(s) for the note body, e.g. \"Alice\". Defaults to the truncated "
          "assignee "
          "pubkeys"),
      assignment<UnassignArgs>(
          "unassign", AssignmentOp::Unassign,
          "Remove one or more assignees from an issue. Issue authors and repo owners may remove anyone; "
          "other users "
          "may remove only themselves",
          "Assignee pubkey to remove — can be specified multiple times",
          "Human-readable assignee name(s) for the note body. Defaults to the truncated assignee pubkeys"),
  };
  // The reference stays valid after the call because f is static.
  return f;
}

}  // namespace sorn::cli::commands::issues
