/*
 * Tests SecretGuard's whole-word matching and redaction, secret_key_argument's naming of the
 * offending argument across subcommands and the environment, and secret_key_of_raw_args's choice
 * between command line and environment. Each test generates fresh random keys, so a second key's
 * forms serve as near misses that must not match.
 */
#include "cli/secret_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "cli/args.h"
#include "nostr/nip19.h"
#include "util/hex.h"

namespace sorn::cli {
namespace {

// Upper-casing checks that matching ignores case, since the guard's stored forms are lower case.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// Members initialise in declaration order, so hex and nsec are both derived from the key generated
// just above them.
struct Keys {
  nostr::SecretKey key = nostr::SecretKey::generate();
  std::string hex = hex::encode(key.bytes());
  std::string nsec = nip19::encode_nsec(key.bytes());
};

TEST(SecretGuard, FindsTheKeyAsAWholeWordInEitherFormAndCase) {
  const Keys k;
  const Keys other;
  const SecretGuard guard(k.key);
  // The first rows show that whitespace, a "nostr:" prefix, a comma, JSON quoting and "--owner="
  // never hide the key, because each is a separator. The later rows must not match: the public
  // key, another key, a 63-digit run, and a 65- or 128-digit run that is not the key's exact
  // length.
  const std::vector<std::pair<std::string, bool>> rows = {
      {k.hex, true},
      {upper(k.hex), true},
      {k.hex.substr(0, 10) + upper(k.hex.substr(10)), true},
      {k.nsec, true},
      {upper(k.nsec), true},
      {" \t" + k.hex + "\n", true},
      {"nostr:" + k.nsec, true},
      {other.hex + "," + k.hex, true},
      {"[\"p\",\"" + k.hex + "\"]", true},
      {"--owner=" + k.hex, true},
      {k.key.public_key().hex(), false},
      {other.hex, false},
      {other.nsec, false},
      {k.hex.substr(1), false},  // one digit short
      {"0" + k.hex, false},      // part of a longer word
      {k.hex + k.hex, false},    // likewise
      {k.nsec.substr(0, 60), false},
      {"", false},
  };
  for (const auto& [text, found] : rows) EXPECT_EQ(guard.found_in(text), found) << text;
}

TEST(SecretGuard, RedactsEveryOccurrence) {
  const Keys k;
  const SecretGuard guard(k.key);
  // Punctuation around each match is kept, and the upper-case nsec inside quotes is replaced too.
  EXPECT_EQ(guard.redact("a " + k.hex + " b '" + upper(k.nsec) + "'," + k.hex), "a *** b '***',***");
  // Sixty-two digits of the key are not the whole key, so the text comes back unchanged.
  EXPECT_EQ(guard.redact("nothing here " + k.hex.substr(2)), "nothing here " + k.hex.substr(2));
  EXPECT_EQ(guard.redact(""), "");
}

TEST(SecretGuard, NamesTheFirstArgumentHoldingTheKey) {
  using args::Arg;
  const Keys k;
  const SecretGuard guard(k.key);
  args::Command root("sorn");
  // relay can be filled from SORN_RELAY_URL, which lets a later case show the environment suffix
  // in the message.
  root.arg(Arg::option("private_key")).arg(Arg::option("relay").env("SORN_RELAY_URL"));
  root.subcommand(args::Command("mem").subcommand(args::Command("set")
                                                      .arg(Arg::positional("slug"))
                                                      .arg(Arg::positional("value"))
                                                      .arg(Arg::option("owner"))));
  const auto run = [&](std::vector<std::string> line,
                       std::vector<std::pair<std::string, std::string>> env = {}) {
    args::ParseOptions opts;
    // The getenv lambda captures nothing, so the variables it reads live in a static that each run
    // replaces.
    static std::vector<std::pair<std::string, std::string>> vars;
    vars = std::move(env);
    opts.getenv = [](const char* name) -> const char* {
      for (const auto& [n, v] : vars)
        if (n == name) return v.c_str();
      return nullptr;
    };
    auto m = args::parse(root, line, opts);
    EXPECT_TRUE(m) << (m ? "" : m.error().message);
    return secret_key_argument(root, *m, guard);
  };
  const std::string tail = " is this identity's secret key: refusing to use it (give the public key instead)";
  // The key given at the root private_key option is its expected place and is not reported.
  EXPECT_EQ(run({"--private-key", k.hex, "mem", "set", "s", "v"}), std::nullopt);  // the key's own place
  EXPECT_EQ(run({"mem", "set", "s", "v", "--owner", upper(k.hex)}), "the value given to --owner" + tail);
  EXPECT_EQ(run({"mem", "set", "s", k.nsec}), "the value given to <VALUE>" + tail);
  // The key is found inside a URL because "/" separates words.
  EXPECT_EQ(run({"mem", "set", "s", "v"}, {{"SORN_RELAY_URL", "http://h/" + k.hex}}),
            "the value given to --relay (SORN_RELAY_URL)" + tail);
  EXPECT_EQ(run({"mem", "set", "s", "v", "--owner", k.key.public_key().hex()}), std::nullopt);
}

TEST(SecretGuard, KeyFromTheRawCommandLineOrEnvironment) {
  const Keys k;
  const Keys env_key;
  // The getenv parameter is a plain function pointer, so the lambda cannot capture and reads a
  // static instead.
  static std::string env_value;
  env_value = env_key.hex;
  const auto getenv = [](const char* name) -> const char* {
    return std::string_view(name) == "SORN_PRIVATE_KEY" ? env_value.c_str() : nullptr;
  };
  const auto found = [&](std::vector<std::string> line) {
    auto key = secret_key_of_raw_args(line, getenv);
    return key ? hex::encode(key->bytes()) : std::string("none");
  };
  EXPECT_EQ(found({"--private-key", k.hex, "mem"}), k.hex);
  // The nsec given in the "=" form decodes to the same bytes as the hex form.
  EXPECT_EQ(found({"--private-key=" + k.nsec, "mem"}), k.hex);
  // With no option on the command line, the key comes from SORN_PRIVATE_KEY.
  EXPECT_EQ(found({"mem", "ls"}), env_key.hex);
  EXPECT_EQ(found({"--", "--private-key", k.hex}), env_key.hex);
  // An invalid value on the command line gives nothing even though the environment holds a valid
  // key.
  EXPECT_EQ(found({"--private-key", "not-a-key"}), "none");
  EXPECT_EQ(
      secret_key_of_raw_args(std::vector<std::string>{}, [](const char*) -> const char* { return nullptr; }),
      std::nullopt);
}

}  // namespace
}  // namespace sorn::cli
