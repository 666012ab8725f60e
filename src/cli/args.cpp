/*
 * Implements a declarative command-line parser in which Arg and Command describe options, flags,
 * positionals and subcommands, LevelParser walks the argument list one command level at a time,
 * and Matches collects what each level found. parse first rejects any argument that is not valid
 * UTF-8, then hands the whole list to a LevelParser on the root command. A word naming a
 * subcommand starts a child LevelParser on the rest of the list; parent and child share one Path
 * vector that records the command chain for usage lines and help. After its tokens, each level
 * fills values from the environment, then from defaults, then checks conflicts, required arguments
 * and a required subcommand, in that order. Help requests and failures both travel back as
 * ParseError values whose message is ready to print, with text that looks like a secret key masked
 * first.
 */
#include "cli/args.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <utility>

#include "nostr/keys.h"
#include "nostr/uuid.h"
#include "util/hex.h"
#include "util/wipe.h"

namespace sorn::cli::args {

// ---- Arg and Command ----------------------------------------------------------------------------

namespace {

// Long names use '-' where ids use '_', so "reply_to" becomes "reply-to".
std::string dashed(std::string_view id) {
  std::string out(id);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Value names are the id in upper ASCII with '-' turned into '_': "reply_to" gives "REPLY_TO" and
// "dry-run" gives "DRY_RUN"; only a to z change case.
std::string upper(std::string_view id) {
  std::string out(id);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '-') c = '_';
  }
  return out;
}

}  // namespace

// The id is moved into the Arg last because dashed and upper both read it first.
Arg Arg::option(std::string id) {
  Arg a;
  a.long_ = dashed(id);
  a.value_name_ = upper(id);
  a.id_ = std::move(id);
  return a;
}

// A flag takes no value, so no value name is derived; only its presence is recorded.
Arg Arg::flag(std::string id) {
  Arg a;
  a.long_ = dashed(id);
  a.takes_value_ = false;
  a.id_ = std::move(id);
  return a;
}

// A positional gets no long name, so find_long never matches it; it is filled by its order among
// the command's positionals.
Arg Arg::positional(std::string id) {
  Arg a;
  a.positional_ = true;
  a.value_name_ = upper(id);
  a.id_ = std::move(id);
  return a;
}

// Exact, case-sensitive match; the pointer points into subs_ and is valid only while subs_ is not
// resized.
Command* Command::find_subcommand(std::string_view name) {
  for (auto& s : subs_) {
    if (s.name_ == name) return &s;
  }
  return nullptr;
}

// The function is moved out and define_ cleared before it runs, so a second call, or a call made
// from inside fn on this command, does nothing. The about texts are saved and restored around fn,
// so texts set before define() override any that fn sets.
void Command::ensure_defined() {
  if (!define_) return;
  DefineFn fn = std::move(define_);
  define_ = nullptr;
  std::string about = about_, long_about = long_about_;
  fn(*this);
  about_ = std::move(about);
  long_about_ = std::move(long_about);
}

// ---- Matches --------------------------------------------------------------------------------------

Matches::Entry* Matches::find(std::string_view id) {
  // Ids are unique per level because add returns an existing entry instead of appending a second
  // one.
  for (auto& e : entries_) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

const Matches::Entry* Matches::find(std::string_view id) const {
  for (const auto& e : entries_) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

// For an id already present, the existing entry keeps its first source; a later add with another
// source does not change it. The returned reference points into entries_ and is invalidated by the
// next add that appends.
Matches::Entry& Matches::add(std::string_view id, ValueSource source) {
  if (auto* e = find(id)) return *e;
  entries_.push_back(Entry{std::string(id), {}, source});
  return entries_.back();
}

// The subcommand matches are held by shared_ptr, so a copy of this Matches shares them instead of
// copying them.
void Matches::set_subcommand(std::string name, Matches m) {
  sub_name_ = std::move(name);
  sub_ = std::make_shared<Matches>(std::move(m));
}

// Default entries come only from fill_defaults; any other entry came from the command line or the
// environment.
bool Matches::any_explicit() const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [](const Entry& e) { return e.source != ValueSource::Default; });
}

// Passes each value's buffer at its full capacity, not just its size, to secure_wipe, then clears
// it. An unknown id does nothing.
void Matches::wipe_values(std::string_view id) {
  if (auto* e = find(id)) {
    for (auto& v : e->values) {
      secure_wipe(v.data(), v.capacity());
      v.clear();
    }
  }
}

bool Matches::contains(std::string_view id) const { return find(id) != nullptr; }

// Entries from the environment or a default give false here, unlike contains.
bool Matches::given(std::string_view id) const {
  const auto* e = find(id);
  return e && e->source == ValueSource::CommandLine;
}

std::optional<ValueSource> Matches::source(std::string_view id) const {
  const auto* e = find(id);
  if (!e) return std::nullopt;
  return e->source;
}

// With a repeated option the last value wins: for "--relay a --relay b" this returns "b". A flag
// entry holds no values, so it yields nullptr as well.
const std::string* Matches::value(std::string_view id) const {
  const auto* e = find(id);
  if (!e || e->values.empty()) return nullptr;
  return &e->values.back();
}

std::optional<std::string> Matches::get(std::string_view id) const {
  const auto* v = value(id);
  if (!v) return std::nullopt;
  return *v;
}

// Returns a copy; an unknown id gives an empty vector.
std::vector<std::string> Matches::values(std::string_view id) const {
  const auto* e = find(id);
  if (!e) return {};
  return e->values;
}

// True for any entry under id, whether it came from the command line or the environment.
bool Matches::flag(std::string_view id) const { return find(id) != nullptr; }

namespace {

// Accepts one leading '+', then requires from_chars to consume the whole text. "+42" gives 42;
// "42x" and "" give nullopt; an out-of-range value such as "70000" for uint16_t also gives
// nullopt.
template <class T>
std::optional<T> to_number(const std::string* v) {
  if (!v) return std::nullopt;
  std::string_view s = *v;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  T out{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::uint64_t> Matches::get_u64(std::string_view id) const {
  return to_number<std::uint64_t>(value(id));
}
std::optional<std::int64_t> Matches::get_i64(std::string_view id) const {
  return to_number<std::int64_t>(value(id));
}
std::optional<std::uint32_t> Matches::get_u32(std::string_view id) const {
  return to_number<std::uint32_t>(value(id));
}
std::optional<std::uint16_t> Matches::get_u16(std::string_view id) const {
  return to_number<std::uint16_t>(value(id));
}

// ---- Parsing --------------------------------------------------------------------------------------

namespace {

using Path = std::vector<const Command*>;

// ParseOptions::getenv replaces the process environment when set; both return nullptr for an unset
// variable.
const char* lookup_env(const ParseOptions& o, const char* name) {
  return o.getenv ? o.getenv(name) : std::getenv(name);
}

// Rejects a continuation byte in lead position, invalid lead bytes, sequences cut short at the
// end, overlong forms, UTF-16 surrogates D800..DFFF, and code points above 10FFFF.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const auto n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A lead byte whose sequence would run past the end of the text makes the whole string
    // invalid.
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Each length has a minimum code point, and anything below it is an overlong encoding. For
    // example, E0 80 80 decodes to 0 with len 3 and fails the cp < 0x800 test.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

// "--relay <RELAY>", "--broadcast", "<PATH>": how messages name an argument.
std::string arg_display(const Arg& a) {
  if (a.positional_) return "<" + a.value_name_ + ">";
  // An argument without a long name is shown by its short form, such as "-r".
  std::string out = a.long_.empty() ? std::string("-") + a.short_ : "--" + a.long_;
  if (a.takes_value_) out += " <" + a.value_name_ + ">";
  return out;
}

// Builds the message in a fixed order: error line, extra detail, tip, usage of the command path
// when usage_of is given, then the closing hint. Value errors pass nullptr and so carry no usage
// line.
ParseError make_error(ParseError::Kind kind, const std::string& text, const std::string& tip,
                      const Path* usage_of, const std::string& extra = {}) {
  std::string msg = "error: " + text;
  if (!extra.empty()) msg += "\n" + extra;
  if (!tip.empty()) msg += "\n\n  tip: " + tip;
  if (usage_of) msg += "\n\nUsage: " + render_usage(*usage_of);
  msg += "\n\nFor more information, try '--help'.";
  return ParseError{kind, std::move(msg)};
}

// Keeps the best score strictly above 0.7. On a tie the earlier name wins, because a later one
// must beat it. Returns "" when no name passes, which callers treat as no tip.
template <class Names>
std::string best_match(std::string_view typed, const Names& names) {
  double best = 0.7;
  std::string out;
  for (const auto& n : names) {
    const double s = jaro(typed, n);
    if (s > best) {
      best = s;
      out = n;
    }
  }
  return out;
}

// A secret key typed in the wrong place (64 hex digits or anything the key parser accepts, alone or
// after "=") is never repeated in a message: the error line would show it and logs would keep it.
bool looks_like_secret_key(std::string_view s) {
  // The recursion tests the text after each '=', so "--key=" followed by a 64-digit hex key is
  // also caught.
  if (auto eq = s.find('='); eq != std::string_view::npos && looks_like_secret_key(s.substr(eq + 1)))
    return true;
  return hex::is_hex(s, 64) || nostr::SecretKey::parse(s).has_value();
}

// Every word the user typed that goes into a message passes through here.
std::string shown(std::string_view s) { return looks_like_secret_key(s) ? "<secret key>" : std::string(s); }

// Checks a value against the argument's type and possible values; returns the error text or "".
std::optional<ParseError> check_value(const Arg& a, const std::string& v) {
  // With possible values set, the match is exact and case-sensitive, and the type check below is
  // skipped entirely.
  if (!a.possible_.empty()) {
    for (const auto& p : a.possible_) {
      if (p.name == v) return std::nullopt;
    }
    std::string list = "  [possible values: ";
    std::vector<std::string> names;
    for (std::size_t i = 0; i < a.possible_.size(); ++i) {
      if (i) list += ", ";
      list += a.possible_[i].name;
      names.push_back(a.possible_[i].name);
    }
    list += "]";
    std::string tip;
    if (auto m = best_match(v, names); !m.empty()) tip = "a similar value exists: '" + m + "'";
    return make_error(ParseError::Kind::InvalidValue,
                      "invalid value '" + shown(v) + "' for '" + arg_display(a) + "'", tip, nullptr, list);
  }
  std::string reason;
  // Sets reason only. Digits are checked before the range, so "12a" reports an invalid digit
  // rather than a range error. For u64 the messages are those of a plain integer parse; narrower
  // types get a range message, so "70000" for U16 gives "70000 is not in 0..=65535".
  auto check_unsigned = [&](std::uint64_t max) {
    std::string_view s = v;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) {
      reason = "cannot parse integer from empty string";
      return;
    }
    bool negative = false;
    // The sign is stripped here so that "-0" passes as zero while other negatives reach the
    // message below.
    if (s.front() == '-') {
      negative = true;
      s.remove_prefix(1);
    }
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      reason = "invalid digit found in string";
      return;
    }
    std::uint64_t out = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // Every character is a digit by now, so from_chars fails here only when the number overflows
    // uint64.
    if (ec != std::errc() || p != s.data() + s.size()) {
      reason = max == std::numeric_limits<std::uint64_t>::max()
                   ? "number too large to fit in target type"
                   : v + " is not in 0.." + "=" + std::to_string(max);
      return;
    }
    // A negative non-zero value reads as a bad digit for u64 and as out of range for narrower
    // types; "-5" for U32 gives "-5 is not in 0..=4294967295".
    if (negative && out != 0) {
      reason = max == std::numeric_limits<std::uint64_t>::max() ? "invalid digit found in string"
                                                                : v + " is not in 0..=" + std::to_string(max);
      return;
    }
    if (out > max) reason = v + " is not in 0..=" + std::to_string(max);
  };
  switch (a.type_) {
    case ValueType::Text:
      break;
    case ValueType::U16:
      check_unsigned(0xFFFF);
      break;
    case ValueType::U32:
      check_unsigned(0xFFFFFFFFu);
      break;
    case ValueType::U64:
      check_unsigned(std::numeric_limits<std::uint64_t>::max());
      break;
    case ValueType::I64: {
      std::string_view s = v;
      if (!s.empty() && s.front() == '+') s.remove_prefix(1);
      if (s.empty()) {
        reason = "cannot parse integer from empty string";
        break;
      }
      // One '-' is allowed, and every character after it must be a decimal digit. from_chars can
      // then fail only on overflow, and the sign tells which bound was crossed:
      // "-9223372036854775809" is too small.
      std::string_view digits = s.front() == '-' ? s.substr(1) : s;
      if (digits.empty() ||
          !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        reason = "invalid digit found in string";
        break;
      }
      std::int64_t out = 0;
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
      if (ec != std::errc() || p != s.data() + s.size()) {
        reason = s.front() == '-' ? "number too small to fit in target type"
                                  : "number too large to fit in target type";
      }
      break;
    }
    // Uuid::parse supplies its own reason text.
    case ValueType::Uuid: {
      auto u = Uuid::parse(v);
      if (!u) reason = u.error();
      break;
    }
  }
  if (reason.empty()) return std::nullopt;
  // When the rejected value looks like a secret key, the specific reason is also replaced by a
  // generic one, so neither the value nor its diagnosis reaches the message.
  if (looks_like_secret_key(v)) reason = "not a valid value";
  return make_error(ParseError::Kind::InvalidValue,
                    "invalid value '" + shown(v) + "' for '" + arg_display(a) + "': " + reason, "", nullptr);
}

// Parses the tokens of one command level. cmd_, path_ and opts_ are references, so a LevelParser
// must not outlive them. The Path is shared with child parsers, which push themselves onto it; the
// parent truncates it back afterwards.
class LevelParser {
 public:
  LevelParser(Command& cmd, Path& path, const ParseOptions& opts) : cmd_(cmd), path_(path), opts_(opts) {}

  // Reads the tokens in one pass, then runs environment, defaults, conflicts and required checks
  // in that order. The order matters: conflicts and requires_args look only at command-line
  // entries, while the required check uses contains, so a value from the environment or a default
  // satisfies a required argument.
  Expected<Matches, ParseError> run(std::span<const std::string> args) {
    // Definitions are built lazily, so args_ and subs_ may be empty until this call.
    cmd_.ensure_defined();
    path_.push_back(&cmd_);
    Matches m;
    std::size_t positional_index = 0;
    bool only_positionals = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& tok = args[i];
      // Only the first "--" is dropped; a later "--" is an ordinary positional value.
      if (!only_positionals && tok == "--") {
        only_positionals = true;
        continue;
      }
      // "--relay=x" splits at the first '=' into the name "relay" and the value "x"; "--relay="
      // gives an empty inline value.
      if (!only_positionals && tok.size() > 2 && tok.compare(0, 2, "--") == 0) {
        std::string_view body = std::string_view(tok).substr(2);
        std::optional<std::string> inline_value;
        if (auto eq = body.find('='); eq != std::string_view::npos) {
          inline_value = std::string(body.substr(eq + 1));
          body = body.substr(0, eq);
        }
        if (body == "help") {
          if (inline_value) return unexpected_value("--help", *inline_value);
          return help_error(true);
        }
        const Arg* a = find_long(body);
        if (!a) return unknown_long(std::string(body));
        if (auto r = take(m, *a, inline_value, args, i, "--" + std::string(body)); r) return unexpected(*r);
        continue;
      }
      // A single "-" has size 1 and falls through to the word branch as a value. In a cluster,
      // flags let the loop go on, so "-vq" sets two flags. The first option that takes a value
      // swallows the rest: "-rfoo" gives -r the value "foo", and "-r=foo" drops the '='. 'h'
      // always means help, so no option can use it as its short name.
      if (!only_positionals && tok.size() > 1 && tok[0] == '-') {
        for (std::size_t k = 1; k < tok.size(); ++k) {
          const char c = tok[k];
          if (c == 'h') return help_error(false);
          const Arg* a = find_short(c);
          if (!a) {
            return unexpected(make_error(ParseError::Kind::UnknownArgument,
                                         std::string("unexpected argument '-") + c + "' found", "", &path_));
          }
          if (!a->takes_value_) {
            if (auto r = take(m, *a, std::nullopt, args, i, std::string("-") + c); r) return unexpected(*r);
            continue;
          }
          std::optional<std::string> rest;
          if (k + 1 < tok.size()) {
            std::string_view r = std::string_view(tok).substr(k + 1);
            if (!r.empty() && r.front() == '=') r.remove_prefix(1);
            rest = std::string(r);
          }
          if (auto r = take(m, *a, rest, args, i, std::string("-") + c); r) return unexpected(*r);
          break;
        }
        continue;
      }
      // A word: a subcommand, the help subcommand, or a positional value.
      if (!only_positionals && !cmd_.subs_.empty() && positional_index == 0) {
        if (tok == "help") return help_subcommand(args.subspan(i + 1));
        if (Command* sub = cmd_.find_subcommand(tok)) {
          LevelParser child(*sub, path_, opts_);
          auto sm = child.run(args.subspan(i + 1));
          // Any child result that is an error, help included, ends the whole parse unchanged.
          if (!sm) return sm;
          m.set_subcommand(tok, std::move(*sm));
          // Drops the child's path entries. The break ends this level because the child consumed
          // every remaining token.
          path_.resize(depth());
          break;
        }
        // Without positionals, an unknown word can only be a mistyped subcommand; with positionals
        // it falls through and is taken as a value.
        if (!has_positionals()) {
          std::vector<std::string> names;
          for (const auto& s : cmd_.subs_) names.push_back(s.name_);
          names.push_back("help");
          std::string tip;
          if (auto best = best_match(tok, names); !best.empty())
            tip = "a similar subcommand exists: '" + best + "'";
          return unexpected(make_error(ParseError::Kind::InvalidSubcommand,
                                       "unrecognized subcommand '" + shown(tok) + "'", tip, &path_));
        }
      }
      const Arg* p = positional_at(positional_index);
      if (!p) {
        return unexpected(make_error(ParseError::Kind::UnknownArgument,
                                     "unexpected argument '" + shown(tok) + "' found", "", &path_));
      }
      if (auto err = check_value(*p, tok)) return unexpected(*err);
      m.add(p->id_, ValueSource::CommandLine).values.push_back(tok);
      // A repeatable positional stays current and collects every later word, so any positional
      // declared after it is never reached.
      if (!p->repeatable_) ++positional_index;
    }

    // Applies only when no token came at all and the environment supplies nothing either. The
    // probe is thrown away, so its errors, such as invalid UTF-8, do not count here.
    if (args.empty() && cmd_.help_on_nothing_) {
      Matches probe;
      fill_env(probe);
      if (!probe.any_explicit()) return nothing_error();
    }
    if (auto err = fill_env(m); err) return unexpected(*err);
    fill_defaults(m);
    if (auto err = check_conflicts(m); err) return unexpected(*err);
    if (auto err = check_required(m); err) return unexpected(*err);
    // The list names each subcommand and then help, as in "  [subcommands: a, b, help]".
    if (cmd_.subcommand_required_ && m.subcommand_name().empty()) {
      std::string list = "  [subcommands: ";
      for (std::size_t k = 0; k < cmd_.subs_.size(); ++k) {
        list += cmd_.subs_[k].name_ + ", ";
      }
      list += "help]";
      std::string text = "'";
      text += path_text();
      text += "' requires a subcommand but one was not provided";
      return unexpected(make_error(ParseError::Kind::MissingSubcommand, text, "", &path_, list));
    }
    return m;
  }

 private:
  std::size_t depth() const {
    // Our own entry is the last one we pushed; children truncate back to it.
    for (std::size_t k = 0; k < path_.size(); ++k) {
      if (path_[k] == &cmd_) return k + 1;
    }
    return path_.size();
  }

  // Space-joined names from the root down to this command, such as "root sub".
  std::string path_text() const {
    std::string out;
    for (std::size_t k = 0; k < depth(); ++k) {
      if (k) out += ' ';
      out += path_[k]->name_;
    }
    return out;
  }

  bool has_positionals() const {
    return std::any_of(cmd_.args_.begin(), cmd_.args_.end(), [](const Arg& a) { return a.positional_; });
  }

  // index counts positionals only, in declaration order, skipping options.
  const Arg* positional_at(std::size_t index) const {
    std::size_t k = 0;
    for (const auto& a : cmd_.args_) {
      if (!a.positional_) continue;
      if (k == index) return &a;
      ++k;
    }
    return nullptr;
  }

  const Arg* find_long(std::string_view name) const {
    for (const auto& a : cmd_.args_) {
      if (!a.positional_ && !a.long_.empty() && a.long_ == name) return &a;
    }
    return nullptr;
  }

  const Arg* find_short(char c) const {
    for (const auto& a : cmd_.args_) {
      if (!a.positional_ && a.short_ == c) return &a;
    }
    return nullptr;
  }

  // Hidden options are left out of the suggestions, and "help" is always a candidate. If the typed
  // name looks like a secret key, the whole name is masked and no "--" is shown.
  Unexpected<ParseError> unknown_long(const std::string& name) const {
    std::vector<std::string> names;
    for (const auto& a : cmd_.args_) {
      if (!a.positional_ && !a.long_.empty() && !a.hidden_) names.push_back(a.long_);
    }
    names.push_back("help");
    std::string tip;
    if (auto best = best_match(name, names); !best.empty())
      tip = "a similar argument exists: '--" + best + "'";
    return unexpected(make_error(
        ParseError::Kind::UnknownArgument,
        "unexpected argument '" + (looks_like_secret_key(name) ? shown(name) : "--" + name) + "' found", tip,
        &path_));
  }

  Unexpected<ParseError> unexpected_value(const std::string& name, const std::string& value) const {
    return unexpected(
        make_error(ParseError::Kind::UnexpectedValue,
                   "unexpected value '" + shown(value) + "' for '" + name + "' found; no more were expected",
                   "", nullptr));
  }

  // Stores one occurrence of an option or flag; the value comes inline or from the next argument.
  std::optional<ParseError> take(Matches& m, const Arg& a, const std::optional<std::string>& inline_value,
                                 std::span<const std::string> args, std::size_t& i,
                                 const std::string& shown) {
    // A second occurrence of a non-repeatable argument fails before its value is read, so "--relay
    // a --relay b" reports the repetition rather than checking "b".
    if (auto* e = m.find(a.id_); e && !a.repeatable_) {
      return make_error(ParseError::Kind::ArgumentRepeated,
                        "the argument '" + arg_display(a) + "' cannot be used multiple times", "", &path_);
    }
    if (!a.takes_value_) {
      // A flag given an inline value, as in "--broadcast=yes", is an error.
      if (inline_value) return unexpected_value(shown, *inline_value).error;
      m.add(a.id_, ValueSource::CommandLine);
      return std::nullopt;
    }
    std::string v;
    if (inline_value) {
      v = *inline_value;
    } else {
      // A next token that starts with '-' and is longer than one character counts as an option. So
      // "-" alone can be a value, while "-5" needs allow_hyphen_values. When the next token is
      // taken, i advances so that run skips it.
      const bool has_next = i + 1 < args.size();
      const bool looks_like_option = has_next && args[i + 1].size() > 1 && args[i + 1][0] == '-';
      if (!has_next || (looks_like_option && !a.allow_hyphen_)) {
        return make_error(ParseError::Kind::MissingValue,
                          "a value is required for '" + arg_display(a) + "' but none was supplied", "",
                          nullptr);
      }
      v = args[++i];
    }
    if (auto err = check_value(a, v)) return err;
    m.add(a.id_, ValueSource::CommandLine).values.push_back(std::move(v));
    return std::nullopt;
  }

  // Only arguments that have no entry yet are looked up, so the command line wins over the
  // environment. The value is checked for UTF-8 and for type like a typed value. For a flag, any
  // set variable, even an empty one, turns it on.
  std::optional<ParseError> fill_env(Matches& m) const {
    for (const auto& a : cmd_.args_) {
      if (a.env_.empty() || m.contains(a.id_)) continue;
      const char* v = lookup_env(opts_, a.env_.c_str());
      if (!v) continue;
      std::string value(v);
      if (!valid_utf8(value)) {
        return make_error(ParseError::Kind::InvalidUtf8,
                          "invalid UTF-8 was detected in one or more arguments", "", nullptr);
      }
      if (a.takes_value_) {
        if (auto err = check_value(a, value)) return err;
        m.add(a.id_, ValueSource::Env).values.push_back(std::move(value));
      } else {
        m.add(a.id_, ValueSource::Env);
      }
    }
    return std::nullopt;
  }

  // Runs after fill_env, so a default applies only when neither the command line nor the
  // environment gave a value.
  void fill_defaults(Matches& m) const {
    for (const auto& a : cmd_.args_) {
      if (!a.default_ || m.contains(a.id_)) continue;
      m.add(a.id_, ValueSource::Default).values.push_back(*a.default_);
    }
  }

  const Arg* find_id(std::string_view id) const {
    for (const auto& a : cmd_.args_) {
      if (a.id_ == id) return &a;
    }
    return nullptr;
  }

  // Only command-line entries count, so a conflicting value from the environment or a default is
  // not an error. Ids that match no argument are ignored, and the first conflict in declaration
  // order is reported.
  std::optional<ParseError> check_conflicts(const Matches& m) const {
    for (const auto& a : cmd_.args_) {
      if (!m.given(a.id_)) continue;
      for (const auto& other : a.conflicts_) {
        const Arg* b = find_id(other);
        if (b && m.given(other)) {
          return make_error(
              ParseError::Kind::ArgumentConflict,
              "the argument '" + arg_display(a) + "' cannot be used with '" + arg_display(*b) + "'", "",
              &path_);
        }
      }
    }
    return std::nullopt;
  }

  // An argument is missing when it has no entry and either it is needed on its own or a
  // command-line argument lists it in requires_args. When required_unless_present is set, it
  // replaces required: the argument is needed only if none of those ids has an entry. All missing
  // arguments are listed in declaration order, one per line.
  std::optional<ParseError> check_required(const Matches& m) const {
    std::vector<const Arg*> missing;
    for (const auto& a : cmd_.args_) {
      if (m.contains(a.id_)) continue;
      bool needed = a.required_;
      if (!a.required_unless_.empty()) {
        needed = std::none_of(a.required_unless_.begin(), a.required_unless_.end(),
                              [&](const std::string& id) { return m.contains(id); });
      }
      if (!needed) {
        needed = std::any_of(cmd_.args_.begin(), cmd_.args_.end(), [&](const Arg& other) {
          return m.given(other.id_) &&
                 std::find(other.requires_.begin(), other.requires_.end(), a.id_) != other.requires_.end();
        });
      }
      if (needed) missing.push_back(&a);
    }
    if (missing.empty()) return std::nullopt;
    std::string list;
    for (std::size_t k = 0; k < missing.size(); ++k) {
      if (k) list += "\n";
      list += "  " + arg_display(*missing[k]);
    }
    return make_error(ParseError::Kind::MissingRequiredArgument,
                      "the following required arguments were not provided:", "", &path_, list);
  }

  // Help is reported through the error channel: -h gives the short form and --help the long one.
  Unexpected<ParseError> help_error(bool long_form) const {
    return unexpected(
        ParseError{ParseError::Kind::DisplayHelp, render_help(path_, long_form, opts_.color, opts_)});
  }

  // Never coloured, and trailing newlines are removed.
  Unexpected<ParseError> nothing_error() const {
    std::string help = render_help(path_, false, false, opts_);
    while (!help.empty() && help.back() == '\n') help.pop_back();
    return unexpected(ParseError{ParseError::Kind::DisplayHelpOnNothing, std::move(help)});
  }

  // `help [COMMAND]...`: the long help of the named command.
  Unexpected<ParseError> help_subcommand(std::span<const std::string> names) {
    Path path(path_.begin(), path_.begin() + static_cast<std::ptrdiff_t>(depth()));
    Command* at = &cmd_;
    for (const auto& n : names) {
      Command* sub = at->find_subcommand(n);
      if (!sub) {
        std::vector<std::string> known;
        for (const auto& s : at->subs_) known.push_back(s.name_);
        std::string tip;
        if (auto best = best_match(n, known); !best.empty())
          tip = "a similar subcommand exists: '" + best + "'";
        return unexpected(make_error(ParseError::Kind::InvalidSubcommand,
                                     "unrecognized subcommand '" + shown(n) + "'", tip, &path));
      }
      sub->ensure_defined();
      path.push_back(sub);
      at = sub;
    }
    return unexpected(ParseError{ParseError::Kind::DisplayHelp, render_help(path, true, opts_.color, opts_)});
  }

  Command& cmd_;
  Path& path_;
  const ParseOptions& opts_;
};

}  // namespace

// Every argument is checked for UTF-8 before any parsing, so an invalid one fails even after "--"
// or inside a subcommand's arguments. The path starts empty, and the root pushes itself first.
Expected<Matches, ParseError> parse(Command& root, std::span<const std::string> args,
                                    const ParseOptions& opts) {
  for (const auto& a : args) {
    if (!valid_utf8(a)) {
      return unexpected(make_error(ParseError::Kind::InvalidUtf8,
                                   "invalid UTF-8 was detected in one or more arguments", "", nullptr));
    }
  }
  Path path;
  LevelParser p(root, path, opts);
  return p.run(args);
}

}  // namespace sorn::cli::args
