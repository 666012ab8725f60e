// The command line of `pr`: each action declared once, with its help, its options bound to its record and
// its handler.
#include "cli/actions.h"
#include "cli/commands/git_shared_args.h"
#include "cli/commands/pr/internal.h"

namespace sorn::cli::commands::pr {

namespace {

using args::Arg;
using git::euc_arg;
using git::repo_id_arg;
using git::repo_owner_arg;
using git::to_arg;

// --body and --body-file exclude each other; these helpers keep that conflict declared once for
// open, update and status.
Arg body_arg(const char* help) { return Arg::option("body").help(help).conflicts_with({"body_file"}); }
// The mirror of body_arg, so either order of the two options is rejected.
Arg body_file_arg(const char* help) { return Arg::option("body_file").help(help).conflicts_with({"body"}); }

}  // namespace

// Built on the first call as a function-local static and returned by reference afterwards, so the
// declaration runs once.
const Family<PrCmd>& family() {
  // open needs a subject from --subject or its hidden alias --title; both bind OpenArgs::subject
  // and conflict, so at most one sets it. update requires --pr, --pr-author and --commit. status
  // names its target --pr and adds only --merge-commit to the shared status options.
  static const Family<PrCmd> f{
      action<OpenArgs>("open", cmd_open_pr)
          .about("Open a git pull request (NIP-34 kind:1618)")
          .opt(&OpenArgs::repo_owner, repo_owner_arg())
          .opt(&OpenArgs::repo_id, repo_id_arg())
          .opt(&OpenArgs::subject, Arg::option("subject")
                                       .help("Pull request subject/header")
                                       .required_unless_present({"title"})
                                       .conflicts_with({"title"}))
          // Hidden alias of --subject.
          .opt(&OpenArgs::subject, Arg::option("title").value_name("SUBJECT").hidden())
          .opt(&OpenArgs::body, body_arg("Pull request body markdown. Use '-' to read from stdin"))
          .opt(&OpenArgs::body_file,
               body_file_arg("Path to pull request body markdown, or '-' to read from stdin"))
          .opt(&OpenArgs::commit, Arg::option("commit").help("Tip commit of the PR branch").required())
          .opt(&OpenArgs::clone,
               Arg::option("clone").help(
                   "Clone URL where the tip commit can be fetched — can be specified multiple times"))
          .opt(&OpenArgs::branch_name, Arg::option("branch_name").help("Recommended branch name"))
          .opt(&OpenArgs::merge_base,
               Arg::option("merge_base").help("Most recent common ancestor with the target branch"))
          .opt(&OpenArgs::euc, euc_arg())
          .opt(&OpenArgs::label, Arg::option("label").help("Label — can be specified multiple times"))
          .opt(&OpenArgs::to, to_arg())
          .opt(&OpenArgs::channel,
               Arg::option("channel").help("Channel where this pull request originated (NIP-29 h-tag)"))
          .opt(&OpenArgs::revision_of, Arg::option("revision_of").help("Root patch event id this PR revises"))
          .after_help(
              "Examples:\n"
              "  sorn pr open --repo-owner <hex> --repo-id myrepo --subject 'Fix bug' --body-file - --commit "
              "$(git rev-parse HEAD) --clone https://relay.example/git/owner/myrepo --branch-name fix-bug\n"
              "  sorn pr update --repo-owner <hex> --repo-id myrepo --pr <event> --pr-author <hex> --commit "
              "$(git rev-parse HEAD) --clone https://relay.example/git/owner/myrepo"),
      action<UpdateArgs>("update", cmd_update_pr)
          .about("Update a git pull request tip (NIP-34 kind:1619)")
          .opt(&UpdateArgs::repo_owner, repo_owner_arg())
          .opt(&UpdateArgs::repo_id, repo_id_arg())
          .opt(&UpdateArgs::pr, Arg::option("pr").help("Pull request event id being updated").required())
          .opt(&UpdateArgs::pr_author,
               Arg::option("pr_author").help("Pull request author's pubkey").required())
          .opt(&UpdateArgs::commit,
               Arg::option("commit").help("Updated tip commit of the PR branch").required())
          .opt(&UpdateArgs::clone,
               Arg::option("clone").help(
                   "Clone URL where the updated tip commit can be fetched — can be specified "
                   "multiple times"))
          .opt(&UpdateArgs::body, body_arg("Markdown context for the update. Use '-' to read from stdin"))
          .opt(&UpdateArgs::body_file,
               body_file_arg("Path to markdown context for the update, or '-' to read from stdin"))
          .opt(&UpdateArgs::merge_base,
               Arg::option("merge_base").help("Most recent common ancestor with the target branch"))
          .opt(&UpdateArgs::euc, euc_arg())
          .opt(&UpdateArgs::to, to_arg()),
      action<GetArgs>("get", cmd_get_pr)
          .about("Get a PR by event id")
          .opt(&GetArgs::event, Arg::option("event").help("PR event id (64-char hex)").required()),
      action<ListArgs>("list", cmd_list_prs)
          .about("List PRs for a repo")
          .opt(&ListArgs::repo_owner, repo_owner_arg())
          .opt(&ListArgs::repo_id, repo_id_arg())
          .opt(&ListArgs::author, Arg::option("author").help("Filter by PR author pubkey"))
          .opt(&ListArgs::label, Arg::option("label").help("Filter by label"))
          .opt(&ListArgs::limit, Arg::option("limit").help("Maximum number of results")),
      git::with_status_options(
          action<StatusArgs>("status", cmd_pr_status)
              .about("Set status on a PR (open/merged/closed/draft — NIP-34 kind:1630-1633)"),
          "pr", "Pull request event id", {"open", "merged", "closed", "draft"}, "e.g. PR author/reviewers.")
          .opt(&StatusArgs::body,
               body_arg("Markdown context for the status change. Use '-' to read from stdin"))
          .opt(&StatusArgs::body_file,
               body_file_arg("Path to markdown context for the status change, or '-' to read from stdin"))
          .opt(nested(&StatusArgs::status, &git::StatusOptions::merge_commit),
               Arg::option("merge_commit").help("Merge commit id (status=merged only)")),
  };
  // The reference stays valid because f is static.
  return f;
}

}  // namespace sorn::cli::commands::pr
