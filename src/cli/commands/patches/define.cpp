// The command line of `patches`: each action declared once, with its help, its options bound to its
// record and its handler.
#include "cli/actions.h"
#include "cli/commands/git_shared_args.h"
#include "cli/commands/patches/internal.h"

namespace sorn::cli::commands::patches {

namespace {

using args::Arg;
using git::repo_id_arg;
using git::repo_owner_arg;

}  // namespace

// Built on the first call as a function-local static and returned by reference on each later call,
// so the actions, their options and help are declared once for the program's lifetime.
const Family<PatchesCmd>& family() {
  // Actions appear in the same order as the alternatives of PatchesCmd. send's --reply-to means
  // the previous patch with neither flag, and the original root with --root-revision, as its help
  // says; --patch-file '-' reads the patch from standard input.
  static const Family<PatchesCmd> f{
      action<SendArgs>("send", cmd_send_patch)
          .about("Send a git patch (NIP-34 kind:1617)")
          .opt(&SendArgs::repo_owner, repo_owner_arg())
          .opt(&SendArgs::repo_id, repo_id_arg())
          .opt(&SendArgs::patch_file,
               Arg::option("patch_file")
                   .help("Path to a `git format-patch` file, or '-' to read from stdin")
                   .required())
          .opt(&SendArgs::euc, git::euc_arg())
          .opt(&SendArgs::to, git::to_arg())
          .opt(&SendArgs::reply_to,
               Arg::option("reply_to").help("Previous patch event id (series) or original root (revision)"))
          .opt(&SendArgs::root, Arg::flag("root").help("Mark as the first patch of a new series"))
          .opt(&SendArgs::root_revision,
               Arg::flag("root_revision")
                   .help("Mark as the first patch of a new revision of an existing series"))
          .opt(&SendArgs::commit, Arg::option("commit").help("Commit ID this patch produces when applied"))
          .opt(&SendArgs::parent_commit, Arg::option("parent_commit").help("Parent commit ID"))
          .opt(&SendArgs::commit_pgp_sig, Arg::option("commit_pgp_sig").help("PGP signature of the commit"))
          .opt(&SendArgs::committer,
               Arg::option("committer").help("Committer identity: 'name|email|timestamp|tz-offset-minutes'"))
          .after_help(
              "Examples:\n"
              "  git format-patch -1 HEAD --stdout | sorn patches send --repo-owner <hex> --repo-id myrepo "
              "--patch-file - --root\n"
              "  sorn patches send --repo-owner <hex> --repo-id myrepo --patch-file 0001-fix.patch "
              "--reply-to <prev-patch-id>"),
      action<GetArgs>("get", cmd_get_patch)
          .about("Get a patch by event id")
          .opt(&GetArgs::event, Arg::option("event").help("Patch event id (64-char hex)").required()),
      action<ListArgs>("list", cmd_list_patches)
          .about("List patches for a repo")
          .opt(&ListArgs::repo_owner, repo_owner_arg())
          .opt(&ListArgs::repo_id, repo_id_arg())
          .opt(&ListArgs::author, Arg::option("author").help("Filter by patch author pubkey"))
          .opt(&ListArgs::limit, Arg::option("limit").help("Maximum number of results")),
      git::with_status_options(
          action<StatusArgs>("status", cmd_patch_status)
              .about("Set status on a patch (open/merged/closed/draft — NIP-34 kind:1630-1633)"),
          "root", "Root patch event id (first patch of the series/revision)",
          {"open", "merged", "closed", "draft"}, "e.g. root/revision author.")
          .opt(&StatusArgs::content,
               Arg::option("content").help("Markdown context for the status change ('-' to read from stdin)"))
          .opt(nested(&StatusArgs::status, &git::StatusOptions::revision),
               Arg::option("revision").help("Root id of the revision that was accepted (status=merged only)"))
          .opt(nested(&StatusArgs::status, &git::StatusOptions::q),
               Arg::option("q").help(
                   "Applied patch event id — can be specified multiple times (status=merged only). "
                   "Accepts `<id>`, `<id>:<relay-url>`, or `<id>:<relay-url>:<pubkey>`"))
          .opt(nested(&StatusArgs::status, &git::StatusOptions::merge_commit),
               Arg::option("merge_commit").help("Merge commit id (status=merged only)"))
          .opt(nested(&StatusArgs::status, &git::StatusOptions::applied_as_commit),
               Arg::option("applied_as_commit")
                   .help("Commit id applied to the target branch — can be specified multiple times "
                         "(status=merged "
                         "only)")),
  };
  // The reference stays valid because f is static.
  return f;
}

}  // namespace sorn::cli::commands::patches
