#include "cli/run.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "cli/output.h"

namespace sorn::cli {
namespace {

TEST(GuardExceptions, EveryExceptionIsOneErrorLine) {
  struct Case {
    std::function<int()> body;
    int status;
    const char* line;
  } cases[] = {
      {[] { return 7; }, 7, ""},
      {[]() -> int { throw std::bad_alloc(); }, 4,
       "{\"error\":\"error\",\"message\":\"out of memory\",\"retryable\":false}\n"},
      {[]() -> int { throw std::length_error("field value too large"); }, 4,
       "{\"error\":\"error\",\"message\":\"internal error: field value too large\",\"retryable\":false}\n"},
      {[]() -> int { throw 42; }, 4,
       "{\"error\":\"error\",\"message\":\"internal error\",\"retryable\":false}\n"},
  };
  for (const auto& c : cases) {
    CapturedOutput output;
    const int status = guard_exceptions(c.body);
    EXPECT_EQ(output.take_stderr(), c.line);
    EXPECT_EQ(status, c.status);
  }
}

TEST(AuthTagRepair, Table) {
  const std::string owner(64, 'a');
  const std::string sig(128, 'b');
  const std::string json = R"(["auth",")" + owner + R"(","",")" + sig + R"("])";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {json, json},
      {"  \n" + json + "\t ", json},
      {"\xC2\xA0" + json + "\xE3\x80\x80", json},  // Unicode white space around it
      {"[auth," + owner + ",," + sig + "]", json},
      {"[auth, " + owner + ", , " + sig + "]", json},
      {" [ auth ,\t" + owner + " ,, " + sig + " ] ", json},
      {"[auth," + owner + ",kind=1&created_at<5," + sig + "]",
       R"(["auth",")" + owner + R"(","kind=1&created_at<5",")" + sig + R"("])"},
      // Not four pieces, or a piece still quoted: passed on trimmed, for the parser to refuse.
      {"[auth," + owner + "," + sig + "]", "[auth," + owner + "," + sig + "]"},
      {"[auth," + owner + ",,," + sig + "]", "[auth," + owner + ",,," + sig + "]"},
      {"[\"auth\"," + owner + ",," + sig + "]", "[\"auth\"," + owner + ",," + sig + "]"},
      // Any complete JSON value stays as it is.
      {"[]", "[]"},
      {"{\"a\":1}", "{\"a\":1}"},
      {"\"text\"", "\"text\""},
      {"42", "42"},
      {"null", "null"},
      // The writer's escaping inside pieces.
      {"[a\\b,c\x01,d,e]", "[\"a\\\\b\",\"c\\u0001\",\"d\",\"e\"]"},
      {"   ", ""},
      {"", ""},
      {"[", "["},
      {"nsec1xyz", "nsec1xyz"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(normalize_auth_tag_input(in), want);
  }
}

TEST(Run, PackRunsBeforeAnyKeyOrTag) {
  Cli cli;
  cli.relay = "wss://relay.example///";
  cli.private_key = "not a key";
  cli.auth_tag = "not a tag";
  cli.cmd = commands::pack::PackCmd{commands::pack::ValidateArgs{"/nonexistent/sorn/pack"}};
  auto r = run(cli);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "path does not exist: /nonexistent/sorn/pack");
}

TEST(Run, KeyAndTagErrors) {
  struct Case {
    std::optional<std::string> key;
    std::optional<std::string> tag;
    CliError::Kind kind;
    std::string text;
  };
  const std::string valid = "0000000000000000000000000000000000000000000000000000000000000001";
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, CliError::Kind::Auth,
       "auth error: SORN_PRIVATE_KEY is required (use --private-key or set env var)"},
      {std::nullopt, "[]", CliError::Kind::Auth,
       "auth error: SORN_PRIVATE_KEY is required (use --private-key or set env var)"},
      {"", std::nullopt, CliError::Kind::Key, "key error: invalid SORN_PRIVATE_KEY: Invalid secret key"},
      {" " + valid, std::nullopt, CliError::Kind::Key,
       "key error: invalid SORN_PRIVATE_KEY: Invalid secret key"},
      {std::string(64, '0'), std::nullopt, CliError::Kind::Key,
       "key error: invalid SORN_PRIVATE_KEY: Invalid secret key"},
      {valid, "[]", CliError::Kind::Auth,
       "auth error: SORN_AUTH_TAG is malformed: invalid input: auth tag must have 4 elements, got 0"},
      {valid, "{}", CliError::Kind::Auth,
       "auth error: SORN_AUTH_TAG is malformed: invalid input: auth tag must be a JSON array"},
  };
  for (const auto& c : cases) {
    Cli cli;
    cli.relay = "http://127.0.0.1:9";
    cli.private_key = c.key;
    cli.auth_tag = c.tag;
    cli.cmd = commands::repos::ReposCmd{};
    auto r = run(cli);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().text(), c.text);
  }
}

}  // namespace
}  // namespace sorn::cli
