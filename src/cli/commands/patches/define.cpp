// The command line of `patches`: subcommands, options, help texts and examples, and the conversion of the
// parse result into PatchesCmd.
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/patches/patches.h"

namespace sorn::cli::commands::patches {

namespace {

using args::Arg;
using args::Command;
using git::required_value;

Arg repo_owner_arg() { return Arg::option("repo_owner").help("Repo owner pubkey (64-char hex)").required(); }
Arg repo_id_arg() { return Arg::option("repo_id").help("Repo identifier (d-tag)").required(); }

}  // namespace

void define(args::Command& cmd) {
  cmd.subcommand(
      Command("send")
          .about("Send a git patch (NIP-34 kind:1617)")
          .arg(repo_owner_arg())
          .arg(repo_id_arg())
          .arg(Arg::option("patch_file")
                   .help("Path to a `git format-patch` file, or '-' to read from stdin")
                   .required())
          .arg(Arg::option("euc").help("Earliest-unique-commit of the repo"))
          .arg(Arg::option("to").repeatable().help(
              "Additional recipient pubkey(s) — can be specified multiple times"))
          .arg(Arg::option("reply_to").help("Previous patch event id (series) or original root (revision)"))
          .arg(Arg::flag("root").help("Mark as the first patch of a new series"))
          .arg(Arg::flag("root_revision")
                   .help("Mark as the first patch of a new revision of an existing series"))
          .arg(Arg::option("commit").help("Commit ID this patch produces when applied"))
          .arg(Arg::option("parent_commit").help("Parent commit ID"))
          .arg(Arg::option("commit_pgp_sig").help("PGP signature of the commit"))
          .arg(Arg::option("committer").help("Committer identity: 'name|email|timestamp|tz-offset-minutes'"))
          .after_help("Examples:\n"
                      "  git format-patch -1 HEAD --stdout | sorn patches send --repo-owner <hex> --repo-id "
                      "myrepo --patch-file - --root\n"
                      "  sorn patches send --repo-owner <hex> --repo-id myrepo --patch-file 0001-fix.patch "
                      "--reply-to <prev-patch-id>"));
  cmd.subcommand(Command("get")
                     .about("Get a patch by event id")
                     .arg(Arg::option("event").help("Patch event id (64-char hex)").required()));
  cmd.subcommand(Command("list")
                     .about("List patches for a repo")
                     .arg(repo_owner_arg())
                     .arg(repo_id_arg())
                     .arg(Arg::option("author").help("Filter by patch author pubkey"))
                     .arg(Arg::option("limit").type(args::ValueType::U32).help("Maximum number of results")));
  Command status("status");
  status.about("Set status on a patch (open/merged/closed/draft — NIP-34 kind:1630-1633)");
  git::add_status_options(status, "root", "Root patch event id (first patch of the series/revision)",
                          {"open", "merged", "closed", "draft"}, "e.g. root/revision author.");
  status.arg(Arg::option("content").help("Markdown context for the status change ('-' to read from stdin)"))
      .arg(Arg::option("revision").help("Root id of the revision that was accepted (status=merged only)"))
      .arg(Arg::option("q").repeatable().help(
          "Applied patch event id — can be specified multiple times (status=merged only). Accepts `<id>`, "
          "`<id>:<relay-url>`, or `<id>:<relay-url>:<pubkey>`"))
      .arg(Arg::option("merge_commit").help("Merge commit id (status=merged only)"))
      .arg(
          Arg::option("applied_as_commit")
              .repeatable()
              .help("Commit id applied to the target branch — can be specified multiple times (status=merged "
                    "only)"));
  cmd.subcommand(std::move(status));
}

CliResult<PatchesCmd> from_matches(const args::Matches& root) {
  const std::string& name = root.subcommand_name();
  if (name.empty() || !root.subcommand()) {
    return unexpected(CliError::usage("a subcommand is required but one was not provided"));
  }
  const args::Matches& m = *root.subcommand();
  if (name == "send") {
    SendArgs a;
    a.repo_owner = SORN_TRY(required_value(m, "repo_owner"));
    a.repo_id = SORN_TRY(required_value(m, "repo_id"));
    a.patch_file = SORN_TRY(required_value(m, "patch_file"));
    a.euc = m.get("euc");
    a.to = m.values("to");
    a.reply_to = m.get("reply_to");
    a.root = m.flag("root");
    a.root_revision = m.flag("root_revision");
    a.commit = m.get("commit");
    a.parent_commit = m.get("parent_commit");
    a.commit_pgp_sig = m.get("commit_pgp_sig");
    a.committer = m.get("committer");
    return PatchesCmd(std::move(a));
  }
  if (name == "get") return PatchesCmd(GetArgs{SORN_TRY(required_value(m, "event"))});
  if (name == "list") {
    ListArgs a;
    a.repo_owner = SORN_TRY(required_value(m, "repo_owner"));
    a.repo_id = SORN_TRY(required_value(m, "repo_id"));
    a.author = m.get("author");
    a.limit = m.get_u32("limit");
    return PatchesCmd(std::move(a));
  }
  if (name == "status") {
    StatusArgs a;
    a.status = SORN_TRY(git::status_options_from(m, "root"));
    a.status.revision = m.get("revision");
    a.status.q = m.values("q");
    a.status.merge_commit = m.get("merge_commit");
    a.status.applied_as_commit = m.values("applied_as_commit");
    a.content = m.get("content");
    return PatchesCmd(std::move(a));
  }
  return unexpected(CliError::usage("the subcommand '" + name + "' wasn't recognized"));
}

}  // namespace sorn::cli::commands::patches
