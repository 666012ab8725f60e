// The command line of `mem`: subcommands, options, help texts, and the conversion of the parse result
// into MemCmd.
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/mem/mem.h"

namespace sorn::cli::commands::mem {

namespace {

using args::Arg;
using args::Command;

constexpr const char* kAgentHelp = "Agent pubkey (hex) to read as this key's owner";

Arg slug_arg() { return Arg::positional("slug").value_name("SLUG").required(); }
Arg owner_arg() { return Arg::option("owner").value_name("OWNER"); }
Arg agent_arg() { return Arg::option("agent").value_name("AGENT").help(kAgentHelp); }

std::string examples(std::initializer_list<const char*> lines) {
  std::string s = "Examples:";
  for (const char* l : lines) {
    s += "\n  ";
    s += l;
  }
  return s;
}

CliResult<std::string> required(const args::Matches& m, std::string_view id) {
  if (const auto* v = m.value(id)) return *v;
  return unexpected(CliError::usage("the following required argument was not provided: " + std::string(id)));
}

}  // namespace

void define(args::Command& cmd) {
  cmd.subcommand(Command("ls")
                     .about("List non-tombstoned memory entries")
                     .arg(owner_arg().help("Owner pubkey (hex). Overrides SORN_AUTH_TAG"))
                     .arg(agent_arg())
                     .arg(Arg::flag("json").help("Emit JSON instead of tab-delimited lines"))
                     .after_help(examples({"sorn mem ls", "sorn mem ls --json",
                                           "sorn mem ls --agent <agent-hex>   # as the agent's owner"})));
  cmd.subcommand(
      Command("get")
          .about("Print the value of a slug to stdout (no trailing newline)")
          .arg(slug_arg())
          .arg(owner_arg())
          .arg(agent_arg())
          .after_help(examples({"sorn mem get core", "sorn mem get notes   # the slug mem/notes"})));
  cmd.subcommand(Command("hash")
                     .about("Print sha256(value) in hex (use as `--base-hash` for `mem patch`)")
                     .arg(slug_arg())
                     .arg(owner_arg())
                     .arg(agent_arg())
                     .after_help(examples({"sorn mem hash mem/notes"})));
  cmd.subcommand(
      Command("set")
          .about("Set a slug's value. Pass `-` to read the value from stdin")
          .arg(slug_arg())
          .arg(Arg::positional("value").value_name("VALUE").required().allow_hyphen_values())
          .arg(owner_arg())
          .arg(Arg::flag("allow_empty")
                   .help(
                       "Allow committing an empty value. Without this, a zero-byte stdin read is rejected to "
                       "prevent silent data loss from upstream pipeline failures"))
          .after_help(examples({"sorn mem set mem/notes 'remember the milk'",
                                "sorn mem get mem/notes | sed s/milk/bread/ | sorn mem set mem/notes -"})));
  cmd.subcommand(
      Command("patch")
          .about("Apply a unified diff to a slug's current value (safer than set)")
          .long_about(
              "Apply a unified diff to a slug's current value (safer than set).\n\nReads the diff from "
              "stdin or `--patch-file`. Refuses to apply if the slug has changed since `--base-hash` "
              "was captured, and refuses hunks whose context doesn't match the current value "
              "verbatim.")
          .arg(slug_arg())
          .arg(Arg::option("patch_file")
                   .value_name("PATCH_FILE")
                   .help("Read the patch from a file instead of stdin"))
          .arg(Arg::option("base_hash")
                   .value_name("BASE_HASH")
                   .help("sha256 hex digest (lowercase) of the value the patch was generated against. Hashes "
                         "the "
                         "exact UTF-8 bytes returned by `sorn mem get`, not normalized lines. Run `sorn mem "
                         "hash "
                         "<slug>` to capture this before editing"))
          .arg(Arg::flag("no_base_hash")
                   .help("Skip the base-hash check. Unsafe if concurrent edits are possible \xE2\x80\x94 the "
                         "patch will be applied against whatever the current value is, even if another agent "
                         "rewrote it after the patch was generated"))
          .arg(Arg::flag("dry_run").help("Echo the input patch + resulting sha256 and exit without writing"))
          .arg(Arg::flag("allow_empty").help("Allow committing an empty result"))
          .arg(owner_arg())
          .after_help(examples({"H=$(sorn mem hash mem/notes); sorn mem get mem/notes > old; cp old new; "
                                "$EDITOR new; diff -u old new | sorn mem patch mem/notes --base-hash $H"})));
  cmd.subcommand(Command("rm")
                     .about("Publish a tombstone for a slug (cannot be used on `core`)")
                     .arg(slug_arg())
                     .arg(owner_arg())
                     .after_help(examples({"sorn mem rm mem/notes"})));
}

CliResult<MemCmd> from_matches(const args::Matches& root) {
  const std::string& name = root.subcommand_name();
  if (name.empty() || !root.subcommand())
    return unexpected(CliError::usage("a subcommand is required but one was not provided"));
  const args::Matches& m = *root.subcommand();
  if (name == "ls") return MemCmd(LsArgs{m.get("owner"), m.get("agent"), m.flag("json")});
  if (name == "get") return MemCmd(GetArgs{SORN_TRY(required(m, "slug")), m.get("owner"), m.get("agent")});
  if (name == "hash") return MemCmd(HashArgs{SORN_TRY(required(m, "slug")), m.get("owner"), m.get("agent")});
  if (name == "set") {
    SetArgs a;
    a.slug = SORN_TRY(required(m, "slug"));
    a.value = SORN_TRY(required(m, "value"));
    a.owner = m.get("owner");
    a.allow_empty = m.flag("allow_empty");
    return MemCmd(std::move(a));
  }
  if (name == "patch") {
    PatchArgs a;
    a.slug = SORN_TRY(required(m, "slug"));
    a.patch_file = m.get("patch_file");
    a.base_hash = m.get("base_hash");
    a.no_base_hash = m.flag("no_base_hash");
    a.dry_run = m.flag("dry_run");
    a.allow_empty = m.flag("allow_empty");
    a.owner = m.get("owner");
    return MemCmd(std::move(a));
  }
  if (name == "rm") return MemCmd(RmArgs{SORN_TRY(required(m, "slug")), m.get("owner")});
  return unexpected(CliError::usage("the subcommand '" + name + "' wasn't recognized"));
}

}  // namespace sorn::cli::commands::mem
