// The command line of `mem`: each action declared once, with its help, its options bound to its record and
// its handler.
#include <string>

#include "cli/actions.h"
#include "cli/commands/mem/internal.h"

namespace sorn::cli::commands::mem {

namespace {

using args::Arg;

// Every action except ls takes the slug as its one required positional.
Arg slug_arg() { return Arg::positional("slug").required(); }
// Left without help so that each action can add its own: ls adds its SORN_AUTH_TAG override text
// through .help, and the other actions use the option bare.
Arg owner_arg() { return Arg::option("owner"); }
// Only ls, get and hash take --agent; set, patch and rm do not declare it, so they act only
// through --owner.
Arg agent_arg() { return Arg::option("agent").help("Agent pubkey (hex) to read as this key's owner"); }

}  // namespace

// A function-local static, built on the first call and shared by every later one.
const Family<MemCmd>& family() {
  // set binds its value as a positional with allow_hyphen_values, so the `-` that its help offers
  // for stdin is taken as the value. Both set and patch carry --allow_empty, since each can commit
  // a value. The patch example shows the order its checks rely on: capture the hash with mem hash
  // before reading and editing the value, so that a change made in between makes patch refuse.
  static const Family<MemCmd> f{
      action<LsArgs>("ls", cmd_ls)
          .about("List non-tombstoned memory entries")
          .opt(&LsArgs::owner, owner_arg().help("Owner pubkey (hex). Overrides SORN_AUTH_TAG"))
          .opt(&LsArgs::agent, agent_arg())
          .opt(&LsArgs::json, Arg::flag("json").help("Emit JSON instead of tab-delimited lines"))
          .after_help(examples({"sorn mem ls", "sorn mem ls --json",
                                "sorn mem ls --agent <agent-hex>   # as the agent's owner"})),
      action<GetArgs>("get", cmd_get)
          .about("Print the value of a slug to stdout (no trailing newline)")
          .opt(&GetArgs::slug, slug_arg())
          .opt(&GetArgs::owner, owner_arg())
          .opt(&GetArgs::agent, agent_arg())
          .after_help(examples({"sorn mem get core", "sorn mem get notes   # the slug mem/notes"})),
      action<HashArgs>("hash", cmd_hash)
          .about("Print sha256(value) in hex (use as `--base-hash` for `mem patch`)")
          .opt(&HashArgs::slug, slug_arg())
          .opt(&HashArgs::owner, owner_arg())
          .opt(&HashArgs::agent, agent_arg())
          .after_help(examples({"sorn mem hash mem/notes"})),
      action<SetArgs>("set", cmd_set)
          .about("Set a slug's value. Pass `-` to read the value from stdin")
          .opt(&SetArgs::slug, slug_arg())
          .opt(&SetArgs::value, Arg::positional("value").required().allow_hyphen_values())
          .opt(&SetArgs::owner, owner_arg())
          .opt(&SetArgs::allow_empty,
               Arg::flag("allow_empty")
                   .help(
                       "Allow committing an empty value. Without this, a zero-byte stdin read is rejected to "
                       "prevent silent data loss from upstream pipeline failures"))
          .after_help(examples({"sorn mem set mem/notes 'remember the milk'",
                                "sorn mem get mem/notes | sed s/milk/bread/ | sorn mem set mem/notes -"})),
      action<PatchArgs>("patch", cmd_patch)
          .about("Apply a unified diff to a slug's current value (safer than set)")
          .long_about(
              "Apply a unified diff to a slug's current value (safer than set).\n\nReads the diff from "
              "stdin or `--patch-file`. Refuses to apply if the slug has changed since `--base-hash` was "
              "captured, and refuses hunks whose context doesn't match the current value verbatim.")
          .opt(&PatchArgs::slug, slug_arg())
          .opt(&PatchArgs::patch_file,
               Arg::option("patch_file").help("Read the patch from a file instead of stdin"))
          .opt(&PatchArgs::base_hash, Arg::option("base_hash")
                                          .help("sha256 hex digest (lowercase) of the value the patch was "
                                                "generated against. Hashes the "
                                                "exact UTF-8 bytes returned by `sorn mem get`, not "
                                                "normalized lines. Run `sorn mem hash "
                                                "<slug>` to capture this before editing"))
          .opt(&PatchArgs::no_base_hash, Arg::flag("no_base_hash")
                                             .help("Skip the base-hash check. Unsafe if concurrent edits are "
                                                   "possible \xE2\x80\x94 the patch "
                                                   "will be applied against whatever the current value is, "
                                                   "even if another agent rewrote it "
                                                   "after the patch was generated"))
          .opt(&PatchArgs::dry_run,
               Arg::flag("dry_run").help("Echo the input patch + resulting sha256 and exit without writing"))
          .opt(&PatchArgs::allow_empty, Arg::flag("allow_empty").help("Allow committing an empty result"))
          .opt(&PatchArgs::owner, owner_arg())
          .after_help(
              examples({"H=$(sorn mem hash mem/notes); sorn mem get mem/notes > old; cp old new; $EDITOR "
                        "new; diff -u old new | sorn mem patch mem/notes --base-hash $H"})),
      action<RmArgs>("rm", cmd_rm)
          .about("Publish a tombstone for a slug (cannot be used on `core`)")
          .opt(&RmArgs::slug, slug_arg())
          .opt(&RmArgs::owner, owner_arg())
          .after_help(examples({"sorn mem rm mem/notes"})),
  };
  // Returns the same static family on every call.
  return f;
}

}  // namespace sorn::cli::commands::mem
