// The command line as a user meets it, pinned byte for byte: for every command at every level its short
// and long help (and the `help` subcommand's), and for a table of command lines the parse result (the
// parsed record, or the error text). Most lines are generated from each action's own arguments: the
// required ones alone, each optional argument alone, every possible value and a few bad ones, `--x=v`,
// values that start with "-", repeats, conflicts and what an argument requires; a hand-written table adds
// the root options and the `help` forms.
//
// The expected output is in testdata/command_line/<family>.txt (sorn.txt for the root). After a change
// that is meant to alter what users see, rewrite them with SORN_UPDATE_GOLDEN=1 and review the diff.
//
// Records are printed field by field through Boost.PFR, in declaration order, whatever code filled them,
// so the dump checks the conversion without sharing any of its code.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/core/demangle.hpp>
#include <boost/pfr.hpp>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <variant>
#include <vector>

#include "cli/args.h"
#include "cli/cli.h"
#include "nostr/uuid.h"

namespace sorn::cli {
namespace {

// ---- Records, printed field by field ----------------------------------------------------------------

template <class T>
struct IsOptional : std::false_type {};
// Type traits that let dump pick a branch for optionals, vectors and variants of any element type.
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsVariant : std::false_type {};
template <class... T>
struct IsVariant<std::variant<T...>> : std::true_type {};

// Escapes only quote, backslash, newline and tab; other bytes are copied as they are.
void quoted(std::string& out, const std::string& s) {
  out += '"';
  for (const char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  out += '"';
}

template <class T>
std::string type_name() {
  // The longer prefix is tried first because "sorn::cli::" is also a prefix of the commands
  // namespace; "sorn::cli::commands::X" prints as "X".
  std::string n = boost::core::demangle(typeid(T).name());
  for (const std::string prefix : {"sorn::cli::commands::", "sorn::cli::"}) {
    if (n.rfind(prefix, 0) == 0) return n.substr(prefix.size());
  }
  return n;
}

template <class T>
void dump(std::string& out, const T& v) {
  // The order of the branches matters: bool is tested before the integral branch because bool is
  // integral, and enums print as their underlying number.
  if constexpr (std::is_same_v<T, std::string>) {
    quoted(out, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_enum_v<T>) {
    out += "enum " + std::to_string(static_cast<long long>(v));
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(v);
  } else if constexpr (std::is_same_v<T, Uuid>) {
    out += "uuid " + v.str();
  } else if constexpr (IsOptional<T>::value) {
    if (v) {
      dump(out, *v);
    } else {
      out += "null";
    }
  } else if constexpr (IsVector<T>::value) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      dump(out, v[i]);
    }
    out += ']';
  } else if constexpr (IsVariant<T>::value) {
    // Prints only the held alternative; a record alternative is told apart by its type name.
    std::visit([&](const auto& alt) { dump(out, alt); }, v);
  } else if constexpr (std::is_base_of_v<commands::issues::AssignmentArgs, T> &&
                       !std::is_same_v<T, commands::issues::AssignmentArgs>) {
    // PFR reads no base classes: the record adds nothing to its base.
    out += type_name<T>() + ":";
    dump(out, static_cast<const commands::issues::AssignmentArgs&>(v));
  } else {
    // Any other type must be an aggregate so that PFR can walk its fields; a new record kind that
    // is not one fails to compile here.
    static_assert(std::is_aggregate_v<T>, "a record the dump does not know");
    out += type_name<T>() + '{';
    bool first = true;
    boost::pfr::for_each_field(v, [&](const auto& field) {
      if (!first) out += ',';
      first = false;
      dump(out, field);
    });
    out += '}';
  }
}

// ---- Running one command line ----------------------------------------------------------------------

const char* no_env(const char*) { return nullptr; }

// Quotes a word for the displayed command line only; "it's" becomes 'it'\''s' and an empty word
// becomes ''.
std::string shell_word(const std::string& a) {
  const bool plain = !a.empty() && a.find_first_not_of(
                                       "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                       "0123456789-_=./:,{}@+") == std::string::npos;
  if (plain) return a;
  std::string out = "'";
  for (const char c : a) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Each section starts with "$ sorn ..." and ends with a blank line, which first_difference uses to
// find section bounds.
std::string run_line(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"sorn"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out = "$";
  for (const auto& a : argv) out += " " + shell_word(a);
  out += '\n';
  args::ParseOptions opts;
  // The parser sees no environment, so variables set where the test runs cannot change the output.
  opts.getenv = no_env;
  ParseOutcome r = parse_command_line(argv, opts);
  switch (r.kind) {
    case ParseOutcome::Kind::Help:
      out += "help, exit 0\n" + r.text;
      break;
    case ParseOutcome::Kind::Error:
      out += "usage error, exit 1\n" + r.text + "\n";
      break;
    case ParseOutcome::Kind::Run: {
      const Cli& cli = *r.cli;
      // Only the presence of the key and the auth tag is printed, never their values.
      out += "run: relay=" + cli.relay + " format=" + (cli.format == OutputFormat::Json ? "json" : "compact");
      out += " private_key=" + std::string(cli.private_key ? "given" : "none");
      out += " auth_tag=" + std::string(cli.auth_tag ? "given" : "none") + "\n";
      dump(out, cli.cmd);
      out += '\n';
      break;
    }
  }
  return out + '\n';
}

// ---- The lines of one action, generated from its arguments ------------------------------------------

using Words = std::vector<std::string>;

// Takes the left side by value so that chained additions build a new list without altering their
// operands.
Words operator+(Words a, const Words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The argument's place among its command's, so that numbers differ between options.
std::size_t place(const args::Command& c, const args::Arg& a) {
  for (std::size_t k = 0; k < c.args().size(); ++k) {
    if (&c.args()[k] == &a) return k;
  }
  return 0;
}

// Good values of an argument: every possible value, or one value of its type.
Words good_values(const args::Command& c, const args::Arg& a) {
  // For example, a U32 argument at place 2 gets "12", and an I64 argument at place 2 gets "-12".
  if (!a.possible_.empty()) {
    Words out;
    for (const auto& p : a.possible_) out.push_back(p.name);
    return out;
  }
  switch (a.type_) {
    case args::ValueType::U16:
    case args::ValueType::U32:
    case args::ValueType::U64:
      return {std::to_string(10 + place(c, a))};
    case args::ValueType::I64:
      return {"-" + std::to_string(10 + place(c, a))};
    case args::ValueType::Uuid:
      return {"{6FA459EA-EE8A-3CA4-894E-DB77E160355E}"};
    case args::ValueType::Text:
      break;
  }
  return {a.id_ + "-v"};
}

// The second bad value is the first possible name minus its last character, a near miss; integer
// bad values lie just outside each type's range or use a form the type should not accept; text has
// no bad values.
Words bad_values(const args::Arg& a) {
  if (!a.possible_.empty()) {
    std::string near = a.possible_.front().name;
    near.pop_back();
    return {"nope", near};
  }
  switch (a.type_) {
    case args::ValueType::U16:
      return {"x", "65536", "1.5"};
    case args::ValueType::U32:
      return {"x", "4294967296", "+3"};
    case args::ValueType::U64:
      return {"x", "18446744073709551616"};
    case args::ValueType::I64:
      return {"x", "9223372036854775808", "-9223372036854775809"};
    case args::ValueType::Uuid:
      return {"not-a-uuid"};
    case args::ValueType::Text:
      break;
  }
  return {};
}

// A positional gives just its value, a flag just its option, and any other option gives the option
// followed by its value.
Words tokens(const args::Arg& a, const std::string& value) {
  if (a.positional_) return {value};
  if (!a.takes_value_) return {"--" + a.long_};
  return {"--" + a.long_, value};
}

Words sample(const args::Command& c, const args::Arg& a) { return tokens(a, good_values(c, a).front()); }

const args::Arg* find_arg(const args::Command& c, const std::string& id) {
  for (const auto& a : c.args()) {
    if (a.id_ == id) return &a;
  }
  return nullptr;
}

// Counts arguments that are required outright or required unless another is given.
bool needed(const args::Arg& a) { return a.required_ || !a.required_unless_.empty(); }

// The required arguments, leaving out those named in skip.
Words base(const args::Command& c, const std::vector<std::string>& skip = {}) {
  Words out;
  for (const auto& a : c.args()) {
    // Skipped arguments are left out so that a line can supply them itself or test their absence.
    if (!needed(a) || std::find(skip.begin(), skip.end(), a.id_) != skip.end()) continue;
    out = out + sample(c, a);
  }
  return out;
}

std::vector<Words> action_lines(const Words& path, const args::Command& c) {
  std::vector<Words> lines;
  // The minimal valid line; when it has arguments, the bare path follows to show the
  // missing-required error.
  lines.push_back(path + base(c));
  if (!base(c).empty()) lines.push_back(path);

  // Everything at once, leaving out what conflicts with an argument already taken.
  Words all;
  // Taken greedily in declaration order; an argument is dropped if it conflicts with one already
  // taken, with the conflict declared on either side.
  std::vector<std::string> taken;
  for (const auto& a : c.args()) {
    bool clash = std::any_of(taken.begin(), taken.end(), [&](const std::string& t) {
      const args::Arg* other = find_arg(c, t);
      return std::find(a.conflicts_.begin(), a.conflicts_.end(), t) != a.conflicts_.end() ||
             (other && std::find(other->conflicts_.begin(), other->conflicts_.end(), a.id_) !=
                           other->conflicts_.end());
    });
    if (clash) continue;
    taken.push_back(a.id_);
    all = all + sample(c, a);
    // A repeatable argument gets a second value in the all-at-once line.
    if (a.repeatable_) all = all + tokens(a, a.id_ + "-w");
  }
  lines.push_back(path + all);

  for (const auto& a : c.args()) {
    // Leaves the argument under test out of the required base so that its own value is not given
    // twice.
    const Words rest = path + base(c, {a.id_});
    Words required_too;
    for (const auto& r : a.requires_) {
      // Arguments that a requires and that the base does not already supply are added to each of
      // its lines.
      if (const args::Arg* other = find_arg(c, r); other && !needed(*other))
        required_too = required_too + sample(c, *other);
    }
    for (const auto& v : good_values(c, a)) lines.push_back(rest + tokens(a, v) + required_too);
    for (const auto& v : bad_values(a)) lines.push_back(rest + tokens(a, v) + required_too);
    // The argument without what it requires, to show that error.
    if (!required_too.empty()) lines.push_back(rest + sample(c, a));
    if (a.repeatable_)
      lines.push_back(rest + tokens(a, a.id_ + "-1") + tokens(a, a.id_ + "-2") + required_too);
    // A single-use option given twice.
    if (!a.repeatable_ && !a.positional_) lines.push_back(rest + sample(c, a) + sample(c, a) + required_too);
    if (a.takes_value_ && !a.positional_) {
      const std::string v = good_values(c, a).front();
      // Covers the --x=v form, an empty --x=, values that start with '-', a lone "-", and the
      // option last with no value.
      lines.push_back(rest + Words{"--" + a.long_ + "=" + v} + required_too);
      lines.push_back(rest + Words{"--" + a.long_ + "="} + required_too);
      lines.push_back(rest + Words{"--" + a.long_, "-dash"} + required_too);
      lines.push_back(rest + Words{"--" + a.long_, "-"} + required_too);
      lines.push_back(rest + required_too + Words{"--" + a.long_});
    }
    // After "--", a word starting with '-' should reach the positional as a value.
    if (a.positional_) lines.push_back(rest + Words{"--", "-dash"});
    // Each declared conflict is tried as a pair, with both arguments left out of the base.
    for (const auto& other : a.conflicts_) {
      if (const args::Arg* b = find_arg(c, other))
        lines.push_back(path + base(c, {a.id_, other}) + sample(c, a) + sample(c, *b));
    }
    // The alternative replaces the argument that is required unless the alternative is given.
    for (const auto& alternative : a.required_unless_) {
      if (const args::Arg* b = find_arg(c, alternative)) lines.push_back(rest + sample(c, *b));
    }
  }
  lines.push_back(path + base(c) + Words{"--no-such-option"});
  for (const auto& a : c.args()) {
    // Only the first visible option with a long name of three or more characters is cut by one
    // character to test an abbreviation; the break stops after one.
    if (a.positional_ || a.long_.size() < 3 || a.hidden_) continue;
    lines.push_back(path + base(c) + Words{"--" + a.long_.substr(0, a.long_.size() - 1)});
    break;
  }
  lines.push_back(path + base(c) + Words{"extra-word"});
  lines.push_back(path + base(c) + Words{"-h"});
  return lines;
}

// ---- Every command of a family ----------------------------------------------------------------------

void visit_command(args::Command& c, const Words& path, std::vector<Words>& lines) {
  // Arguments and subcommands are read only after this call.
  c.ensure_defined();
  lines.push_back(path + Words{"-h"});
  lines.push_back(path + Words{"--help"});
  if (c.subcommands().empty()) {
    for (auto& l : action_lines(path, c)) lines.push_back(std::move(l));
    return;
  }
  lines.push_back(path);
  lines.push_back(path + Words{"help"});
  lines.push_back(path + Words{"help", "no-such-command"});
  const std::string first = c.subcommands().front().name();
  // The first subcommand's name minus its last character, to see how a near miss is reported.
  lines.push_back(path + Words{first.substr(0, first.size() - 1)});
  lines.push_back(path + Words{"--no-such-option"});
  for (auto& s : c.subcommands()) {
    lines.push_back(path + Words{"help", s.name()});
    lines.push_back(Words{"help"} + path + Words{s.name()});
    // Depth first, so sections follow the declaration order of subcommands.
    visit_command(s, path + Words{s.name()}, lines);
  }
}

// Lines of the root command itself: its options and the `help` forms.
std::vector<Words> root_lines() {
  // A 64-character key, long enough for the options that take a private key.
  const std::string key(64, 'a');
  return {
      {},
      {"-h"},
      {"--help"},
      {"help"},
      {"help", "no-such-command"},
      {"help", "repos", "protect", "set"},
      {"help", "repos", "protect", "nope"},
      {"chanels"},
      {"-x"},
      {"--help=1"},
      {"--no-such-option"},
      {"feed", "get"},
      {"--format", "compact", "feed", "get"},
      {"--format=json", "feed", "get"},
      {"--format", "xml", "feed", "get"},
      {"--format", "compac", "feed", "get"},
      {"--relay", "https://relay.example", "feed", "get"},
      {"--relay=", "feed", "get"},
      {"--relay"},
      {"--private-key", key, "--auth-tag", "[]", "feed", "get"},
      {"--private-key", key, "--private-key", key, "feed", "get"},
      {"--private-key"},
      {"feed", "--private-key", key, "get"},
      {"--" + key},
      {key},
      {"feed", "get", "--format", "compact"},
      {"-h", "feed"},
      {"feed", "-h", "get"},
      {"feed", "get", "--bogus", "-h"},
      {"feed", "get", "-h", "--bogus"},
      // The identity's key given as a value is refused, and a parse error quoting it shows *** instead.
      {"--private-key", key, "users", "get", "--pubkey", key},
      {"--private-key", key, "mem", "set", "x", "nostr:" + key, "--owner", std::string(64, 'b')},
      {"--private-key=" + key, "feed", "get", "x," + key},
  };
}

// SORN_SOURCE_DIR points into the source tree, so updating writes the golden files there directly.
std::string golden_dir() { return std::string(SORN_SOURCE_DIR) + "/src/cli/testdata/command_line"; }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first section ("$ ..." up to the next) where two outputs differ.
std::string first_difference(const std::string& want, const std::string& got) {
  // Both texts match up to i, so the section starting at the last "\n$ " before i lies at the same
  // offset in each.
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  // start is the newline before the section, or the beginning; the next line steps past that
  // newline.
  std::size_t start = i == 0 ? 0 : want.rfind("\n$ ", i);
  start = start == std::string::npos ? 0 : start + 1;
  auto section = [&](const std::string& s) {
    const auto end = s.find("\n$ ", start);
    return s.substr(start, end == std::string::npos ? std::string::npos : end - start);
  };
  return "expected:\n" + section(want) + "\n\ngot:\n" + section(got);
}

void check_golden(const std::string& name, const std::string& got) {
  const std::string path = golden_dir() + "/" + name + ".txt";
  // Any non-empty value other than "0" rewrites the file and skips the comparison.
  if (const char* u = std::getenv("SORN_UPDATE_GOLDEN"); u && *u && std::string_view(u) != "0") {
    std::ofstream(path, std::ios::binary) << got;
    return;
  }
  const std::string want = read_file(path);
  // A missing or unreadable file reads as empty, which this assertion reports.
  ASSERT_FALSE(want.empty()) << "missing " << path << " (SORN_UPDATE_GOLDEN=1 writes it)";
  if (want != got) FAIL() << name << ": the command line changed; " << first_difference(want, got);
}

TEST(CommandLineGolden, Root) {
  std::string out;
  for (const auto& l : root_lines()) out += run_line(l);
  check_golden("sorn", out);
}

TEST(CommandLineGolden, EveryFamily) {
  // Each top-level family goes to its own golden file; the trace names the family in any failure.
  args::Command root = root_command();
  for (auto& family : root.subcommands()) {
    SCOPED_TRACE(family.name());
    std::vector<Words> lines;
    visit_command(family, {family.name()}, lines);
    std::string out;
    for (const auto& l : lines) out += run_line(l);
    check_golden(family.name(), out);
  }
}

}  // namespace
}  // namespace sorn::cli
