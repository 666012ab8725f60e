/*
 * Tests the command-line parser against a small demo tree with three subcommands. The tests check
 * parsed values, typed getters, defaults, the kind and opening text of many errors, the hiding of
 * secret keys, the jaro score and colour detection from environment variables. Parsing goes
 * through run, which nests the demo tree under a root named sorn, puts "demo" in front of the
 * arguments and gives the parser a getenv that finds nothing. The results therefore do not depend
 * on the real environment. The colour test instead reads its variables from a static map, refilled
 * for each case.
 */
#include "cli/args.h"

#include <gtest/gtest.h>

#include <map>

namespace sorn::cli::args {
namespace {

// Passed as ParseOptions::getenv; it answers null for every name, so no environment variable can
// supply or change a value during these tests.
const char* no_env(const char*) { return nullptr; }

// Defines the subcommands the tests drive. send has required options, a value that may start with
// a hyphen, a 16-bit type, a flag and a repeatable option. update has a conflict, a default, fixed
// possible values and a UUID type. thread has options required unless another one is present.
void define_demo(Command& c) {
  c.subcommand(Command("send")
                   .about("Send")
                   .arg(Arg::option("channel").required())
                   .arg(Arg::option("content").required().allow_hyphen_values())
                   .arg(Arg::option("kind").type(ValueType::U16))
                   .arg(Arg::flag("broadcast"))
                   .arg(Arg::option("file").value_name("FILES").repeatable()));
  // Names written with underscores are typed with hyphens on the command line, as the tests show
  // with --no-ttl and --action-id.
  c.subcommand(
      Command("update")
          .arg(Arg::option("ttl").value_name("SECONDS").type(ValueType::I64).conflicts_with({"no_ttl"}))
          .arg(Arg::flag("no_ttl"))
          .arg(Arg::option("limit").type(ValueType::U32).default_value("1000"))
          .arg(Arg::option("visibility").possible_values({{"open", ""}, {"private", ""}}))
          .arg(Arg::option("action_id").type(ValueType::Uuid)));
  // channel and event may be left out only when link is given, and neither may appear with it. So
  // link alone parses, and so does channel with event, while channel alone fails for the missing
  // event.
  c.subcommand(Command("thread")
                   .arg(Arg::option("channel").required_unless_present({"link"}).conflicts_with({"link"}))
                   .arg(Arg::option("event").required_unless_present({"link"}).conflicts_with({"link"}))
                   .arg(Arg::option("link")));
}

// Each test lists only the arguments after "sorn demo". demo needs a subcommand, and with no
// arguments it ends in DisplayHelpOnNothing rather than a missing-subcommand error.
Expected<Matches, ParseError> run(std::vector<std::string> args) {
  Command root("sorn");
  root.subcommand_required().subcommand(
      Command("demo").subcommand_required().help_on_nothing().define(define_demo));
  ParseOptions o;
  o.getenv = no_env;
  args.insert(args.begin(), "demo");
  return parse(root, args, o);
}

// --content=- and --content "- item" both parse because content allows hyphen values. --file
// repeats in both the spaced and the = form and keeps the order it was given in.
TEST(Args, ValuesFlagsAndRepeats) {
  auto m =
      run({"send", "--channel", "c", "--content=-", "--kind", "9", "--broadcast", "--file", "a", "--file=b"});
  ASSERT_TRUE(m.has_value()) << m.error().message;
  // The matches nest like the command tree: root, then demo, then send.
  const Matches& s = *m->subcommand()->subcommand();
  EXPECT_EQ(m->subcommand()->subcommand_name(), "send");
  EXPECT_EQ(*s.value("channel"), "c");
  EXPECT_EQ(*s.value("content"), "-");
  EXPECT_EQ(s.get_u16("kind"), std::optional<std::uint16_t>(9));
  EXPECT_TRUE(s.flag("broadcast"));
  EXPECT_EQ(s.values("file"), (std::vector<std::string>{"a", "b"}));

  auto dash = run({"send", "--channel", "c", "--content", "- item"});
  ASSERT_TRUE(dash.has_value()) << dash.error().message;
  EXPECT_EQ(*dash->subcommand()->subcommand()->value("content"), "- item");

  // An absent flag reads as false and an absent repeatable option reads as an empty list; neither
  // is an error.
  auto none = run({"send", "--channel", "c", "--content", "x"});
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->subcommand()->subcommand()->flag("broadcast"));
  EXPECT_TRUE(none->subcommand()->subcommand()->values("file").empty());
}

TEST(Args, DefaultsAndTypes) {
  // --ttl=-5 is accepted in the = form, while the Errors cases show that --ttl -5 as two words is
  // a missing value. The braced form of the UUID is accepted.
  auto m = run({"update", "--ttl=-5", "--action-id", "{0F8FAD5B-D9CB-469F-A165-70867728950E}"});
  ASSERT_TRUE(m.has_value()) << m.error().message;
  const Matches& u = *m->subcommand()->subcommand();
  EXPECT_EQ(u.get_i64("ttl"), std::optional<std::int64_t>(-5));
  // limit was not given, so its value comes from default_value "1000" and source reports Default.
  EXPECT_EQ(u.get_u32("limit"), std::optional<std::uint32_t>(1000));
  EXPECT_EQ(u.source("limit"), std::optional<ValueSource>(ValueSource::Default));
  // 0 and 4294967295 are the two ends of the u32 range; 4294967296 and -1 fail in the Errors test.
  EXPECT_TRUE(run({"update", "--limit", "0"}).has_value());
  EXPECT_TRUE(run({"update", "--limit", "4294967295"}).has_value());
}

// Each case fixes the error kind but only the start of the message, so text that follows, such as
// usage lines or suggestions, may vary.
TEST(Args, Errors) {
  struct Case {
    std::vector<std::string> args;
    ParseError::Kind kind;
    std::string starts;
  };
  using K = ParseError::Kind;
  // The cases cover a missing required option, u16 overflow and non-digits, a value given to a
  // flag, a repeated single-value option, conflicts, a value that starts with a hyphen, u32
  // overflow and sign, case-sensitive possible values, a bad UUID, required_unless_present, an
  // unknown subcommand, an empty command line, an unknown short option and --help.
  const std::vector<Case> cases = {
      {{"send", "--channel", "c"},
       K::MissingRequiredArgument,
       "error: the following required arguments were not provided:\n  --content <CONTENT>"},
      {{"send", "--channel", "c", "--content", "x", "--kind", "65536"},
       K::InvalidValue,
       "error: invalid value '65536' for '--kind <KIND>': 65536 is not in 0..=65535"},
      {{"send", "--channel", "c", "--content", "x", "--kind", "abc"},
       K::InvalidValue,
       "error: invalid value 'abc' for '--kind <KIND>': invalid digit found in string"},
      {{"send", "--channel", "c", "--content", "x", "--broadcast=yes"},
       K::UnexpectedValue,
       "error: unexpected value 'yes' for '--broadcast' found; no more were expected"},
      {{"send", "--channel", "c", "--channel", "d", "--content", "x"},
       K::ArgumentRepeated,
       "error: the argument '--channel <CHANNEL>' cannot be used multiple times"},
      {{"update", "--ttl", "60", "--no-ttl"},
       K::ArgumentConflict,
       "error: the argument '--ttl <SECONDS>' cannot be used with '--no-ttl'"},
      {{"update", "--ttl", "-5"}, K::MissingValue, "error: a value is required for '--ttl <SECONDS>'"},
      {{"update", "--limit", "4294967296"},
       K::InvalidValue,
       "error: invalid value '4294967296' for '--limit <LIMIT>'"},
      {{"update", "--limit=-1"}, K::InvalidValue, "error: invalid value '-1' for '--limit <LIMIT>'"},
      {{"update", "--visibility", "Open"},
       K::InvalidValue,
       "error: invalid value 'Open' for '--visibility <VISIBILITY>'"},
      {{"update", "--action-id", "nope"},
       K::InvalidValue,
       "error: invalid value 'nope' for '--action-id <ACTION_ID>': "},
      {{"thread", "--channel", "c"},
       K::MissingRequiredArgument,
       "error: the following required arguments were not provided:\n  --event <EVENT>"},
      {{"thread", "--link", "l", "--event", "e"},
       K::ArgumentConflict,
       "error: the argument '--event <EVENT>' cannot be used with '--link <LINK>'"},
      {{"sned"}, K::InvalidSubcommand, "error: unrecognized subcommand 'sned'"},
      {{}, K::DisplayHelpOnNothing, "Usage: sorn demo <COMMAND>"},
      {{"send", "-x"}, K::UnknownArgument, "error: unexpected argument '-x' found"},
      {{"send", "--help"},
       K::DisplayHelp,
       "Send\n\nUsage: sorn demo send [OPTIONS] --channel <CHANNEL> --content <CONTENT>"},
  };
  for (const auto& c : cases) {
    // The expected prefix labels any failure, so the output shows which case broke.
    SCOPED_TRACE(c.starts);
    auto m = run(c.args);
    // Every case must fail, help requests included, because help comes back as an error kind
    // rather than as matches.
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().kind, c.kind);
    // rfind with position 0 matches only at the start, so this checks that the message begins with
    // the prefix.
    EXPECT_EQ(m.error().message.rfind(c.starts, 0), 0u) << m.error().message;
  }
  // The two valid shapes of thread: link alone, or channel together with event.
  EXPECT_TRUE(run({"thread", "--link", "l"}).has_value());
  EXPECT_TRUE(run({"thread", "--channel", "c", "--event", "e"}).has_value());
}

// A secret key typed where it does not belong is never repeated: not as a value, an argument, a
// subcommand or an option name, in either form.
TEST(Args, SecretKeysAreNeverShown) {
  const std::string hex = "7f7ff03d123792d6ac594bfa67bf6d0c0ab55b6b1fdb6249303fe861f1ccba9a";
  const std::string upper = "7F7FF03D123792D6AC594BFA67BF6D0C0AB55B6B1FDB6249303FE861F1CCBA9A";
  const std::string nsec = "nsec10allq0gjx7fddtzef0ax00mdps9t2kmtrldkyjfs8l5xruwvh2dq0lhhkp";
  // Each key is placed as a stray argument, as a subcommand, after help, as an option name, after
  // a misspelt option, as a value given to a flag and as the value of typed options that reject
  // it.
  for (const std::string& key : {hex, upper, nsec}) {
    const std::vector<std::vector<std::string>> placements = {
        {key},
        {"help", key},
        {"send", "--channel", "c", "--content", "x", key},
        {"send", "--" + key},
        {"send", "--chanel=" + key},
        {"send", "--broadcast=" + key},
        {"send", "--channel", "c", "--content", "x", "--kind", key},
        {"update", "--visibility", key},
        {"update", "--action-id", key},
        {"update", "--limit=" + key},
        {"sub=" + key},
    };
    for (const auto& args : placements) {
      auto m = run(args);
      ASSERT_FALSE(m.has_value());
      const std::string& text = m.error().message;
      SCOPED_TRACE(text);
      // Fragments are searched for as well, so a message may not quote even a 16- or 20-character
      // piece of a key.
      for (const std::string& form :
           {hex, upper, nsec, nsec.substr(5, 20), hex.substr(0, 16), upper.substr(0, 16)}) {
        EXPECT_EQ(text.find(form), std::string::npos);
      }
    }
  }
  // Other values are still quoted as typed.
  auto m = run({"update", "--action-id", "7f7ff03d"});
  ASSERT_FALSE(m.has_value());
  // A short hex value is not treated as a key, so the invalid-UUID message still quotes it.
  EXPECT_NE(m.error().message.find("'7f7ff03d'"), std::string::npos);
}

// jaro scores two strings from 0 to 1, with identical strings scoring exactly 1; a word missing
// one letter scores above 0.7 and an unrelated word below it.
TEST(Args, Jaro) {
  EXPECT_GT(jaro("chanels", "channels"), 0.7);
  EXPECT_LT(jaro("xyz", "channels"), 0.7);
  EXPECT_DOUBLE_EQ(jaro("abc", "abc"), 1.0);
}

}  // namespace
}  // namespace sorn::cli::args

namespace sorn::cli::args {
namespace {

// A function-local static, so color_getenv, which is passed as a plain function pointer, can reach
// it without a capture.
std::map<std::string, std::string>& color_env() {
  static std::map<std::string, std::string> e;
  return e;
}
// The returned pointer points into the map's string and stays valid only until the next case
// reassigns the map.
const char* color_getenv(const char* name) {
  auto it = color_env().find(name);
  return it == color_env().end() ? nullptr : it->second.c_str();
}

// The rules that do not depend on whether standard output is a terminal (under a test runner it is not).
TEST(Args, ColourFollowsTheEnvironment) {
  // Without a terminal, colour is off unless CLICOLOR_FORCE is set to a value other than 0. A
  // non-empty NO_COLOR overrides even that, and CLICOLOR=0 keeps colour off.
  const std::vector<std::pair<std::map<std::string, std::string>, bool>> cases = {
      {{}, false},                        // not a terminal
      {{{"CLICOLOR_FORCE", "1"}}, true},  // forced even without a terminal
      {{{"CLICOLOR_FORCE", "0"}}, false},
      {{{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}}, false},  // NO_COLOR wins
      {{{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", ""}}, true},    // an empty NO_COLOR does not count
      {{{"CLICOLOR", "0"}, {"TERM", "xterm-256color"}}, false},
  };
  for (const auto& [vars, want] : cases) {
    // Assigning the whole map means no variable carries over from one case into the next.
    color_env() = vars;
    EXPECT_EQ(stdout_color_enabled(color_getenv), want);
  }
}

}  // namespace
}  // namespace sorn::cli::args
