/*
 * Tests the shared git helpers and the patches committer parser: status words, the built status
 * event and the order in which it reads its input, bounded reading and the body options, and
 * canonical, deduplicated recipients.
 */
#include "cli/commands/git_shared.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/commands/patches/internal.h"

namespace sorn::cli::commands {
namespace {

TEST(GitStatus, WordsAndBuiltEvent) {
  EXPECT_EQ(*git::parse_status("resolved"), sdk::GitStatusKind::Merged);
  EXPECT_EQ(*git::parse_status("draft"), sdk::GitStatusKind::Draft);
  EXPECT_EQ(git::parse_status("Open").error().message,
            "invalid status 'Open' — expected one of: open, merged, resolved, closed, draft");

  // Upper-case root, owner and one recipient check lower-casing and deduplication: owner 'A'
  // matches the 'a' given in --to, and 'B' and 'b' collapse into one.
  const std::string owner(64, 'a'), other(64, 'b');
  git::StatusOptions o;
  o.root = std::string(64, 'C');
  o.status = "closed";
  o.repo_owner = std::string(64, 'A');
  o.repo_id = "sorn";
  o.to = {owner, std::string(64, 'B'), other};
  bool read = false;
  auto ev = git::build_status_event(o, [&]() -> CliResult<std::string> {
    read = true;
    return std::string("why");
  });
  ASSERT_TRUE(ev) << ev.error().message;
  EXPECT_TRUE(read);
  // The kind is 1630 plus the status value; closed is 2, giving 1632.
  EXPECT_EQ(ev->kind, 1632);
  EXPECT_EQ(ev->content, "why");
  // The root goes in an e tag marked "root", the p tags follow recipient order with the owner
  // first, and the repository a tag comes last.
  EXPECT_EQ(ev->tags, (nostr::Tags{{"e", std::string(64, 'c'), "", "root"},
                                   {"p", owner},
                                   {"p", other},
                                   {"a", "30617:" + owner + ":sorn"}}));

  // The content is read only after the root and the word are checked.
  o.root = "nope";
  read = false;
  EXPECT_EQ(git::build_status_event(o,
                                    [&]() -> CliResult<std::string> {
                                      read = true;
                                      return std::string();
                                    })
                .error()
                .message,
            "must be a 64-character hex string: nope");
  EXPECT_FALSE(read);
  o.root = std::string(64, 'c');
  // Keeping repo_owner while dropping repo_id breaks the pair.
  o.repo_id.reset();
  EXPECT_EQ(git::build_status_event(o, [] { return CliResult<std::string>(std::string()); }).error().message,
            "--repo-owner and --repo-id must be given together");
}

TEST(GitInput, BoundedTextAndBody) {
  EXPECT_EQ(*git::read_text_bounded("abc", 3), "abc");
  // Limit 3 with 4 bytes is over: the error is of kind Other and gives both numbers.
  auto over = git::read_text_bounded("abcd", 3);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, CliError::Kind::Other);
  EXPECT_EQ(over.error().message, "content exceeds maximum size of 3 bytes (got 4)");
  EXPECT_EQ(*git::read_optional_body(std::nullopt, std::nullopt), "");
  EXPECT_EQ(git::read_optional_body(std::string("a"), std::string("b")).error().message,
            "--body and --body-file are mutually exclusive");
  // /dev/zero is neither a regular file nor a pipe, so it is refused as a usage error instead of
  // being read.
  EXPECT_EQ(git::read_optional_body(std::nullopt, std::string("/dev/zero")).error().kind,
            CliError::Kind::Usage);
}

TEST(GitRecipients, CanonicalAndDeduplicated) {
  std::vector<std::string> list{std::string(64, 'a')};
  // 'A' matches the existing 'a', 'B' is added as 'b', and the last 'b' is then a duplicate.
  ASSERT_TRUE(git::add_recipients(list, {std::string(64, 'A'), std::string(64, 'B'), std::string(64, 'b')}));
  EXPECT_EQ(list, (std::vector<std::string>{std::string(64, 'a'), std::string(64, 'b')}));
  EXPECT_EQ(git::add_recipients(list, {"xyz"}).error().message, "must be a 64-character hex string: xyz");
}

TEST(PatchCommitter, FourPiecesExactly) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Exactly three '|' separators are needed: empty pieces are allowed ("|||" gives four empty
  // ones), while three or five pieces are refused.
  const Case cases[] = {{"a|b|c|d", true}, {"a||c|d", true},    {"|||", true},
                        {"a|b|c", false},  {"a|b|c|d|", false}, {"", false}};
  for (const auto& c : cases) {
    auto r = patches::parse_committer(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    if (!r) EXPECT_EQ(r.error().message, "--committer must be 'name|email|timestamp|tz-offset-minutes'");
  }
  // An empty email and a signed offset are kept as the text given.
  auto r = patches::parse_committer("Ann||1700000000|-60");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->email, "");
  EXPECT_EQ(r->tz_offset_minutes, "-60");
}

}  // namespace
}  // namespace sorn::cli::commands
