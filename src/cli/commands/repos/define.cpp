// The command line of `repos`: subcommands, options and help texts, and the conversion of the parse result
// into ReposCmd.
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/repos/repos.h"

namespace sorn::cli::commands::repos {

namespace {

using args::Arg;
using args::Command;

Arg id_arg(const char* help) { return Arg::option("id").value_name("ID").help(help).required(); }

CliResult<std::string> required(const args::Matches& m, std::string_view id) {
  if (const auto* v = m.value(id)) return *v;
  return unexpected(CliError::usage("the following required argument was not provided: " + std::string(id)));
}

CliError no_subcommand() { return CliError::usage("a subcommand is required but one was not provided"); }
CliError unknown_subcommand(const std::string& name) {
  return CliError::usage("the subcommand '" + name + "' wasn't recognized");
}

void define_protect(Command& cmd) {
  cmd.subcommand(Command("list")
                     .about("List the repository's protection rules")
                     .arg(id_arg("Repository identifier (d-tag)")));
  cmd.subcommand(
      Command("set")
          .about("Create or replace the rule for an exact ref pattern")
          .arg(id_arg("Repository identifier (d-tag)"))
          .arg(Arg::option("ref_pattern")
                   .long_name("ref")
                   .value_name("REF_PATTERN")
                   .help("Full ref pattern, such as refs/heads/main or refs/heads/*")
                   .required())
          .arg(Arg::option("push")
                   .value_name("PUSH")
                   .help("Minimum role allowed to push")
                   .possible_values({{"owner", "Repository owner only"},
                                     {"admin", "Repository owner or channel admin"},
                                     {"member", "Any channel member"}}))
          .arg(Arg::flag("no_force_push").help("Reject non-fast-forward updates"))
          .arg(Arg::flag("no_delete").help("Reject deletion of matching refs"))
          .arg(
              Arg::flag("require_patch").help("Require the NIP-34 patch workflow instead of direct pushes")));
  cmd.subcommand(Command("remove")
                     .about("Remove every protection rule for an exact ref pattern")
                     .arg(id_arg("Repository identifier (d-tag)"))
                     .arg(Arg::option("ref_pattern")
                              .long_name("ref")
                              .value_name("REF_PATTERN")
                              .help("Full ref pattern to remove")
                              .required()));
}

}  // namespace

void define(args::Command& cmd) {
  cmd.subcommand(
      Command("create")
          .about("Announce a git repository (NIP-34)")
          .arg(id_arg("Repository identifier: [a-zA-Z0-9._-]{1,64}"))
          .arg(Arg::option("name").value_name("NAME").help("Human-readable display name"))
          .arg(Arg::option("description").value_name("DESCRIPTION").help("Repository description"))
          .arg(Arg::option("clone_urls")
                   .long_name("clone")
                   .value_name("CLONE_URLS")
                   .repeatable()
                   .help("Clone URL(s) — can be specified multiple times"))
          .arg(Arg::option("web").value_name("WEB").help("Web browsing URL"))
          .arg(Arg::option("relays")
                   .long_name("nostr-relay")
                   .value_name("RELAYS")
                   .repeatable()
                   .help("Preferred Nostr relay(s) for repo discovery — can be specified multiple times"))
          .arg(Arg::option("channel").value_name("CHANNEL").help(
              "Channel UUID to bind the repo to. The `sorn-channel` tag is the git ACL: without it the relay "
              "404s every clone/fetch/push until the author runs `sorn repos bind`")));
  cmd.subcommand(Command("get")
                     .about("Get a repository announcement")
                     .arg(id_arg("Repository identifier (d-tag)"))
                     .arg(Arg::option("owner").value_name("OWNER").help(
                         "Owner pubkey (64-char hex). Omit to match any owner")));
  cmd.subcommand(Command("list")
                     .about("List repository announcements")
                     .arg(Arg::option("owner").value_name("OWNER").help(
                         "Owner pubkey (64-char hex). Omit for your repos"))
                     .arg(Arg::option("limit")
                              .value_name("LIMIT")
                              .type(args::ValueType::U32)
                              .help("Maximum number of results")));
  cmd.subcommand(
      Command("bind")
          .about("Bind (or rebind) one of your repositories to a channel")
          .long_about(
              "Bind (or rebind) one of your repositories to a channel.\n\nThe `sorn-channel` tag on the "
              "announcement is the git ACL: the relay authorizes clone/fetch/push by membership in the "
              "bound channel. A repo announced without it (e.g. by a vanilla NIP-34 client) returns 404 "
              "for everyone until its author binds it here.")
          .arg(id_arg("Repository identifier (d-tag)"))
          .arg(Arg::option("channel")
                   .value_name("CHANNEL")
                   .help("Channel UUID to bind. Replaces any existing binding")
                   .required()));
  Command protect("protect");
  protect.about("Manage branch and tag protection rules on one of your repositories")
      .subcommand_required()
      .help_on_nothing();
  define_protect(protect);
  cmd.subcommand(std::move(protect));
}

CliResult<ReposCmd> from_matches(const args::Matches& root) {
  const std::string& name = root.subcommand_name();
  if (name.empty() || !root.subcommand()) return unexpected(no_subcommand());
  const args::Matches& m = *root.subcommand();
  if (name == "create") {
    CreateArgs a;
    a.id = SORN_TRY(required(m, "id"));
    a.name = m.get("name");
    a.description = m.get("description");
    a.clone_urls = m.values("clone_urls");
    a.web = m.get("web");
    a.relays = m.values("relays");
    a.channel = m.get("channel");
    return ReposCmd(std::move(a));
  }
  if (name == "get") {
    GetArgs a;
    a.id = SORN_TRY(required(m, "id"));
    a.owner = m.get("owner");
    return ReposCmd(std::move(a));
  }
  if (name == "list") {
    ListArgs a;
    a.owner = m.get("owner");
    a.limit = m.get_u32("limit");
    return ReposCmd(std::move(a));
  }
  if (name == "bind") {
    BindArgs a;
    a.id = SORN_TRY(required(m, "id"));
    a.channel = SORN_TRY(required(m, "channel"));
    return ReposCmd(std::move(a));
  }
  if (name == "protect") {
    const std::string& sub = m.subcommand_name();
    if (sub.empty() || !m.subcommand()) return unexpected(no_subcommand());
    const args::Matches& p = *m.subcommand();
    if (sub == "list") return ReposCmd(ProtectListArgs{SORN_TRY(required(p, "id"))});
    if (sub == "set") {
      ProtectSetArgs a;
      a.id = SORN_TRY(required(p, "id"));
      a.ref_pattern = SORN_TRY(required(p, "ref_pattern"));
      a.push = p.get("push");
      a.no_force_push = p.flag("no_force_push");
      a.no_delete = p.flag("no_delete");
      a.require_patch = p.flag("require_patch");
      return ReposCmd(std::move(a));
    }
    if (sub == "remove") {
      ProtectRemoveArgs a;
      a.id = SORN_TRY(required(p, "id"));
      a.ref_pattern = SORN_TRY(required(p, "ref_pattern"));
      return ReposCmd(std::move(a));
    }
    return unexpected(unknown_subcommand(sub));
  }
  return unexpected(unknown_subcommand(name));
}

}  // namespace sorn::cli::commands::repos
