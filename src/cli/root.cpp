#include <array>
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/cli.h"
#include "cli/secret_guard.h"
#include "util/url.h"
#include "util/wipe.h"

namespace sorn::cli {

namespace {

using Convert = CliResult<Cmd> (*)(const args::Matches&);

template <class T, CliResult<T> (*F)(const args::Matches&)>
CliResult<Cmd> wrap(const args::Matches& m) {
  auto r = F(m);
  if (!r) return unexpected(std::move(r).error());
  return Cmd(std::in_place_type<T>, std::move(*r));
}

struct Family {
  const char* name;
  const char* about;
  args::DefineFn define;
  Convert convert;
};

namespace c = commands;

// The 23 subcommands in the order help lists them.
const std::array<Family, 23> kFamilies = {{
    {"huddle", "Discover Huddles and invite or dismiss Realtime agents", c::huddle::define,
     wrap<HuddleCmd, c::huddle::from_matches>},
    {"agents", "Draft owner-reviewed agent creation and updates", c::agents::define,
     wrap<AgentsCmd, c::agents::from_matches>},
    {"messages", "Send, read, search, and manage messages", c::messages::define,
     wrap<MessagesCmd, c::messages::from_matches>},
    {"channels", "Create, configure, and manage channels", c::channels::define,
     wrap<ChannelsCmd, c::channels::from_matches>},
    {"canvas", "Get and set channel canvas documents", c::channels::define_canvas,
     wrap<CanvasCmd, c::channels::canvas_from_matches>},
    {"reactions", "Add, remove, and list emoji reactions", c::reactions::define,
     wrap<ReactionsCmd, c::reactions::from_matches>},
    {"emoji", "Manage your custom emoji set (workspace palette is the union of all members' sets)",
     c::emoji::define, wrap<EmojiCmd, c::emoji::from_matches>},
    {"dms", "List, open, and manage direct messages", c::dms::define, wrap<DmsCmd, c::dms::from_matches>},
    {"users", "Look up users and manage profiles and presence", c::users::define,
     wrap<UsersCmd, c::users::from_matches>},
    {"workflows", "Create, trigger, and manage workflows", c::workflows::define,
     wrap<WorkflowsCmd, c::workflows::from_matches>},
    {"feed", "Read the activity feed", c::feed::define, wrap<FeedCmd, c::feed::from_matches>},
    {"social", "Publish notes and manage the social graph (NIP-01/02)", c::social::define,
     wrap<SocialCmd, c::social::from_matches>},
    {"notes", "Publish and edit long-form NIP-23 notes — team knowledge base", c::notes::define,
     wrap<NotesCmd, c::notes::from_matches>},
    {"repos", "Announce and discover git repositories (NIP-34)", c::repos::define,
     wrap<ReposCmd, c::repos::from_matches>},
    {"projects", "Create and manage multi-repo projects (NIP-MP)", c::projects::define,
     wrap<ProjectsCmd, c::projects::from_matches>},
    {"patches", "Send, get, list, and set status on git patches (NIP-34)", c::patches::define,
     wrap<PatchesCmd, c::patches::from_matches>},
    {"issues", "Create, get, list, and set status on git issues (NIP-34)", c::issues::define,
     wrap<IssuesCmd, c::issues::from_matches>},
    {"pr", "Open, update, list, and set status on git pull requests (NIP-34)", c::pr::define,
     wrap<PrCmd, c::pr::from_matches>},
    {"media", "Upload and download relay Blossom media", c::upload::define_media,
     wrap<MediaCmd, c::upload::media_from_matches>},
    {"upload", "Upload files to the relay's Blossom store", c::upload::define,
     wrap<UploadCmd, c::upload::from_matches>},
    {"mem", "Agent engram management — persistent memory per NIP-AE", c::mem::define,
     wrap<MemCmd, c::mem::from_matches>},
    {"pack", "Persona pack operations (local, no relay connection needed)", c::pack::define,
     wrap<PackCmd, c::pack::from_matches>},
    {"moderation", "Community moderation — reports queue, bans, timeouts, audit trail", c::moderation::define,
     wrap<ModerationCmd, c::moderation::from_matches>},
}};

void wipe(std::string& s) {
  secure_wipe(s.data(), s.capacity());
  s.clear();
}

}  // namespace

void Cli::wipe_secrets() {
  if (private_key) wipe(*private_key);
  if (auth_tag) wipe(*auth_tag);
}

std::string root_long_about() {
  std::string s;
  s += "Sorn CLI — interact with a Sorn relay\n";
  s += "\n";
  s += "Configuration (flags override env vars):\n";
  s += "  SORN_RELAY_URL     Relay base URL        [default: ";
  s += kDefaultRelayUrl;
  s += "]\n";
  s += "  SORN_PRIVATE_KEY   Nostr private key (hex or nsec)  [required]\n";
  s += "  SORN_AUTH_TAG      NIP-OA auth tag JSON  [optional]\n";
  s += "\n";
  s += "The 'pack' subcommand runs locally and does not require a relay connection.\n";
  s += "\n";
  s += "Exit codes: 0=ok  1=bad input  2=relay/network error  3=auth error  4=other  5=write conflict\n";
  s += "Errors are JSON on stderr: {\"error\": \"<category>\", \"message\": \"<detail>\"}";
  return s;
}

args::Command root_command() {
  using args::Arg;
  args::Command root("sorn");
  root.about("Sorn CLI — interact with a Sorn relay").long_about(root_long_about());
  root.arg(Arg::option("relay")
               .value_name("RELAY")
               .help("Relay URL (http:// or https://). Overrides SORN_RELAY_URL env var")
               .env("SORN_RELAY_URL")
               .shown_as(url::redact_password)
               .default_value(kDefaultRelayUrl));
  root.arg(Arg::option("private_key")
               .value_name("PRIVATE_KEY")
               .help("Nostr private key (hex or nsec). This is the CLI's identity")
               .env("SORN_PRIVATE_KEY", /*show_value=*/false));
  root.arg(Arg::option("auth_tag")
               .value_name("AUTH_TAG")
               .help("NIP-OA auth tag JSON (owner attestation). Injected into every signed event")
               .env("SORN_AUTH_TAG", /*show_value=*/false));
  root.arg(Arg::option("format")
               .value_name("FORMAT")
               .help("Output format: 'json' (default, full fields) or 'compact' (reduced fields)")
               .possible_values({{"json", "Full normalized JSON (default)"},
                                 {"compact", "Reduced fields for agent scanning"}})
               .default_value("json"));
  for (const auto& f : kFamilies) {
    root.subcommand(
        args::Command(f.name).about(f.about).subcommand_required().help_on_nothing().define(f.define));
  }
  root.subcommand_required().help_on_nothing();
  return root;
}

ParseOutcome parse_command_line(std::span<const std::string> argv, const args::ParseOptions& opts) {
  ParseOutcome out;
  args::Command root = root_command();
  const auto rest = argv.empty() ? argv : argv.subspan(1);
  auto parsed = args::parse(root, rest, opts);
  if (!parsed) {
    auto& e = parsed.error();
    out.kind =
        e.kind == args::ParseError::Kind::DisplayHelp ? ParseOutcome::Kind::Help : ParseOutcome::Kind::Error;
    out.text = std::move(e.message);
    // A parse error may quote what was typed, the secret key too when it stands where it does not belong.
    if (out.kind == ParseOutcome::Kind::Error) {
      if (auto key = secret_key_of_raw_args(rest, opts.getenv)) out.text = SecretGuard(*key).redact(out.text);
    }
    while (out.kind == ParseOutcome::Kind::Error && !out.text.empty() && out.text.back() == '\n')
      out.text.pop_back();
    return out;
  }
  args::Matches& m = *parsed;
  auto fail = [&](std::string text) {
    m.wipe_values("private_key");
    m.wipe_values("auth_tag");
    out.kind = ParseOutcome::Kind::Error;
    out.text = std::move(text);
    return out;
  };

  Cli cli;
  const auto* relay = m.value("relay");
  if (!relay) return fail("the following required argument was not provided: relay");
  cli.relay = *relay;
  cli.private_key = m.get("private_key");
  cli.auth_tag = m.get("auth_tag");
  const auto* format = m.value("format");
  if (!format) return fail("the following required argument was not provided: format");
  cli.format = *format == "compact" ? OutputFormat::Compact : OutputFormat::Json;
  m.wipe_values("private_key");
  m.wipe_values("auth_tag");

  // Checked before the family reads its values: its own errors may quote them, and the command may send
  // them. An invalid key is reported later, where the key is read.
  if (cli.private_key) {
    if (auto key = nostr::SecretKey::parse(*cli.private_key)) {
      if (auto refused = secret_key_argument(root, m, SecretGuard(*key))) {
        cli.wipe_secrets();
        return fail(std::move(*refused));
      }
    }
  }

  const std::string& name = m.subcommand_name();
  if (name.empty()) {
    cli.wipe_secrets();
    return fail("a subcommand is required but one was not provided");
  }
  for (const auto& f : kFamilies) {
    if (name != f.name) continue;
    auto cmd = f.convert(*m.subcommand());
    if (!cmd) {
      cli.wipe_secrets();
      return fail(cmd.error().text());
    }
    cli.cmd = std::move(*cmd);
    out.kind = ParseOutcome::Kind::Run;
    out.cli = std::move(cli);
    return out;
  }
  cli.wipe_secrets();
  return fail("the subcommand '" + name + "' wasn't recognized");
}

}  // namespace sorn::cli
