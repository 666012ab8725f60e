/*
 * Table tests of thread-marker parsing and resolve(), plus the 64-character hex check used for
 * event ids.
 */
#include "core/nip10.h"

#include <gtest/gtest.h>

namespace sorn::core::nip10 {
namespace {

using Tags = std::vector<std::vector<std::string>>;
using Pair = std::optional<std::pair<std::string, std::string>>;

// kA, kB and kC are distinct valid ids. kUpper shows that upper-case hex is accepted and kept as
// written.
const std::string kA(64, 'a'), kB(64, 'b'), kC(64, 'c');
const std::string kUpper(64, 'F');

// Rows show that the tag name and marker words match case-sensitively, that a 63-character id is
// skipped, and that a root with no reply resolves to nothing. A lone reply resolves to (kB, kB).
TEST(ThreadMarkers, ParseAndResolve) {
  struct Case {
    const char* name;
    Tags tags;
    std::optional<std::string> root, reply;
    Pair resolved;
  } cases[] = {
      {"root and reply", {{"e", kA, "", "root"}, {"e", kB, "", "reply"}}, kA, kB, std::make_pair(kA, kB)},
      {"reversed order", {{"e", kB, "", "reply"}, {"e", kA, "", "root"}}, kA, kB, std::make_pair(kA, kB)},
      {"reply only", {{"e", kB, "wss://r", "reply"}}, std::nullopt, kB, std::make_pair(kB, kB)},
      {"root only", {{"e", kA, "", "root"}}, kA, std::nullopt, std::nullopt},
      {"last reply wins",
       {{"e", kB, "", "reply"}, {"e", kC, "", "reply"}},
       std::nullopt,
       kC,
       std::make_pair(kC, kC)},
      {"no marker", {{"e", kA}}, std::nullopt, std::nullopt, std::nullopt},
      {"three elements", {{"e", kA, ""}}, std::nullopt, std::nullopt, std::nullopt},
      {"ignored forms",
       {{"e", kA, "", "Reply"},
        {"e", kA, "", "mention"},
        {"E", kA, "", "root"},
        {"e", kA.substr(1), "", "root"},
        {},
        {"e"}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"upper-case id kept",
       {{"e", kUpper, "", "root", "extra"}, {"e", kB, "", "reply"}},
       kUpper,
       kB,
       std::make_pair(kUpper, kB)},
      {"none", {}, std::nullopt, std::nullopt, std::nullopt},
  };
  // Each row checks both parsed fields and the resolved pair.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = parse_thread_markers_from_parts(c.tags);
    EXPECT_EQ(m.root, c.root);
    EXPECT_EQ(m.reply, c.reply);
    EXPECT_EQ(m.resolve(), c.resolved);
  }
}

// The length must be exactly 64: one character fewer or more fails, as does a single non-hex 'g'.
TEST(ThreadMarkers, EventIdHex) {
  EXPECT_TRUE(is_event_id_hex(kA));
  EXPECT_TRUE(is_event_id_hex(kUpper));
  EXPECT_FALSE(is_event_id_hex(kA.substr(1)));
  EXPECT_FALSE(is_event_id_hex(kA + "a"));
  EXPECT_FALSE(is_event_id_hex(std::string(63, 'a') + "g"));
  EXPECT_FALSE(is_event_id_hex(""));
}

}  // namespace
}  // namespace sorn::core::nip10
