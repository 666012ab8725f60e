// The command line of `pr`: subcommands, options, help texts and examples, and the conversion of the parse
// result into PrCmd.
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/pr/pr.h"

namespace sorn::cli::commands::pr {

namespace {

using args::Arg;
using args::Command;
using git::required_value;

Arg repo_owner_arg() { return Arg::option("repo_owner").help("Repo owner pubkey (64-char hex)").required(); }
Arg repo_id_arg() { return Arg::option("repo_id").help("Repo identifier (d-tag)").required(); }
Arg euc_arg() { return Arg::option("euc").help("Earliest-unique-commit of the repo"); }
Arg to_arg() {
  return Arg::option("to").repeatable().help(
      "Additional recipient pubkey(s) — can be specified multiple times");
}
Arg body_arg(const char* help) { return Arg::option("body").help(help).conflicts_with({"body_file"}); }
Arg body_file_arg(const char* help) { return Arg::option("body_file").help(help).conflicts_with({"body"}); }

}  // namespace

void define(args::Command& cmd) {
  cmd.subcommand(
      Command("open")
          .about("Open a git pull request (NIP-34 kind:1618)")
          .arg(repo_owner_arg())
          .arg(repo_id_arg())
          .arg(Arg::option("subject")
                   .help("Pull request subject/header")
                   .required_unless_present({"title"})
                   .conflicts_with({"title"}))
          // Hidden alias of --subject.
          .arg(Arg::option("title").value_name("SUBJECT").hidden())
          .arg(body_arg("Pull request body markdown. Use '-' to read from stdin"))
          .arg(body_file_arg("Path to pull request body markdown, or '-' to read from stdin"))
          .arg(Arg::option("commit").help("Tip commit of the PR branch").required())
          .arg(Arg::option("clone").repeatable().help(
              "Clone URL where the tip commit can be fetched — can be specified multiple times"))
          .arg(Arg::option("branch_name").help("Recommended branch name"))
          .arg(Arg::option("merge_base").help("Most recent common ancestor with the target branch"))
          .arg(euc_arg())
          .arg(Arg::option("label").repeatable().help("Label — can be specified multiple times"))
          .arg(to_arg())
          .arg(Arg::option("channel").help("Channel where this pull request originated (NIP-29 h-tag)"))
          .arg(Arg::option("revision_of").help("Root patch event id this PR revises"))
          .after_help("Examples:\n"
                      "  sorn pr open --repo-owner <hex> --repo-id myrepo --subject 'Fix bug' --body-file - "
                      "--commit $(git rev-parse HEAD) --clone https://relay.example/git/owner/myrepo "
                      "--branch-name fix-bug\n"
                      "  sorn pr update --repo-owner <hex> --repo-id myrepo --pr <event> --pr-author <hex> "
                      "--commit $(git rev-parse HEAD) --clone https://relay.example/git/owner/myrepo"));
  cmd.subcommand(
      Command("update")
          .about("Update a git pull request tip (NIP-34 kind:1619)")
          .arg(repo_owner_arg())
          .arg(repo_id_arg())
          .arg(Arg::option("pr").help("Pull request event id being updated").required())
          .arg(Arg::option("pr_author").help("Pull request author's pubkey").required())
          .arg(Arg::option("commit").help("Updated tip commit of the PR branch").required())
          .arg(Arg::option("clone").repeatable().help(
              "Clone URL where the updated tip commit can be fetched — can be specified multiple times"))
          .arg(body_arg("Markdown context for the update. Use '-' to read from stdin"))
          .arg(body_file_arg("Path to markdown context for the update, or '-' to read from stdin"))
          .arg(Arg::option("merge_base").help("Most recent common ancestor with the target branch"))
          .arg(euc_arg())
          .arg(to_arg()));
  cmd.subcommand(Command("get")
                     .about("Get a PR by event id")
                     .arg(Arg::option("event").help("PR event id (64-char hex)").required()));
  cmd.subcommand(Command("list")
                     .about("List PRs for a repo")
                     .arg(repo_owner_arg())
                     .arg(repo_id_arg())
                     .arg(Arg::option("author").help("Filter by PR author pubkey"))
                     .arg(Arg::option("label").help("Filter by label"))
                     .arg(Arg::option("limit").type(args::ValueType::U32).help("Maximum number of results")));
  Command status("status");
  status.about("Set status on a PR (open/merged/closed/draft — NIP-34 kind:1630-1633)");
  git::add_status_options(status, "pr", "Pull request event id", {"open", "merged", "closed", "draft"},
                          "e.g. PR author/reviewers.");
  status.arg(body_arg("Markdown context for the status change. Use '-' to read from stdin"))
      .arg(body_file_arg("Path to markdown context for the status change, or '-' to read from stdin"))
      .arg(Arg::option("merge_commit").help("Merge commit id (status=merged only)"));
  cmd.subcommand(std::move(status));
}

CliResult<PrCmd> from_matches(const args::Matches& root) {
  const std::string& name = root.subcommand_name();
  if (name.empty() || !root.subcommand()) {
    return unexpected(CliError::usage("a subcommand is required but one was not provided"));
  }
  const args::Matches& m = *root.subcommand();
  if (name == "open") {
    OpenArgs a;
    a.repo_owner = SORN_TRY(required_value(m, "repo_owner"));
    a.repo_id = SORN_TRY(required_value(m, "repo_id"));
    a.subject = m.value("subject") ? *m.value("subject") : SORN_TRY(required_value(m, "title"));
    a.body = m.get("body");
    a.body_file = m.get("body_file");
    a.commit = SORN_TRY(required_value(m, "commit"));
    a.clone = m.values("clone");
    a.branch_name = m.get("branch_name");
    a.merge_base = m.get("merge_base");
    a.euc = m.get("euc");
    a.label = m.values("label");
    a.to = m.values("to");
    a.channel = m.get("channel");
    a.revision_of = m.get("revision_of");
    return PrCmd(std::move(a));
  }
  if (name == "update") {
    UpdateArgs a;
    a.repo_owner = SORN_TRY(required_value(m, "repo_owner"));
    a.repo_id = SORN_TRY(required_value(m, "repo_id"));
    a.pr = SORN_TRY(required_value(m, "pr"));
    a.pr_author = SORN_TRY(required_value(m, "pr_author"));
    a.commit = SORN_TRY(required_value(m, "commit"));
    a.clone = m.values("clone");
    a.body = m.get("body");
    a.body_file = m.get("body_file");
    a.merge_base = m.get("merge_base");
    a.euc = m.get("euc");
    a.to = m.values("to");
    return PrCmd(std::move(a));
  }
  if (name == "get") return PrCmd(GetArgs{SORN_TRY(required_value(m, "event"))});
  if (name == "list") {
    ListArgs a;
    a.repo_owner = SORN_TRY(required_value(m, "repo_owner"));
    a.repo_id = SORN_TRY(required_value(m, "repo_id"));
    a.author = m.get("author");
    a.label = m.get("label");
    a.limit = m.get_u32("limit");
    return PrCmd(std::move(a));
  }
  if (name == "status") {
    StatusArgs a;
    a.status = SORN_TRY(git::status_options_from(m, "pr"));
    a.status.merge_commit = m.get("merge_commit");
    a.body = m.get("body");
    a.body_file = m.get("body_file");
    return PrCmd(std::move(a));
  }
  return unexpected(CliError::usage("the subcommand '" + name + "' wasn't recognized"));
}

}  // namespace sorn::cli::commands::pr
