/*
 * Table test of parse_coordinate: each row gives a text and, when it should parse, the expected
 * kind and identifier; every parsed row must also format back to text with the lower-case key.
 */
#include "nostr/coordinate.h"

#include <gtest/gtest.h>

namespace sorn::nostr {
namespace {

const std::string kPk = "7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e";

TEST(Coordinate, ParseTable) {
  struct Row {
    std::string text;
    bool ok;
    std::uint32_t kind;
    std::string identifier;
  };
  std::string upper = kPk;
  // Upper-cases the key so the second row checks that either case parses.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Row rows[] = {
      {"30023:" + kPk + ":hello", true, 30023, "hello"},
      {"30023:" + upper + ":a:b:c", true, 30023, "a:b:c"},
      {"0:" + kPk + ":", true, 0, ""},
      {"4294967295:" + kPk + ":x", true, 4294967295u, "x"},
      {"4294967296:" + kPk + ":x", false, 0, ""},
      {"-1:" + kPk + ":x", false, 0, ""},
      {"+1:" + kPk + ":x", false, 0, ""},
      {":" + kPk + ":x", false, 0, ""},
      {"1:" + kPk.substr(1) + ":x", false, 0, ""},
      {"1:" + kPk, false, 0, ""},
      {"hello", false, 0, ""},
      {"", false, 0, ""},
  };
  for (const auto& r : rows) {
    auto c = parse_coordinate(r.text);
    ASSERT_EQ(c.has_value(), r.ok) << r.text;
    if (!r.ok) {
      EXPECT_EQ(c.error(), "Invalid coordinate");
      continue;
    }
    EXPECT_EQ(c->kind, r.kind);
    EXPECT_EQ(c->pubkey.hex(), kPk);
    EXPECT_EQ(c->identifier, r.identifier);
    // Compared with kPk rather than r.text, so the upper-case row proves formatting writes the key
    // in lower case.
    EXPECT_EQ(format_coordinate(*c), std::to_string(r.kind) + ":" + kPk + ":" + r.identifier);
  }
}

}  // namespace
}  // namespace sorn::nostr
