/*
 * Declares a demo family with one row of each kind: a handler taking the format, one without it, a
 * local handler and a group with a nested field. The tests check the command line the family
 * defines, the conversion of parse results into records and the dispatch to handlers. Handlers
 * append to the shared calls() log, so a test can see which handler ran with which values; a test
 * that reads the log clears it first. The family is built once and shared by every test.
 */
#include "cli/actions.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "client/scripted_transport.h"

namespace sorn::cli {
namespace {

// A small family with each kind of row: a handler with the format, one without, a local one, a group.
enum class Mode { Fast, Slow };
// word_of returns the first word that matches a value, and possible_ follows this table's order,
// which is why possible_[0].help is "Quick".
constexpr Word<Mode> kModes[] = {{"fast", Mode::Fast, "Quick"}, {"slow", Mode::Slow, "Careful"}};

// with_default turns limit = 25 into the help text "At most 25 rows" and turns Mode::Slow into the
// parser default "slow".
struct ShowArgs {
  std::string id;
  std::uint32_t limit = 25;
  Mode mode = Mode::Slow;
};
struct CountArgs {
  std::vector<std::string> tags;
};
struct LocalArgs {
  std::string path;
};
struct Inner {
  std::string name;
};
struct SetArgs {
  Inner inner;
};
using DemoCmd = std::variant<ShowArgs, CountArgs, LocalArgs, SetArgs>;

// A function-local static lets the capture-less handler lambdas write to the log without holding
// any state.
std::vector<std::string>& calls() {
  static std::vector<std::string> c;
  return c;
}

const Family<DemoCmd>& demo() {
  using args::Arg;
  static const Family<DemoCmd> f{
      action<ShowArgs>("show",
                       [](const client::SornClient&, const ShowArgs& a, OutputFormat format) {
                         // The id, limit, mode and format go into one string, so a single
                         // comparison checks both the conversion and the dispatch.
                         calls().push_back("show " + a.id + " " + std::to_string(a.limit) +
                                           (a.mode == Mode::Fast ? " fast" : " slow") +
                                           (format == OutputFormat::Compact ? " compact" : " json"));
                         return CliResult<void>{};
                       })
          .opt(&ShowArgs::id, Arg::positional("id").required())
          .opt(&ShowArgs::limit, Arg::option("limit").help("At most {default} rows"), with_default)
          .opt(&ShowArgs::mode, Arg::option("mode"), kModes, with_default),
      action<CountArgs>("count",
                        [](const client::SornClient&, const CountArgs& a) {
                          calls().push_back("count " + std::to_string(a.tags.size()));
                          return CliResult<void>{};
                        })
          .opt(&CountArgs::tags, Arg::option("tag")),
      action<LocalArgs>("local",
                        [](const LocalArgs& a) {
                          calls().push_back("local " + a.path);
                          return CliResult<void>{};
                        })
          .opt(&LocalArgs::path, Arg::option("path").required()),
      group("inner", "Inner actions",
            action<SetArgs>("set",
                            [](const client::SornClient&, const SetArgs& a) {
                              calls().push_back("set " + a.inner.name);
                              return CliResult<void>{};
                            })
                .opt(nested(&SetArgs::inner, &Inner::name), Arg::option("name").required())),
  };
  return f;
}

// A fresh root is defined on each call. Parser errors become usage errors so that the result has
// the same type as convert's.
CliResult<DemoCmd> parse(std::vector<std::string> words) {
  args::Command root("demo");
  demo().define(root);
  auto m = args::parse(root, words);
  if (!m) return unexpected(CliError::usage(m.error().message));
  return demo().convert(*m);
}

TEST(Actions, RowsDefineTheCommandLine) {
  args::Command root("demo");
  demo().define(root);
  const auto* show = root.find_subcommand("show");
  ASSERT_NE(show, nullptr);
  // The arguments come in the order of the opt calls: 0 is id, 1 is limit and 2 is mode.
  ASSERT_EQ(show->args().size(), 3u);
  EXPECT_EQ(show->args()[1].help_, "At most 25 rows");  // "{default}" takes the default; not repeated
  EXPECT_FALSE(show->args()[1].default_);
  EXPECT_EQ(show->args()[1].type_, args::ValueType::U32);
  // The mode help has no "{default}" mark, so set_default hands word_of(kModes, Mode::Slow), which
  // is "slow", to the parser.
  EXPECT_EQ(show->args()[2].default_, std::optional<std::string>("slow"));
  ASSERT_EQ(show->args()[2].possible_.size(), 2u);
  EXPECT_EQ(show->args()[2].possible_[0].help, "Quick");
  // A std::vector<std::string> field has the Repeated shape, which makes the option repeatable.
  EXPECT_TRUE(root.find_subcommand("count")->args()[0].repeatable_);
  auto* inner = root.find_subcommand("inner");
  ASSERT_NE(inner, nullptr);
  EXPECT_TRUE(inner->subcommand_required_);
  EXPECT_NE(inner->find_subcommand("set"), nullptr);
}

TEST(Actions, EachRowConvertsAndRunsItsOwnAction) {
  client::testing::ClientFixture fixture;
  const auto client = fixture.make();
  calls().clear();
  // Each command line is paired with whether its action needs the relay client. Only the local
  // action runs without one.
  const std::vector<std::pair<std::vector<std::string>, bool>> lines = {
      {{"show", "x"}, true},
      {{"show", "y", "--limit", "3", "--mode", "fast"}, true},
      {{"count", "--tag", "a", "--tag", "b"}, true},
      {{"local", "--path", "p"}, false},
      {{"inner", "set", "--name", "n"}, true},
  };
  for (const auto& [words, needs_client] : lines) {
    auto cmd = parse(words);
    ASSERT_TRUE(cmd) << cmd.error().text();
    EXPECT_EQ(demo().needs_client(*cmd), needs_client) << words[0];
    // The local action receives a null client, which its (record)-only handler never touches.
    ASSERT_TRUE(demo().run(needs_client ? &client : nullptr, *cmd, OutputFormat::Compact));
  }
  // The first show line gives neither option, so it reports 25 and slow. The second line sets
  // both.
  EXPECT_EQ(calls(), (std::vector<std::string>{"show x 25 slow compact", "show y 3 fast compact", "count 2",
                                               "local p", "set n"}));
}

TEST(Actions, ConversionGuardsWhatTheParserChecks) {
  // A parse result that lacks a required value or names no action is refused, not half converted.
  args::Matches empty;
  EXPECT_EQ(demo().convert(empty).error().text(), "a subcommand is required but one was not provided");
  args::Matches unknown;
  unknown.set_subcommand("nope", args::Matches{});
  EXPECT_EQ(demo().convert(unknown).error().text(), "the subcommand 'nope' wasn't recognized");
  // The required check in Action::convert comes before any reader runs, so an empty "local" match
  // yields the missing-argument error.
  args::Matches local;
  local.set_subcommand("local", args::Matches{});
  EXPECT_EQ(demo().convert(local).error().text(), "the following required argument was not provided: path");
}

}  // namespace
}  // namespace sorn::cli
