/*
 * Detects and hides the identity's secret key in command-line text. SecretGuard holds the key's
 * hex and nsec forms, and any_word cuts text into maximal runs of ASCII letters and digits; each
 * run is compared with both forms ignoring case, so found_in and redact share one idea of what a
 * key word is. secret_key_argument walks the parsed matches down the subcommand chain, in step
 * with the command tree, and names the first argument whose value holds the key.
 * secret_key_of_raw_args finds the key in the raw arguments or the environment for errors raised
 * before any parse result exists. The guard wipes its copies when destroyed.
 */
#include "cli/secret_guard.h"

#include <cstdlib>

#include "cli/args.h"
#include "nostr/nip19.h"
#include "util/hex.h"
#include "util/text.h"
#include "util/wipe.h"

namespace sorn::cli {

namespace {

bool is_word_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Calls f(begin, end) for every maximal run of ASCII letters and digits; stops when f returns true.
template <class F>
bool any_word(std::string_view text, F&& f) {
  // Splitting "x,ab" gives the runs [0,1) and [2,4); the comma belongs to no run.
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_word_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && is_word_char(text[j])) ++j;
    // Stopping at the first true lets found_in return on the first match without scanning the
    // rest.
    if (f(i, j)) return true;
    i = j;
  }
  return false;
}

// How help and usage name an argument.
std::string display_name(const args::Arg* a, std::string_view id, args::ValueSource source) {
  // A null Arg (id not declared on this command) gives "<id>", a positional gives its value name
  // in angle brackets, any other gives "--" and its long name. The environment variable is
  // appended only when the value came from it, as in "--relay (SORN_RELAY_URL)".
  std::string name;
  if (a == nullptr) {
    name = "<" + std::string(id) + ">";
  } else if (a->is_positional()) {
    name = "<" + a->value_name_ + ">";
  } else {
    name = "--" + a->long_;
  }
  if (a != nullptr && source == args::ValueSource::Env && !a->env_.empty()) name += " (" + a->env_ + ")";
  return name;
}

const args::Arg* find_arg(const args::Command& c, std::string_view id) {
  for (const auto& a : c.args()) {
    if (a.id_ == id) return &a;
  }
  return nullptr;
}

const args::Command* find_sub(const args::Command& c, std::string_view name) {
  for (const auto& s : c.subcommands()) {
    if (s.name() == name) return &s;
  }
  return nullptr;
}

}  // namespace

SecretGuard::SecretGuard(const nostr::SecretKey& key) {
  hex_ = hex::encode(key.bytes());
  nsec_ = nip19::encode_nsec(key.bytes());
  // The comparison in is_key ignores case anyway; lowering keeps the stored form lower case, as
  // the header states for both fields.
  for (auto& c : nsec_) c = text::ascii_lower(c);
}

SecretGuard::~SecretGuard() {
  // Overwrites the key text in place before the strings release their buffers.
  secure_wipe(hex_.data(), hex_.size());
  secure_wipe(nsec_.data(), nsec_.size());
}

bool SecretGuard::is_key(std::string_view word) const {
  return text::equal_ignoring_ascii_case(word, hex_) || text::equal_ignoring_ascii_case(word, nsec_);
}

bool SecretGuard::found_in(std::string_view text) const {
  return any_word(text, [&](std::size_t b, std::size_t e) { return is_key(text.substr(b, e - b)); });
}

std::string SecretGuard::redact(std::string_view text) const {
  std::string out;
  std::size_t done = 0;
  // The callback always returns false, so every word is visited; done marks where the next
  // unchanged span starts. For "a KEY b" the output gets "a ", then "***", done moves past KEY,
  // and the final append adds " b".
  any_word(text, [&](std::size_t b, std::size_t e) {
    if (is_key(text.substr(b, e - b))) {
      out.append(text.substr(done, b - done));
      out += "***";
      done = e;
    }
    return false;
  });
  out.append(text.substr(done));
  return out;
}

std::optional<std::string> secret_key_argument(const args::Command& root, const args::Matches& matches,
                                               const SecretGuard& guard) {
  const args::Command* cmd = &root;
  const args::Matches* m = &matches;
  // cmd and m advance together; find_sub gives null when the tree has no subcommand of that name,
  // which ends the walk.
  while (cmd != nullptr && m != nullptr) {
    for (const auto& e : m->entries()) {
      // Only the root's private_key entry is skipped; an argument with the same id under a
      // subcommand is still checked.
      if (cmd == &root && e.id == "private_key") continue;
      for (const auto& v : e.values) {
        if (!guard.found_in(v)) continue;
        // The message names the argument but never repeats the value, so the key itself is not
        // printed.
        return "the value given to " + display_name(find_arg(*cmd, e.id), e.id, e.source) +
               " is this identity's secret key: refusing to use it (give the public key instead)";
      }
    }
    const std::string& sub = m->subcommand_name();
    if (sub.empty()) break;
    cmd = find_sub(*cmd, sub);
    m = m->subcommand();
  }
  return std::nullopt;
}

std::optional<nostr::SecretKey> secret_key_of_raw_args(std::span<const std::string> args,
                                                       const char* (*getenv)(const char*)) {
  static constexpr std::string_view kOption = "--private-key";
  std::optional<std::string_view> text;
  // The loop ends at the first option found, so a repeated option's first value wins.
  for (std::size_t i = 0; i < args.size() && !text; ++i) {
    const std::string_view a = args[i];
    // After "--" the remaining words are positional, so a "--private-key" there is not read.
    if (a == "--") break;
    // "--private-key" as the last word, with no value after it, is ignored and the environment is
    // tried instead.
    if (a == kOption && i + 1 < args.size()) {
      text = args[i + 1];
    } else if (a.size() > kOption.size() && a.starts_with(kOption) && a[kOption.size()] == '=') {
      text = a.substr(kOption.size() + 1);
    }
  }
  if (!text) {
    // A caller-supplied getenv replaces the process environment, which lets tests supply their own
    // variables.
    const char* env = getenv != nullptr ? getenv("SORN_PRIVATE_KEY") : std::getenv("SORN_PRIVATE_KEY");
    if (env == nullptr) return std::nullopt;
    text = env;
  }
  // A value found on the command line that fails to parse gives nothing; the environment is not
  // consulted as a fallback.
  auto key = nostr::SecretKey::parse(*text);
  if (!key) return std::nullopt;
  return std::move(*key);
}

}  // namespace sorn::cli
