/*
 * Unit tests for the agents helpers: timestamp formatting, the management-request envelope,
 * trimmed length checks, and owner attestation extraction from a target profile. The expected
 * values are exact strings, so any change to a message, field order or fraction format must be
 * matched here. The extraction table walks the failure kinds in the order extract_auth checks
 * them. A small builder then makes well-formed tags to reach the signature, owner-match and
 * success paths.
 */
#include <gtest/gtest.h>

#include "cli/commands/agents/internal.h"
#include "cli/commands/agents/management.h"

namespace sorn::cli::commands {
namespace {

// The fraction is printed in whole groups of three digits, with trailing zero groups dropped. For
// example, 120000000 keeps ".120", not ".12"; 123456000 stops at six digits; 1 needs all nine;
// zero nanoseconds prints no fraction.
TEST(AgentsEnvelope, TimestampFractionInGroupsOfThree) {
  struct Case {
    std::uint32_t nanos;
    const char* want;
  };
  const Case cases[] = {
      {0, "2009-02-13T23:31:30+00:00"},
      {500000000, "2009-02-13T23:31:30.500+00:00"},
      {123456000, "2009-02-13T23:31:30.123456+00:00"},
      {1, "2009-02-13T23:31:30.000000001+00:00"},
      {120000000, "2009-02-13T23:31:30.120+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(agents::rfc3339_utc(1234567890, c.nanos), c.want) << c.nanos;
}

// Key order is fixed. seq is 0; agentIndex, sessionId and turnId are null; channelId appears both
// at the top level and inside the caller's request object.
TEST(AgentsEnvelope, FieldOrderAndNulls) {
  const auto request =
      json::Value::object().set("channelId", "c").set("displayName", "d").set("systemPrompt", "s");
  EXPECT_EQ(
      agents::envelope_json("T", "c", "create", "r", request),
      "{\"seq\":0,\"timestamp\":\"T\",\"kind\":\"agent_management_request\",\"agentIndex\":null,"
      "\"channelId\":\"c\",\"sessionId\":null,\"turnId\":null,\"payload\":{\"type\":\"agent_management_"
      "request\",\"action\":\"create\",\"requestId\":\"r\",\"request\":{\"channelId\":\"c\",\"displayName\":"
      "\"d\",\"systemPrompt\":\"s\"}}}");
}

TEST(AgentsEnvelope, RequiredCountsCharactersAfterTrimming) {
  // Trimming removes ASCII whitespace and U+3000, and the maximum counts characters, not bytes:
  // two emoji are eight bytes yet pass a limit of 2.
  EXPECT_EQ(*agents::required("  x \n", "f", 1), "x");
  EXPECT_EQ(agents::required(" \t\u3000", "f", 5).error().message, "f is required");
  EXPECT_EQ(agents::required(std::string(3, 'a'), "f", 2).error().message,
            "f is too long (max 2 characters)");
  EXPECT_TRUE(agents::required("\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "f", 2).has_value());
  // An absent optional passes as empty, while a present but blank one fails with the same "is
  // required" message.
  EXPECT_FALSE(agents::optional(std::optional<std::string>{}, "p")->has_value());
  EXPECT_EQ(agents::optional(std::optional<std::string>{"  "}, "provider").error().message,
            "provider is required");
}

TEST(AgentsArchive, ExtractAuthTable) {
  const std::string signer(64, 'a');
  const std::string sig(128, 'b');
  struct Case {
    const char* name;
    const char* profile;  // nullptr: no profile
    std::string want;     // the failure message, or "" for success
  };
  // A 5000-character owner checks that the error quotes only 1024 characters of relay text,
  // followed by an ellipsis.
  const std::string long_owner = "{\"tags\":[[\"auth\",\"" + std::string(5000, 'x') + "\",\"\",\"s\"]]}";
  const std::string upper_owner = std::string(64, 'A');
  // Every row must fail. The "no auth tag" row shows that an empty tag is skipped and that the
  // label match is case-sensitive, so "AUTH" does not count.
  const std::vector<Case> cases = {
      {"no profile", nullptr, "no kind:0 profile found for target T"},
      {"no tags", "{}", "target T kind:0 has no tags array"},
      {"tags not an array", "{\"tags\":{}}", "target T kind:0 has no tags array"},
      {"no auth tag", "{\"tags\":[[\"p\",\"x\"],[],[\"AUTH\",\"x\"]]}", "target kind:0 has no \"auth\" tag"},
      {"two auth tags", "{\"tags\":[[\"auth\"],[\"auth\",\"x\"]]}",
       "target kind:0 has 2 \"auth\" tags (expected exactly 1) \xE2\x80\x94 ambiguous ownership"},
      {"three elements", "{\"tags\":[[\"auth\",\"a\",\"b\"]]}",
       "sole \"auth\" tag has 3 element(s) (expected 4: label, owner, conditions, sig)"},
      {"non-string", "{\"tags\":[[\"auth\",1,\"\",\"s\"]]}",
       "sole \"auth\" tag contains a non-string element"},
      {"bad owner", "{\"tags\":[[\"auth\",\"xyz\",\"\",\"s\"]]}",
       "sole \"auth\" tag owner field is not a valid 64-hex pubkey: xyz"},
      {"bad owner at length", long_owner.c_str(),
       "sole \"auth\" tag owner field is not a valid 64-hex pubkey: " + std::string(1024, 'x') + "\xE2\x80\xA6"},
  };
  for (const auto& c : cases) {
    std::optional<json::Value> profile;
    if (c.profile) profile = *json::parse(c.profile);
    auto r = agents::extract_auth(profile, "T", signer);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().message(), c.want) << c.name;
  }
  // Builds a profile with exactly one four-element auth tag, so the later sig-hex and owner-match
  // checks can be reached.
  auto tagged = [&](const std::string& owner, const std::string& s) {
    return std::optional<json::Value>{json::Value::object().set(
        "tags", json::Value(json::Array{json::Value(json::Array{"auth", owner, "c", s})}))};
  };
  EXPECT_EQ(agents::extract_auth(tagged(signer, "zz"), "T", signer).error().message(),
            "sole \"auth\" tag sig field is not a valid 128-hex signature");
  EXPECT_EQ(agents::extract_auth(tagged(std::string(64, 'c'), sig), "T", signer).error().message(),
            "sole \"auth\" tag names owner " + std::string(64, 'c') + " which does not match your key");
  // An upper-case owner matches the lower-case signer because the comparison ignores ASCII case,
  // and it is returned as published.
  auto ok = agents::extract_auth(tagged(upper_owner, sig), "T", signer);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->owner, upper_owner) << "kept as published";
  EXPECT_EQ(ok->conditions, "c");
}

}  // namespace
}  // namespace sorn::cli::commands
