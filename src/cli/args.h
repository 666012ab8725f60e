// A small declarative command-line parser: commands with options, flags, positionals and
// subcommands, values checked by type, environment fall-backs, generated help, suggestions after a
// typing error. Families describe their arguments with it and read the result through `Matches`.
//
// Semantics follow the usual conventions of modern command-line tools: `--name value`, `--name=value`,
// `-h`/`--help` for the short and long help, a `help` subcommand on every command that has
// subcommands, options belong to the command they are defined on (not inherited by subcommands),
// and a value that starts with "-" is not taken as an option's value unless the option allows it
// (the single "-" is always a value: it stands for standard input).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.h"

namespace sorn::cli::args {

enum class ValueType { Text, U16, U32, U64, I64, Uuid };

struct PossibleValue {
  std::string name;
  std::string help;  // shown in the long help when any value of the argument has one
};

// One option, flag or positional. Built with the chaining setters, e.g.
//   Arg::option("reply_to").help("Event ID to reply to").required()
// The id is the field name; the long name is the id with "_" written as "-", and the value name the id
// in upper case, unless set otherwise.
struct Arg {
  static Arg option(std::string id);
  static Arg flag(std::string id);
  static Arg positional(std::string id);

  Arg& long_name(std::string v) {
    long_ = std::move(v);
    return *this;
  }
  Arg& short_name(char c) {
    short_ = c;
    return *this;
  }
  Arg& value_name(std::string v) {
    value_name_ = std::move(v);
    return *this;
  }
  Arg& help(std::string v) {
    help_ = std::move(v);
    return *this;
  }
  Arg& long_help(std::string v) {
    long_help_ = std::move(v);
    return *this;
  }
  Arg& required(bool v = true) {
    required_ = v;
    return *this;
  }
  // May be given more than once; every value is kept in command-line order.
  Arg& repeatable(bool v = true) {
    repeatable_ = v;
    return *this;
  }
  Arg& hidden(bool v = true) {
    hidden_ = v;
    return *this;
  }
  Arg& allow_hyphen_values(bool v = true) {
    allow_hyphen_ = v;
    return *this;
  }
  Arg& type(ValueType t) {
    type_ = t;
    return *this;
  }
  Arg& possible_values(std::vector<PossibleValue> v) {
    possible_ = std::move(v);
    return *this;
  }
  Arg& default_value(std::string v) {
    default_ = std::move(v);
    return *this;
  }
  // Read from this environment variable when not given; a set but empty variable supplies "".
  // With show_value false, help names the variable but never shows its value.
  Arg& env(std::string name, bool show_value = true) {
    env_ = std::move(name);
    show_env_value_ = show_value;
    return *this;
  }
  // How help shows the value (from the environment or the default), e.g. without a password.
  Arg& shown_as(std::string (*fn)(std::string_view)) {
    shown_as_ = fn;
    return *this;
  }
  Arg& required_unless_present(std::vector<std::string> ids) {
    required_unless_ = std::move(ids);
    return *this;
  }
  Arg& conflicts_with(std::vector<std::string> ids) {
    conflicts_ = std::move(ids);
    return *this;
  }
  Arg& requires_args(std::vector<std::string> ids) {
    requires_ = std::move(ids);
    return *this;
  }

  bool is_positional() const { return positional_; }
  bool takes_value() const { return takes_value_; }

  std::string id_;
  std::string long_;
  char short_ = 0;
  std::string value_name_;
  std::string help_;
  std::string long_help_;
  bool positional_ = false;
  bool takes_value_ = true;
  bool required_ = false;
  bool repeatable_ = false;
  bool hidden_ = false;
  bool allow_hyphen_ = false;
  ValueType type_ = ValueType::Text;
  std::vector<PossibleValue> possible_;
  std::optional<std::string> default_;
  std::string env_;
  bool show_env_value_ = true;
  std::string (*shown_as_)(std::string_view) = nullptr;
  std::vector<std::string> required_unless_;
  std::vector<std::string> conflicts_;
  std::vector<std::string> requires_;
};

class Command;
using DefineFn = std::function<void(Command&)>;

class Command {
 public:
  explicit Command(std::string name) : name_(std::move(name)) {}

  Command& about(std::string v) {
    about_ = std::move(v);
    return *this;
  }
  Command& long_about(std::string v) {
    long_about_ = std::move(v);
    return *this;
  }
  // Shown after the options in both helps (examples).
  Command& after_help(std::string v) {
    after_help_ = std::move(v);
    return *this;
  }
  Command& arg(Arg a) {
    args_.push_back(std::move(a));
    return *this;
  }
  Command& subcommand(Command c) {
    subs_.push_back(std::move(c));
    return *this;
  }
  Command& subcommand_required(bool v = true) {
    subcommand_required_ = v;
    return *this;
  }
  // Given nothing at all, show the help (as an error) instead of checking anything.
  Command& help_on_nothing(bool v = true) {
    help_on_nothing_ = v;
    return *this;
  }
  // Adds this command's arguments and subcommands when the parser first needs them, so that a run
  // builds only the definitions of the command it executes. The about texts set before stay.
  Command& define(DefineFn fn) {
    define_ = std::move(fn);
    return *this;
  }

  const std::string& name() const { return name_; }
  const std::string& get_about() const { return about_; }
  const std::vector<Arg>& args() const { return args_; }
  const std::vector<Command>& subcommands() const { return subs_; }
  std::vector<Command>& subcommands() { return subs_; }
  Command* find_subcommand(std::string_view name);
  // Runs the deferred definition, if any; keeps the about texts.
  void ensure_defined();

  std::string name_;
  std::string about_;
  std::string long_about_;
  std::string after_help_;
  std::vector<Arg> args_;
  std::vector<Command> subs_;
  bool subcommand_required_ = false;
  bool help_on_nothing_ = false;
  DefineFn define_;
};

enum class ValueSource { Default, Env, CommandLine };

class Matches {
 public:
  // A value is present from the command line, the environment or a default.
  bool contains(std::string_view id) const;
  // Given on the command line.
  bool given(std::string_view id) const;
  std::optional<ValueSource> source(std::string_view id) const;
  // The (last) value of an option; nullptr when absent.
  const std::string* value(std::string_view id) const;
  std::optional<std::string> get(std::string_view id) const;
  // Every value of a repeatable option (or positional), in command-line order.
  std::vector<std::string> values(std::string_view id) const;
  // True when the flag was given.
  bool flag(std::string_view id) const;
  // Typed reads of values the parser has already checked against their type.
  std::optional<std::uint64_t> get_u64(std::string_view id) const;
  std::optional<std::int64_t> get_i64(std::string_view id) const;
  std::optional<std::uint32_t> get_u32(std::string_view id) const;
  std::optional<std::uint16_t> get_u16(std::string_view id) const;

  // The chosen subcommand: its name ("" when none) and its own matches.
  const std::string& subcommand_name() const { return sub_name_; }
  const Matches* subcommand() const { return sub_.get(); }

  // Used by the parser.
  struct Entry {
    std::string id;
    std::vector<std::string> values;
    ValueSource source = ValueSource::CommandLine;
  };
  Entry* find(std::string_view id);
  const Entry* find(std::string_view id) const;
  Entry& add(std::string_view id, ValueSource source);
  // Every value kept at this level, in the order the parser added them.
  const std::vector<Entry>& entries() const { return entries_; }
  void set_subcommand(std::string name, Matches m);
  bool any_explicit() const;  // anything from the command line or the environment
  // Overwrites the values kept under id (secrets), here and in the chosen subcommands.
  void wipe_values(std::string_view id);

 private:
  std::vector<Entry> entries_;
  std::string sub_name_;
  std::shared_ptr<Matches> sub_;
};

struct ParseError {
  enum class Kind {
    DisplayHelp,           // -h, --help, the help subcommand: message is the help, exit 0
    DisplayHelpOnNothing,  // a command that shows its help when given nothing: message is the help
    MissingSubcommand,
    InvalidSubcommand,
    UnknownArgument,
    MissingRequiredArgument,
    InvalidValue,
    MissingValue,
    UnexpectedValue,
    ArgumentConflict,
    ArgumentRepeated,
    InvalidUtf8,
  };
  Kind kind = Kind::UnknownArgument;
  std::string message;  // the text to show: the help, or the error without colour codes
};

struct ParseOptions {
  // Environment look-up; nullptr when the variable is not set.
  const char* (*getenv)(const char*) = nullptr;  // nullptr: the process environment
  bool color = false;                            // colour the help (never error messages)
};

// Parses the arguments after the program name against root (whose name is the program's name).
Expected<Matches, ParseError> parse(Command& root, std::span<const std::string> args,
                                    const ParseOptions& opts = {});

// Help of the command at path (root first), as the parser shows it.
std::string render_help(const std::vector<const Command*>& path, bool long_form, bool color,
                        const ParseOptions& opts);
std::string render_usage(const std::vector<const Command*>& path);

// Whether help should be coloured: standard output is a terminal and NO_COLOR, CLICOLOR,
// CLICOLOR_FORCE, TERM and CI allow it.
bool stdout_color_enabled(const char* (*getenv)(const char*) = nullptr);

// Jaro similarity of two texts, 0..1; suggestions are offered above 0.7.
double jaro(std::string_view a, std::string_view b);

}  // namespace sorn::cli::args
