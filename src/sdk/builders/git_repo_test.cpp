/*
 * Table tests for build_repo_announcement that put each limit at and just over its edge, plus a
 * test that build_repo_announcement_with_tags keeps a single d tag in front.
 */
#include "sdk/builders/git_repo.h"

#include "sdk/builders/git_test_support.h"

namespace sorn::sdk {
namespace {

using namespace sorn::sdk::testing;

using Strings = std::vector<std::string>;
// An empty optional for the arguments a case leaves out.
const std::optional<std::string> kNone;

TEST(RepoAnnouncementBuilder, Table) {
  const std::string url512 = "https://" + std::string(504, 'u'), url513 = url512 + "u";
  const std::string relay256 = "wss://" + std::string(250, 'r'), relay257 = relay256 + "r";
  // Five is the most clone URLs allowed, and six is one too many.
  const Strings five(5, "https://c"), six(6, "https://c");
  // Eleven relays, all with an https scheme, so the count error must be reported instead of the
  // scheme error.
  const Strings ten(10, "wss://r"), eleven_bad(11, "https://r");
  // The error cases also fix the check order: an empty URL after a good one is still caught,
  // debug_quote shows the newline of the web URL escaped, and the 513-byte web URL passes the
  // scheme check before failing on length.
  run_cases(
      {
          {"full",
           build_repo_announcement("sorn", "Sorn", "The client", {"https://a/x.git", "ssh://b/x"},
                                   "https://sorn.example", {"wss://r1", "ws://r2"}),
           "",
           Tags{{"d", "sorn"},
                {"name", "Sorn"},
                {"description", "The client"},
                {"clone", "https://a/x.git", "ssh://b/x"},
                {"web", "https://sorn.example"},
                {"relays", "wss://r1", "ws://r2"}}},
          {"only d", build_repo_announcement("sorn", kNone, kNone, {}, kNone, {}), "", Tags{{"d", "sorn"}}},
          {"empty name and description", build_repo_announcement("sorn", "", "", {}, kNone, {}), "",
           Tags{{"d", "sorn"}, {"name", ""}, {"description", ""}}},
          {"five clone urls", build_repo_announcement("sorn", kNone, kNone, five, kNone, {}), "",
           Tags{{"d", "sorn"}, {"clone", "https://c", "https://c", "https://c", "https://c", "https://c"}}},
          {"clone url of 512 bytes", build_repo_announcement("sorn", kNone, kNone, {url512}, kNone, {}), "",
           Tags{{"d", "sorn"}, {"clone", url512}}},
          {"ten relays", build_repo_announcement("sorn", kNone, kNone, {}, kNone, ten), "",
           Tags{{"d", "sorn"},
                {"relays", "wss://r", "wss://r", "wss://r", "wss://r", "wss://r", "wss://r", "wss://r",
                 "wss://r", "wss://r", "wss://r"}}},
          {"relay of 256 bytes", build_repo_announcement("sorn", kNone, kNone, {}, kNone, {relay256}), "",
           Tags{{"d", "sorn"}, {"relays", relay256}}},
          {"bad id", build_repo_announcement("", kNone, kNone, {}, kNone, {}),
           "invalid input: repo_id must not be empty"},
          {"long name", build_repo_announcement("sorn", std::string(129, 'n'), kNone, {}, kNone, {}),
           "invalid input: name exceeds 128 characters (got 129)"},
          {"long description", build_repo_announcement("sorn", kNone, std::string(1025, 'd'), {}, kNone, {}),
           "invalid input: description exceeds 1024 characters (got 1025)"},
          {"six clone urls", build_repo_announcement("sorn", kNone, kNone, six, kNone, {}),
           "invalid input: too many clone_urls (max 5, got 6)"},
          {"empty clone url after a good one",
           build_repo_announcement("sorn", kNone, kNone, {"https://ok", ""}, kNone, {}),
           "invalid input: clone_url must not be empty"},
          {"clone url of 513 bytes", build_repo_announcement("sorn", kNone, kNone, {url513}, kNone, {}),
           "invalid input: clone_url exceeds 512 characters (got 513)"},
          {"web url upper-case scheme", build_repo_announcement("sorn", kNone, kNone, {}, "HTTPS://x", {}),
           "invalid input: web_url must start with http:// or https:// (got \"HTTPS://x\")"},
          {"web url other scheme", build_repo_announcement("sorn", kNone, kNone, {}, "ftp://x\n", {}),
           "invalid input: web_url must start with http:// or https:// (got \"ftp://x\\n\")"},
          {"web url too long", build_repo_announcement("sorn", kNone, kNone, {}, url513, {}),
           "invalid input: web_url exceeds 512 characters (got 513)"},
          // The count is checked before any relay is looked at.
          {"eleven relays", build_repo_announcement("sorn", kNone, kNone, {}, kNone, eleven_bad),
           "invalid input: too many relays (max 10, got 11)"},
          {"https relay", build_repo_announcement("sorn", kNone, kNone, {}, kNone, {"wss://ok", "https://r"}),
           "invalid input: relay must start with ws:// or wss:// (got \"https://r\")"},
          {"relay too long", build_repo_announcement("sorn", kNone, kNone, {}, kNone, {relay257}),
           "invalid input: relay exceeds 256 characters (got 257)"},
      },
      30617);
}

TEST(RepoAnnouncementBuilder, WithTagsReplacesEveryDTag) {
  // Mixes d tags with values, a bare one-element d tag and an empty tag among others.
  Tags tags{{"name", "x"}, {"d", "old"}, {"sorn-protect", "refs/heads/main", "no-delete"},
            {"d"},         {"web", "w"}, {}};
  // Tags are passed by value, so the local list is reused unchanged in the second call.
  auto ev = build_repo_announcement_with_tags("sorn", "content", tags);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->kind, 30617);
  EXPECT_EQ(ev->content, "content");
  // Both d tags are gone, the new d tag comes first, and the rest, the empty tag included, keep
  // their order.
  EXPECT_EQ(
      ev->tags,
      (Tags{
          {"d", "sorn"}, {"name", "x"}, {"sorn-protect", "refs/heads/main", "no-delete"}, {"web", "w"}, {}}));

  // An invalid repo id fails before any tag is changed, with the check_repo_id error.
  EXPECT_EQ(error_text(build_repo_announcement_with_tags("a..b", "", tags)),
            "invalid input: repo_id must not contain '..'");
}

}  // namespace
}  // namespace sorn::sdk
