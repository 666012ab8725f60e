#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "cli/actions.h"
#include "cli/args.h"
#include "cli/cli.h"
#include "cli/secret_guard.h"
#include "util/url.h"
#include "util/wipe.h"

namespace sorn::cli {

namespace {

template <class C>
CliResult<Cmd> convert_family(const FamilyRow<C>& row, const args::Matches& m) {
  auto r = row.declared().convert(m);
  if (!r) return unexpected(std::move(r).error());
  return Cmd(std::in_place_type<C>, std::move(*r));
}

// The value of the family of that name; none when no family has it.
std::optional<CliResult<Cmd>> convert(const std::string& name, const args::Matches& m) {
  std::optional<CliResult<Cmd>> out;
  auto try_row = [&](const auto& row) {
    if (!out && name == row.name) out = convert_family(row, m);
  };
  std::apply([&](const auto&... row) { (try_row(row), ...); }, kFamilies);
  return out;
}

// A family's top-level command, its actions defined when the parser first needs them.
args::Command family_command(const char* name, const char* about, const char* long_about) {
  args::Command c(name);
  c.about(about).subcommand_required().help_on_nothing();
  if (long_about) c.long_about(long_about);
  return c;
}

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
  std::apply(
      [&](const auto&... row) {
        (root.subcommand(family_command(row.name, row.about, row.long_about)
                             .define([declared = row.declared](args::Command& c) { declared().define(c); })),
         ...);
      },
      kFamilies);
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
  auto cmd = convert(name, *m.subcommand());
  if (!cmd) {
    cli.wipe_secrets();
    return fail("the subcommand '" + name + "' wasn't recognized");
  }
  if (!*cmd) {
    cli.wipe_secrets();
    return fail(cmd->error().text());
  }
  cli.cmd = std::move(**cmd);
  out.kind = ParseOutcome::Kind::Run;
  out.cli = std::move(cli);
  return out;
}

}  // namespace sorn::cli
