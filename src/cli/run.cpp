#include "cli/run.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "cli/actions.h"
#include "cli/args.h"
#include "cli/output.h"
#include "cli/relay_client.h"
#include "client/sorn_client.h"
#include "nostr/keys.h"
#include "sdk/nip_oa.h"
#include "util/json.h"
#include "util/text.h"
#include "util/unicode.h"
#include "util/wipe.h"

namespace sorn::cli {

namespace {

// Whether the chosen action needs the relay client: all but the local ones (`pack`), which run before any
// key is read.
bool needs_client(const Cmd& cmd) {
  return std::visit([](const auto& v) { return family_of(v).needs_client(v); }, cmd);
}

// Hands the subcommand to its family's handler.
CliResult<void> dispatch(const client::SornClient* client, const Cmd& cmd, OutputFormat format) {
  return std::visit([&](const auto& v) { return family_of(v).run(client, v, format); }, cmd);
}

}  // namespace

std::string normalize_auth_tag_input(std::string_view text) {
  const std::string_view trimmed = unicode::trim(text);
  if (json::parse_carried(trimmed)) return std::string(trimmed);
  if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
    const std::string_view inner = trimmed.substr(1, trimmed.size() - 2);
    json::Array pieces;
    for (const std::string_view piece : text::split(inner, ','))
      pieces.emplace_back(std::string(unicode::trim(piece)));
    const bool quoted = std::any_of(pieces.begin(), pieces.end(), [](const json::Value& v) {
      return v.as_string().find('"') != std::string::npos;
    });
    if (pieces.size() == 4 && !quoted)
      return json::dump(json::Value(std::move(pieces)), json::KeyOrder::Insertion);
  }
  return std::string(trimmed);
}

CliResult<void> run(Cli& cli) {
  std::string relay = client::normalize_relay_url(cli.relay);

  if (!needs_client(cli.cmd)) return dispatch(nullptr, cli.cmd, cli.format);

  if (!cli.private_key) {
    return unexpected(CliError::auth("SORN_PRIVATE_KEY is required (use --private-key or set env var)"));
  }
  // Parsed exactly as given: no trimming. The parser's own wording never reaches the user, so that
  // nothing about the key's text can leak through it.
  auto key = nostr::SecretKey::parse(*cli.private_key);
  if (!key) return unexpected(CliError::key("invalid SORN_PRIVATE_KEY: Invalid secret key"));
  const nostr::PublicKey pubkey = key->public_key();

  std::optional<nostr::Tag> tag;
  std::optional<std::string> header;
  if (cli.auth_tag && !cli.auth_tag->empty()) {
    std::string text = normalize_auth_tag_input(*cli.auth_tag);
    auto parsed = sdk::parse_auth_tag(text);
    if (!parsed) {
      secure_wipe(text.data(), text.size());
      return unexpected(CliError::auth("SORN_AUTH_TAG is malformed: " + parsed.error().display()));
    }
    auto owner = sdk::verify_auth_tag(text, pubkey);
    secure_wipe(text.data(), text.size());
    if (!owner) {
      return unexpected(CliError::auth("SORN_AUTH_TAG verification failed for pubkey " + pubkey.hex() + ": " +
                                       owner.error().display()));
    }
    json::Array values;
    for (const auto& v : *parsed) values.emplace_back(v);
    header = json::dump(json::Value(std::move(values)), json::KeyOrder::Insertion);
    tag = std::move(*parsed);
  }

  auto client = open_relay_client(std::move(relay), std::move(*key), std::move(tag), std::move(header));
  if (!client) return unexpected(std::move(client).error());
  return dispatch(&*client, cli.cmd, cli.format);
}

int guard_exceptions(const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    // Written from a constant: building a message could need the memory that just ran out.
    static constexpr char kLine[] =
        "{\"error\":\"error\",\"message\":\"out of memory\",\"retryable\":false}\n";
    write_stderr({kLine, sizeof kLine - 1});
    return CliError::other("").exit_code();
  } catch (const std::exception& e) {
    const CliError err = CliError::other(std::string("internal error: ") + e.what());
    print_error(err);
    return err.exit_code();
  } catch (...) {
    const CliError err = CliError::other("internal error");
    print_error(err);
    return err.exit_code();
  }
}

int run_from_args(std::span<std::string> argv) {
  args::ParseOptions opts;
  opts.color = args::stdout_color_enabled();
  std::span<const std::string> view(argv.data(), argv.size());
  ParseOutcome parsed = parse_command_line(view, opts);
  for (auto& a : argv) secure_wipe(a.data(), a.capacity());

  int status = 0;
  switch (parsed.kind) {
    case ParseOutcome::Kind::Help:
      write_stdout(parsed.text);
      break;
    case ParseOutcome::Kind::Error:
      print_error(CliError::usage(std::move(parsed.text)));
      status = 1;
      break;
    case ParseOutcome::Kind::Run: {
      // The secrets are wiped whatever happens in the command, so an exception is caught here first.
      CliResult<void> r;
      try {
        r = run(*parsed.cli);
      } catch (...) {
        parsed.cli->wipe_secrets();
        throw;
      }
      parsed.cli->wipe_secrets();
      if (!r) {
        print_error(r.error());
        status = r.error().exit_code();
      }
      break;
    }
  }
  // A result that could not be written is lost: not a success. An error already reported keeps its code.
  if (auto out = finish_stdout(); !out && status == 0) {
    print_error(out.error());
    status = out.error().exit_code();
  }
  return status;
}

}  // namespace sorn::cli
