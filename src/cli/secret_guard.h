// Keeps the identity's secret key out of everything a command sends or shows: a value given on the
// command line that holds the key (for example typed where a public key is expected) is refused before the
// command runs, and a parse error that quotes the command line has the key blotted out.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "nostr/keys.h"

namespace sorn::cli {

namespace args {
class Command;
class Matches;
}  // namespace args

class SecretGuard {
 public:
  explicit SecretGuard(const nostr::SecretKey& key);
  ~SecretGuard();
  SecretGuard(const SecretGuard&) = delete;
  SecretGuard& operator=(const SecretGuard&) = delete;

  // True when text holds the key as a whole word: its 64 hex digits or its nsec, in either case, with
  // nothing but non-alphanumeric characters (or the ends) around it. Trimming, quoting, a "nostr:" prefix or
  // a comma-separated list do not hide it.
  bool found_in(std::string_view text) const;
  // The text with every such word replaced by "***".
  std::string redact(std::string_view text) const;

 private:
  bool is_key(std::string_view word) const;
  std::string hex_;   // lower case
  std::string nsec_;  // lower case
};

// The first argument of the parsed command line, at any level of subcommands, whose value holds the key:
// the usage error that names it without showing the value. The private key option itself is not checked.
std::optional<std::string> secret_key_argument(const args::Command& root, const args::Matches& matches,
                                               const SecretGuard& guard);

// The identity's key as the command line or the environment gives it, read without the parser (for
// parse errors, which come before any parsed value): "--private-key V", "--private-key=V", then
// SORN_PRIVATE_KEY. Nothing when absent or not a valid key.
std::optional<nostr::SecretKey> secret_key_of_raw_args(std::span<const std::string> args,
                                                       const char* (*getenv)(const char*));

}  // namespace sorn::cli
