/*
 * Tests the owner-attestation preimage builder, parser, verifier and condition validator, first
 * against a JSON vector file and then against tables of hand-made inputs. Each table pairs an
 * input with the exact error text expected, or with an empty text for success. Every failure is
 * also checked to be of kind InvalidInput. Several cases fix the order in which checks run,
 * because the first failing check decides the message. Texts whose tail comes from the JSON or key
 * code are matched by prefix only.
 */
#include "sdk/nip_oa.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "util/hex.h"

namespace sorn::sdk {
namespace {

// Keys in lower-case hex; upper() derives the other-case forms. VerifyErrors shows kSigKind9
// verifying for kAgent over "kind=9", with kOwner as the returned owner.
const std::string kOwner = "97cd547cb23b991bc5296b2d43dce980e727a82dfef535461e00346df95cb3b6";
const std::string kAgent = "b0c724764b47d57cc5d0f78de6d4b099c634313e4928780081523627fb17e827";
// 128 hex characters split over several literals: appending one digit gives the length-129 case,
// and dropping two gives the malformed-signature case.
const std::string kSigEmpty =
    "eba005a4fb3b98c46d4d141a293edc402bcebd9ecd74d309558f227e918ca8d924571b7af94d1da704794821f50fc44e22d2f39a"
    "9d79ccb887fd"
    "80f7c7cbc44f";
const std::string kSigKind9 =
    "667c79632df4ff542751bfdbd146f50fd6cf0361b2d4f9ddd696949e9982645e8f89c859e09a358008a61e8fce4136a4b00227f7"
    "c20c5b8269"
    "0c6c298229d4e8";
// The x coordinate of no curve point (from the BIP-340 test vectors).
const std::string kNotOnCurve = "eefdea4cdb677750a420fee807eacf21eb9898ae79b9768766e4faa04a2d4a34";

// Passes each byte through unsigned char because std::toupper is undefined for negative char
// values.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string tag_json(const std::string& owner, const std::string& conditions, const std::string& sig,
                     const std::string& name = "\"auth\"") {
  return "[" + name + ",\"" + owner + "\",\"" + conditions + "\",\"" + sig + "\"]";
}

// A bad hex key records a failure and yields a default key, so the calling test still runs its
// remaining checks.
nostr::PublicKey key(const std::string& hex) {
  auto k = nostr::PublicKey::from_hex(hex);
  EXPECT_TRUE(k) << hex;
  return k ? *k : nostr::PublicKey{};
}

// Returns "" on success, so a table can write acceptance as an empty expected text.
std::string message(const SdkResult<Tag>& r) { return r ? "" : r.error().text; }
std::string message(const SdkResult<nostr::PublicKey>& r) { return r ? "" : r.error().text; }
std::string message(const SdkResult<void>& r) { return r ? "" : r.error().text; }

TEST(OwnerAttestation, Vectors) {
  // SORN_VECTORS_DIR names the directory holding the vector file.
  std::ifstream in(std::string(SORN_VECTORS_DIR) + "/owner-attestations.json");
  ASSERT_TRUE(in);
  std::stringstream buf;
  buf << in.rdbuf();
  auto doc = json::parse(buf.str());
  ASSERT_TRUE(doc);
  const json::Value* cases = doc->find("cases");
  ASSERT_TRUE(cases != nullptr && cases->is_array());
  // An empty case list would let the loop pass without checking anything, so it is refused.
  ASSERT_FALSE(cases->as_array().empty());
  for (const json::Value& c : cases->as_array()) {
    // The results of find are dereferenced unchecked, so every case must hold each field read
    // here.
    const std::string& agent_hex = c.find("agent_pubkey")->as_string();
    const std::string& conditions = c.find("conditions")->as_string();
    const nostr::PublicKey agent = key(agent_hex);
    SCOPED_TRACE(conditions);
    EXPECT_EQ(build_preimage(agent, conditions), c.find("preimage")->as_string());

    // The tag is serialised again with json::dump, so parsing is exercised on dump's spelling of
    // the tag rather than on the file's spelling.
    const std::string text = json::dump(*c.find("tag"));
    auto parsed = parse_auth_tag(text);
    ASSERT_TRUE(parsed) << message(parsed);
    Tag expected;
    for (const json::Value& v : c.find("tag")->as_array()) expected.push_back(v.as_string());
    EXPECT_EQ(*parsed, expected);

    auto owner = verify_auth_tag(text, agent);
    // Cases marked false are well-formed tags whose signature does not verify for this agent. They
    // must produce exactly the verifier's failure text.
    if (c.find("verifies_for_agent")->as_bool()) {
      ASSERT_TRUE(owner) << message(owner);
      EXPECT_EQ(owner->hex(), c.find("owner_pubkey")->as_string());
    } else {
      ASSERT_FALSE(owner);
      EXPECT_EQ(owner.error().kind, SdkError::Kind::InvalidInput);
      EXPECT_EQ(owner.error().text, "signature verification failed: signature failed verification");
    }
  }
}

TEST(OwnerAttestation, PreimageWithEmptyConditionsEndsInColon) {
  // A key parsed from upper-case hex still prints in lower case, and empty conditions leave the
  // trailing colon in place.
  EXPECT_EQ(build_preimage(key(upper(kAgent)), ""), "nostr:agent-auth:" + kAgent + ":");
}

TEST(OwnerAttestation, CanonicalDecimalsAndConditions) {
  // Pairs of conditions and expected message, where "" means accepted. Whitespace is refused
  // across the whole string before any clause is read. Clauses are then checked left to right, so
  // "kind=65536&Kind=1" reports the range and not the unknown clause. Within a value, the
  // leading-zero check runs before the digit check, which is why "0x10" reports a leading zero. A
  // value too big for u64 gets a parse-overflow text instead of the range text. A vertical tab is
  // not among the refused whitespace.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"kind=0", ""},
      {"kind=65535", ""},
      {"kind=1&kind=7", ""},
      {"created_at>0&kind=9&created_at<18446744073709551615", ""},
      {"kind=00", "kind value has leading zero: \"00\""},
      {"kind=01", "kind value has leading zero: \"01\""},
      {"kind=65536", "kind value 65536 out of range [0, 65535]"},
      {"kind=99999999999999999999", "kind value out of range: number too large to fit in target type"},
      {"kind=+1", "kind value is not a valid decimal: \"+1\""},
      {"kind=-1", "kind value is not a valid decimal: \"-1\""},
      {"kind=1a", "kind value is not a valid decimal: \"1a\""},
      {"kind=", "kind value must not be empty"},
      {"created_at<18446744073709551616",
       "created_at< value out of range: number too large to fit in target type"},
      {"created_at>", "created_at> value must not be empty"},
      {"created_at>0x10", "created_at> value has leading zero: \"0x10\""},
      {"created_at>007", "created_at> value has leading zero: \"007\""},
      {"kind=1&", "empty clause in conditions (leading/trailing/double '&')"},
      {"&kind=1", "empty clause in conditions (leading/trailing/double '&')"},
      {"kind=1&&kind=7", "empty clause in conditions (leading/trailing/double '&')"},
      {"&", "empty clause in conditions (leading/trailing/double '&')"},
      {"Kind=1", "unsupported clause: \"Kind=1\""},
      {"kind=1&expires=2", "unsupported clause: \"expires=2\""},
      {"kind=1&x\"\\\u00e9\u200b", "unsupported clause: \"x\\\"\\\\\u00e9\\u{200b}\""},
      {"kind = 1", "conditions must not contain whitespace"},
      {"Kind=1&kind=2\n", "conditions must not contain whitespace"},
      {"kind=1\v",
       "kind value is not a valid decimal: \"1\\u{b}\""},  // a vertical tab is no white space here
      {"kind=65536&Kind=1", "kind value 65536 out of range [0, 65535]"},
  };
  for (const auto& [conditions, expected] : cases) {
    SCOPED_TRACE(conditions);
    auto r = validate_conditions(conditions);
    EXPECT_EQ(message(r), expected);
    if (!r) {
      EXPECT_EQ(r.error().kind, SdkError::Kind::InvalidInput);
    }
  }
  // The maximum is applied after parsing: the largest u64 parses but exceeds 100, and a maximum of
  // 0 still admits "0".
  EXPECT_EQ(message(validate_canonical_decimal("18446744073709551615", 100, "x")),
            "x value 18446744073709551615 out of range [0, 100]");
  EXPECT_EQ(message(validate_canonical_decimal("0", 0, "x")), "");
}

TEST(OwnerAttestation, ParseErrors) {
  const std::string good = tag_json(kOwner, "kind=9", kSigKind9);
  ASSERT_TRUE(parse_auth_tag(good));
  // Whitespace around the JSON value is allowed, but other trailing text, as in good + " x", makes
  // the JSON invalid.
  ASSERT_TRUE(parse_auth_tag("  \n" + good + "\t "));
  // Checks run in this order: JSON syntax, array, four elements, element 0 a string equal to
  // "auth", owner a string of 64 lower-case hex, conditions a string and valid, then signature a
  // string of 128 lower-case hex. The upper-case signature reports a length of 128 because that
  // message always states the length, even when only the case is wrong.
  const std::pair<std::string, std::string> cases[] = {
      {"", "invalid JSON: "},
      {"[\"auth\"", "invalid JSON: "},
      {good + " x", "invalid JSON: "},
      {"{\"auth\":1}", "auth tag must be a JSON array"},
      {"\"auth\"", "auth tag must be a JSON array"},
      {"[\"auth\",\"a\",\"b\",\"c\",\"d\"]", "auth tag must have 4 elements, got 5"},
      {"[]", "auth tag must have 4 elements, got 0"},
      {"[1,2,3,4]", "element 0 must be a string"},
      {tag_json(kOwner, "", kSigEmpty, "\"Auth\""), "first element must be \"auth\", got \"Auth\""},
      {"[\"auth\",7,\"\",\"" + kSigEmpty + "\"]", "element 1 (owner pubkey) must be a string"},
      {tag_json(upper(kOwner), "", kSigEmpty),
       "owner pubkey must be 64 hex chars, got \"" + upper(kOwner) + "\""},
      {tag_json(kOwner.substr(1), "", kSigEmpty),
       "owner pubkey must be 64 hex chars, got \"" + kOwner.substr(1) + "\""},
      {tag_json("a\\n\\u0000", "", kSigEmpty), "owner pubkey must be 64 hex chars, got \"a\\n\\0\""},
      {"[\"auth\",\"" + kOwner + "\",null,\"" + kSigEmpty + "\"]", "element 2 (conditions) must be a string"},
      {tag_json(kOwner, "kind=01", kSigEmpty), "kind value has leading zero: \"01\""},
      // The conditions are checked before the signature's type.
      {"[\"auth\",\"" + kOwner + "\",\"x=1\",false]", "unsupported clause: \"x=1\""},
      {"[\"auth\",\"" + kOwner + "\",\"\",[]]", "element 3 (signature) must be a string"},
      {tag_json(kOwner, "", upper(kSigEmpty)), "signature must be 128 hex chars, got length 128"},
      {tag_json(kOwner, "", kSigEmpty + "0"), "signature must be 128 hex chars, got length 129"},
      {tag_json(kOwner, "", ""), "signature must be 128 hex chars, got length 0"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto r = parse_auth_tag(text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SdkError::Kind::InvalidInput);
    // The JSON parser's detail text is not fixed here, so the check covers only the prefix and
    // that some detail follows it.
    if (expected == "invalid JSON: ") {
      EXPECT_TRUE(r.error().text.starts_with(expected)) << r.error().text;
      EXPECT_GT(r.error().text.size(), expected.size());
    } else {
      EXPECT_EQ(r.error().text, expected);
    }
  }
}

TEST(OwnerAttestation, VerifyErrors) {
  const nostr::PublicKey agent = key(kAgent);
  // Either case of hex is accepted when verifying.
  auto upper_ok = verify_auth_tag(tag_json(upper(kOwner), "kind=9", upper(kSigKind9)), agent);
  ASSERT_TRUE(upper_ok) << message(upper_ok);
  EXPECT_EQ(upper_ok->hex(), kOwner);

  const std::string failed = "signature verification failed: signature failed verification";
  const std::string other_agent = "0000000000000000000000000000000000000000000000000000000000000001";
  // Each case gives tag text, agent hex and expected text. A text ending in ": " is matched as a
  // prefix. The string-type checks of all three elements come before any decoding, which is why an
  // owner of "zz" is still accepted when element 2 is an int. Decoding the owner key comes before
  // the conditions check. The conditions check comes before both the self-attestation check and
  // decoding the signature. A key that decodes but is not on the curve fails later, at the x-only
  // conversion.
  struct Case {
    std::string text;
    std::string agent;
    std::string expected;
  } cases[] = {
      {tag_json(kOwner, "kind=1", kSigKind9), kAgent, failed},  // signed over other conditions
      {tag_json(kOwner, "kind=9", kSigKind9),
       "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798",
       failed},  // signed for another agent
      {tag_json(kOwner, "kind=9", kSigKind9), kOwner,
       "owner and agent pubkeys must differ (self-attestation rejected)"},
      {"[\"auth\",1,2,3]", kAgent, "element 1 (owner pubkey) must be a string"},
      {"[\"auth\",\"zz\",2,3]", kAgent, "element 2 (conditions) must be a string"},
      {"[\"auth\",\"zz\",\"bad\",3]", kAgent, "element 3 (signature) must be a string"},
      {"[\"auth\",\"a\",\"b\"]", kAgent, "auth tag must have 4 elements, got 3"},
      {tag_json(kOwner, "", kSigEmpty, "\"AUTH\""), kAgent, "first element must be \"auth\", got \"AUTH\""},
      // Owner key before conditions, conditions before the signature.
      {tag_json("zz", "bad", "zz"), kAgent, "invalid owner pubkey: "},
      {tag_json(kOwner, "kind=1&", "zz"), kAgent, "empty clause in conditions (leading/trailing/double '&')"},
      {tag_json(kOwner, "kind=1 ", kSigKind9), kOwner, "conditions must not contain whitespace"},
      {tag_json(kOwner, "", kSigEmpty.substr(2)), kAgent, "invalid signature hex: malformed signature"},
      {tag_json(kOwner, "", kSigEmpty.substr(2) + "zz"), kAgent,
       "invalid signature hex: malformed signature"},
      {tag_json(kNotOnCurve, "", kSigEmpty), kAgent, "owner pubkey xonly conversion failed: "},
      {tag_json(kOwner, "", kSigEmpty), other_agent, failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // other_agent is a valid key, but kSigEmpty does not verify for it with empty conditions.
    auto r = verify_auth_tag(c.text, key(c.agent));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SdkError::Kind::InvalidInput);
    if (c.expected.ends_with(": ")) {
      EXPECT_TRUE(r.error().text.starts_with(c.expected)) << r.error().text;
    } else {
      EXPECT_EQ(r.error().text, c.expected);
    }
  }
}

}  // namespace
}  // namespace sorn::sdk
