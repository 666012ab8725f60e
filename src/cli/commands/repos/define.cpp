// The command line of `repos`: each action declared once, with its help, its options bound to its record
// and its handler.
#include "cli/actions.h"
#include "cli/commands/repos/internal.h"

namespace sorn::cli::commands::repos {

namespace {

using args::Arg;

// Every action in this family that takes a repository identifier marks it as required.
Arg id_arg(const char* help) { return Arg::option("id").help(help).required(); }
// The value is stored in ref_pattern but given on the command line under the long name "ref".
// Protect set and remove require it.
Arg ref_arg(const char* help) { return Arg::option("ref_pattern").long_name("ref").help(help).required(); }

}  // namespace

// The family is built once, on the first call, into a function-local static that C++ initialises
// thread-safely, and it is returned by reference. Each action ties its args record type to the
// handler that receives it, so the same handlers appear in dispatch.
const Family<ReposCmd>& family() {
  // On create, clone_urls takes the long name "clone" and relays takes "nostr-relay", and both
  // take a value each time they are given. channel is optional on create but required on bind.
  // protect is a nested group of list, set and remove, each requiring the id. push accepts only
  // owner, admin or member, and no_force_push, no_delete and require_patch are flags rather than
  // options with values.
  static const Family<ReposCmd> f{
      action<CreateArgs>("create", cmd_create_repo)
          .about("Announce a git repository (NIP-34)")
          .opt(&CreateArgs::id, id_arg("Repository identifier: [a-zA-Z0-9._-]{1,64}"))
          .opt(&CreateArgs::name, Arg::option("name").help("Human-readable display name"))
          .opt(&CreateArgs::description, Arg::option("description").help("Repository description"))
          .opt(&CreateArgs::clone_urls, Arg::option("clone_urls")
                                            .long_name("clone")
                                            .help("Clone URL(s) — can be specified multiple times"))
          .opt(&CreateArgs::web, Arg::option("web").help("Web browsing URL"))
          .opt(&CreateArgs::relays,
               Arg::option("relays")
                   .long_name("nostr-relay")
                   .help("Preferred Nostr relay(s) for repo discovery — can be specified multiple times"))
          .opt(&CreateArgs::channel,
               Arg::option("channel").help(
                   "Channel UUID to bind the repo to. The `sorn-channel` tag is the git ACL: without it the "
                   "relay "
                   "404s every clone/fetch/push until the author runs `sorn repos bind`")),
      action<GetArgs>("get", cmd_get_repo)
          .about("Get a repository announcement")
          .opt(&GetArgs::id, id_arg("Repository identifier (d-tag)"))
          .opt(&GetArgs::owner,
               Arg::option("owner").help("Owner pubkey (64-char hex). Omit to match any owner")),
      action<ListArgs>("list", cmd_list_repos)
          .about("List repository announcements")
          .opt(&ListArgs::owner, Arg::option("owner").help("Owner pubkey (64-char hex). Omit for your repos"))
          .opt(&ListArgs::limit, Arg::option("limit").help("Maximum number of results")),
      action<BindArgs>("bind", cmd_bind_repo)
          .about("Bind (or rebind) one of your repositories to a channel")
          .long_about(
              "Bind (or rebind) one of your repositories to a channel.\n\nThe `sorn-channel` tag on the "
              "announcement is the git ACL: the relay authorizes clone/fetch/push by membership in the bound "
              "channel. A repo announced without it (e.g. by a vanilla NIP-34 client) returns 404 for "
              "everyone "
              "until its author binds it here.")
          .opt(&BindArgs::id, id_arg("Repository identifier (d-tag)"))
          .opt(&BindArgs::channel,
               Arg::option("channel").help("Channel UUID to bind. Replaces any existing binding").required()),
      group("protect", "Manage branch and tag protection rules on one of your repositories",
            action<ProtectListArgs>("list", cmd_protect_list)
                .about("List the repository's protection rules")
                .opt(&ProtectListArgs::id, id_arg("Repository identifier (d-tag)")),
            action<ProtectSetArgs>("set", cmd_protect_set)
                .about("Create or replace the rule for an exact ref pattern")
                .opt(&ProtectSetArgs::id, id_arg("Repository identifier (d-tag)"))
                .opt(&ProtectSetArgs::ref_pattern,
                     ref_arg("Full ref pattern, such as refs/heads/main or refs/heads/*"))
                .opt(&ProtectSetArgs::push,
                     Arg::option("push")
                         .help("Minimum role allowed to push")
                         .possible_values({{"owner", "Repository owner only"},
                                           {"admin", "Repository owner or channel admin"},
                                           {"member", "Any channel member"}}))
                .opt(&ProtectSetArgs::no_force_push,
                     Arg::flag("no_force_push").help("Reject non-fast-forward updates"))
                .opt(&ProtectSetArgs::no_delete,
                     Arg::flag("no_delete").help("Reject deletion of matching refs"))
                .opt(&ProtectSetArgs::require_patch,
                     Arg::flag("require_patch")
                         .help("Require the NIP-34 patch workflow instead of direct pushes")),
            action<ProtectRemoveArgs>("remove", cmd_protect_remove)
                .about("Remove every protection rule for an exact ref pattern")
                .opt(&ProtectRemoveArgs::id, id_arg("Repository identifier (d-tag)"))
                .opt(&ProtectRemoveArgs::ref_pattern, ref_arg("Full ref pattern to remove"))),
  };
  // Callers share this one instance, so its address stays the same across calls.
  return f;
}

}  // namespace sorn::cli::commands::repos
