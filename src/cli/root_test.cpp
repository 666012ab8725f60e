#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/cli.h"

namespace sorn::cli {
namespace {

std::map<std::string, std::string>& fake_env() {
  static std::map<std::string, std::string> env;
  return env;
}

const char* fake_getenv(const char* name) {
  auto it = fake_env().find(name);
  return it == fake_env().end() ? nullptr : it->second.c_str();
}

ParseOutcome parse(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  fake_env() = std::move(env);
  args.insert(args.begin(), "sorn");
  args::ParseOptions opts;
  opts.getenv = fake_getenv;
  return parse_command_line(args, opts);
}

const std::vector<std::pair<std::string, std::string>> kCommands = {
    {"huddle", "Discover Huddles and invite or dismiss Realtime agents"},
    {"agents", "Draft owner-reviewed agent creation and updates"},
    {"messages", "Send, read, search, and manage messages"},
    {"channels", "Create, configure, and manage channels"},
    {"canvas", "Get and set channel canvas documents"},
    {"reactions", "Add, remove, and list emoji reactions"},
    {"emoji", "Manage your custom emoji set (workspace palette is the union of all members' sets)"},
    {"dms", "List, open, and manage direct messages"},
    {"users", "Look up users and manage profiles and presence"},
    {"workflows", "Create, trigger, and manage workflows"},
    {"feed", "Read the activity feed"},
    {"social", "Publish notes and manage the social graph (NIP-01/02)"},
    {"notes", "Publish and edit long-form NIP-23 notes — team knowledge base"},
    {"repos", "Announce and discover git repositories (NIP-34)"},
    {"projects", "Create and manage multi-repo projects (NIP-MP)"},
    {"patches", "Send, get, list, and set status on git patches (NIP-34)"},
    {"issues", "Create, get, list, and set status on git issues (NIP-34)"},
    {"pr", "Open, update, list, and set status on git pull requests (NIP-34)"},
    {"media", "Upload and download relay Blossom media"},
    {"upload", "Upload files to the relay's Blossom store"},
    {"mem", "Agent engram management — persistent memory per NIP-AE"},
    {"pack", "Persona pack operations (local, no relay connection needed)"},
    {"moderation", "Community moderation — reports queue, bans, timeouts, audit trail"},
};

const char* kLongAbout =
    "Sorn CLI — interact with a Sorn relay\n"
    "\n"
    "Configuration (flags override env vars):\n"
    "  SORN_RELAY_URL     Relay base URL        [default: http://localhost:3000]\n"
    "  SORN_PRIVATE_KEY   Nostr private key (hex or nsec)  [required]\n"
    "  SORN_AUTH_TAG      NIP-OA auth tag JSON  [optional]\n"
    "\n"
    "The 'pack' subcommand runs locally and does not require a relay connection.\n"
    "\n"
    "Exit codes: 0=ok  1=bad input  2=relay/network error  3=auth error  4=other  5=write conflict\n"
    "Errors are JSON on stderr: {\"error\": \"<category>\", \"message\": \"<detail>\"}";

TEST(RootCommand, LongAboutIsExact) {
  EXPECT_EQ(root_long_about(), kLongAbout);
  auto r = parse({"--help"});
  ASSERT_EQ(r.kind, ParseOutcome::Kind::Help);
  EXPECT_EQ(r.text.rfind(std::string(kLongAbout) + "\n\nUsage: sorn [OPTIONS] <COMMAND>\n", 0), 0u) << r.text;
}

TEST(RootCommand, ShortHelpListsTheSubcommandsInOrder) {
  auto r = parse({"-h"});
  ASSERT_EQ(r.kind, ParseOutcome::Kind::Help);
  EXPECT_EQ(r.text.rfind("Sorn CLI — interact with a Sorn relay\n\nUsage: sorn [OPTIONS] <COMMAND>\n", 0),
            0u);
  std::size_t at = 0;
  for (const auto& [name, about] : kCommands) {
    const auto pos = r.text.find("  " + name + " ", at);
    ASSERT_NE(pos, std::string::npos) << name;
    const auto eol = r.text.find('\n', pos);
    EXPECT_EQ(r.text.substr(eol - about.size(), about.size()), about);
    at = eol;
  }
  EXPECT_NE(r.text.find("  help ", at), std::string::npos);
  EXPECT_NE(r.text.find("[env: SORN_RELAY_URL=]"), std::string::npos);
  EXPECT_NE(r.text.find("[default: http://localhost:3000]"), std::string::npos);
  EXPECT_NE(r.text.find("[possible values: json, compact]"), std::string::npos);
  EXPECT_EQ(r.text.find("version"), std::string::npos);
}

TEST(RootCommand, HelpNamesVariablesButNeverSecretValues) {
  const std::map<std::string, std::string> env = {{"SORN_PRIVATE_KEY", "SECRETKEYVALUE"},
                                                  {"SORN_AUTH_TAG", "SECRETTAGVALUE"},
                                                  {"SORN_RELAY_URL", "http://relay.example:1"}};
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"--help"}, {"help"}, {"help", "pack"}, {"pack", "--help"}, {}, {"channels"}}) {
    auto r = parse(args, env);
    EXPECT_EQ(r.text.find("SECRETKEYVALUE"), std::string::npos);
    EXPECT_EQ(r.text.find("SECRETTAGVALUE"), std::string::npos);
  }
  auto r = parse({"--help"}, env);
  EXPECT_NE(r.text.find("[env: SORN_PRIVATE_KEY]"), std::string::npos);
  EXPECT_NE(r.text.find("[env: SORN_AUTH_TAG]"), std::string::npos);
  EXPECT_NE(r.text.find("[env: SORN_RELAY_URL=http://relay.example:1]"), std::string::npos);
  EXPECT_NE(r.text.find("- compact: Reduced fields for agent scanning"), std::string::npos);
  EXPECT_NE(r.text.find("- json:    Full normalized JSON (default)"), std::string::npos);

  // A password in the relay URL is shown as ***.
  auto pw = parse({"--help"}, {{"SORN_RELAY_URL", "https://alice:hunter2@relay.example/x"}});
  EXPECT_NE(pw.text.find("[env: SORN_RELAY_URL=https://alice:***@relay.example/x]"), std::string::npos);
  EXPECT_EQ(pw.text.find("hunter2"), std::string::npos);
}

TEST(RootCommand, NothingGivenShowsTheHelpAsAnError) {
  auto r = parse({});
  ASSERT_EQ(r.kind, ParseOutcome::Kind::Error);
  EXPECT_EQ(r.text.rfind("Sorn CLI — interact with a Sorn relay\n\nUsage: sorn [OPTIONS] <COMMAND>", 0), 0u);
  // A root option's variable counts as something given.
  auto with_env = parse({}, {{"SORN_RELAY_URL", "http://x"}});
  ASSERT_EQ(with_env.kind, ParseOutcome::Kind::Error);
  EXPECT_EQ(with_env.text.rfind("error: 'sorn' requires a subcommand but one was not provided", 0), 0u);
}

TEST(RootCommand, ParseErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string starts;
    std::string contains;
  };
  const std::vector<Case> cases = {
      {{"--version"}, "error: unexpected argument '--version' found", "Usage: sorn [OPTIONS] <COMMAND>"},
      {{"-V"}, "error: unexpected argument '-V' found", ""},
      {{"chanels", "list"},
       "error: unrecognized subcommand 'chanels'",
       "tip: a similar subcommand exists: 'channels'"},
      {{"--relay", "http://x"},
       "error: 'sorn' requires a subcommand but one was not provided",
       "[subcommands: huddle, agents,"},
      {{"--format", "COMPACT", "repos", "list"},
       "error: invalid value 'COMPACT' for '--format <FORMAT>'",
       "[possible values: json, compact]"},
      {{"--format", "text", "repos", "list"}, "error: invalid value 'text' for '--format <FORMAT>'", ""},
      {{"--relay"}, "error: a value is required for '--relay <RELAY>' but none was supplied", ""},
      {{"--relay", "a", "--relay", "b", "pack"},
       "error: the argument '--relay <RELAY>' cannot be used multiple times",
       ""},
      {{"--formt", "json", "pack"},
       "error: unexpected argument '--formt' found",
       "tip: a similar argument exists: '--format'"},
      {{"pack", "validate", "x", "--format", "compact"},
       "error: unexpected argument '--format' found",
       "Usage: sorn pack validate <PATH>"},
      {{"pack", "validate"}, "error: the following required arguments were not provided:\n  <PATH>", ""},
      {{"pack", "validate", "a", "b"}, "error: unexpected argument 'b' found", ""},
      {{"pack"},
       "Persona pack operations (local, no relay connection needed)\n\nUsage: sorn pack <COMMAND>",
       ""},
      {{"channels"}, "Create, configure, and manage channels\n\nUsage: sorn channels", ""},
      {{"help", "nope"}, "error: unrecognized subcommand 'nope'", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    auto r = parse(c.args);
    ASSERT_EQ(r.kind, ParseOutcome::Kind::Error) << r.text;
    EXPECT_EQ(r.text.rfind(c.starts, 0), 0u) << r.text;
    if (!c.contains.empty()) {
      EXPECT_NE(r.text.find(c.contains), std::string::npos) << r.text;
    }
    EXPECT_NE(r.text.back(), '\n');
  }
}

TEST(RootCommand, ValuesFromFlagsEnvironmentAndDefaults) {
  auto d = parse({"pack", "validate", "dir"});
  ASSERT_EQ(d.kind, ParseOutcome::Kind::Run) << d.text;
  EXPECT_EQ(d.cli->relay, "http://localhost:3000");
  EXPECT_FALSE(d.cli->private_key.has_value());
  EXPECT_FALSE(d.cli->auth_tag.has_value());
  EXPECT_EQ(d.cli->format, OutputFormat::Json);
  const auto* pack = std::get_if<commands::pack::PackCmd>(&d.cli->cmd);
  ASSERT_NE(pack, nullptr);
  const auto* p = std::get_if<commands::pack::ValidateArgs>(pack);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->path, "dir");

  auto e = parse({"--format", "compact", "pack", "inspect", "-"},
                 {{"SORN_RELAY_URL", "wss://r/"}, {"SORN_PRIVATE_KEY", ""}, {"SORN_AUTH_TAG", ""}});
  ASSERT_EQ(e.kind, ParseOutcome::Kind::Run) << e.text;
  EXPECT_EQ(e.cli->relay, "wss://r/");
  EXPECT_EQ(e.cli->private_key, std::optional<std::string>(""));
  EXPECT_EQ(e.cli->auth_tag, std::optional<std::string>(""));
  EXPECT_EQ(e.cli->format, OutputFormat::Compact);
  EXPECT_EQ(std::get<commands::pack::InspectArgs>(std::get<commands::pack::PackCmd>(e.cli->cmd)).path, "-");

  auto f =
      parse({"--relay=http://flag", "--private-key", "flagkey", "--auth-tag", "flagtag", "channels", "list"},
            {{"SORN_RELAY_URL", "http://env"}, {"SORN_PRIVATE_KEY", "envkey"}, {"SORN_AUTH_TAG", "envtag"}});
  ASSERT_EQ(f.kind, ParseOutcome::Kind::Run) << f.text;
  EXPECT_EQ(f.cli->relay, "http://flag");
  EXPECT_EQ(f.cli->private_key, std::optional<std::string>("flagkey"));
  EXPECT_EQ(f.cli->auth_tag, std::optional<std::string>("flagtag"));
  EXPECT_TRUE(std::holds_alternative<commands::channels::ChannelsCmd>(f.cli->cmd));
  f.cli->wipe_secrets();
  EXPECT_EQ(f.cli->private_key, std::optional<std::string>(""));
}

TEST(RootCommand, HelpRequests) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"help"},
                                                                {"help", "pack"},
                                                                {"help", "pack", "validate"},
                                                                {"pack", "help", "inspect"},
                                                                {"pack", "validate", "--help"},
                                                                {"pack", "-h"},
                                                                {"channels", "--help"},
                                                                {"help", "channels"}}) {
    auto r = parse(args);
    EXPECT_EQ(r.kind, ParseOutcome::Kind::Help) << r.text;
  }
  auto v = parse({"help", "pack", "validate"});
  EXPECT_EQ(v.text.rfind("Validate a persona pack directory\n\nUsage: sorn pack validate <PATH>\n", 0), 0u)
      << v.text;
  EXPECT_NE(v.text.find("Arguments:\n  <PATH>  Path to the pack directory\n"), std::string::npos) << v.text;
}

}  // namespace
}  // namespace sorn::cli
