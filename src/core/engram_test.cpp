/*
 * Exercises the memory-record module with GoogleTest: slug validation and normalisation, the JSON
 * body writer and reader, the error wording, the d-tag derivation checked against a shared vector
 * file, the created_at rule, and signed events built by the agent and read back by either party.
 * Most tests are tables pairing an input with the exact expected message, so any change to an
 * error text in the module must be matched here. The fixed agent and owner keys live in
 * function-local statics. The vector directory comes from an environment variable or, failing
 * that, a compile-time macro.
 */
#include "core/engram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "util/hex.h"
#include "util/json.h"

namespace sorn::core::engram {
namespace {

// Records a non-fatal failure that names the offending hex when the key does not parse, and
// returns a default-constructed key so the calling test can keep running and report further
// mismatches.
nostr::SecretKey secret(std::string_view hex) {
  auto k = nostr::SecretKey::parse(hex);
  EXPECT_TRUE(k) << hex;
  return k ? *k : nostr::SecretKey{};
}

// Same pattern as secret: a bad hex string is reported, and a default key stands in so the test
// continues.
nostr::PublicKey pubkey(std::string_view hex) {
  auto k = nostr::PublicKey::from_hex(hex);
  EXPECT_TRUE(k) << hex;
  return k ? *k : nostr::PublicKey{};
}

// Fixed parties for the round trips; the vector file has its own.
const nostr::SecretKey& agent_sk() {
  // Parsed once, on first use; the reference returned stays valid for the whole test run.
  static const auto k = secret("1d429afd2c0541cef1759af80317b3fed4b7eccf5532204b865d94f1d8e53aec");
  return k;
}
const nostr::SecretKey& owner_sk() {
  static const auto k = secret("1b2a96ee6c25a5a7b26174cb3cb140754695f59ef31f89ba0d247d5a9c55d1ae");
  return k;
}

std::string vectors_dir() {
  // A non-empty SORN_VECTORS_DIR in the environment wins; an unset or empty variable falls back to
  // the compile-time SORN_VECTORS_DIR macro.
  if (const char* env = std::getenv("SORN_VECTORS_DIR"); env && *env) return env;
  return SORN_VECTORS_DIR;
}

// ASCII-only upper-casing, used to build a tag value that differs from the real one only in letter
// case; bytes outside a-z are left unchanged.
std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Collapses a void result to its message, with an empty string for success, so a table row can
// hold the expected error as plain text.
std::string err(const EngramResult<void>& r) { return r ? "" : r.error().message(); }

// Traced lengths: "mem/" plus 252 'A' is 256 bytes, one over kMaxSlugBytes, and the reported error
// is the length, not the upper-case segment, which pins the order of the checks. The four-segment
// row is 4+63+1+63+1+63+1+59 = 255 bytes, exactly at the limit, so it must pass.
TEST(EngramSlug, Validate) {
  // Exactly kMaxSegmentBytes long, so it is allowed, while the same run plus one 'a' (65 bytes) is
  // refused.
  const std::string seg64(64, 'a');
  struct Case {
    std::string slug;
    std::string error;
  } cases[] = {
      {"core", ""},
      {"mem/a", ""},
      {"mem/a/b-c_d/9", ""},
      {"mem/" + seg64, ""},
      {"mem/0-_", ""},
      {"mem/", "invalid slug: empty after `mem/`"},
      {"mem/a//b", "invalid slug: segment 2 (\"\"): empty"},
      {"mem//a", "invalid slug: segment 1 (\"\"): empty"},
      {"mem/a/", "invalid slug: segment 2 (\"\"): empty"},
      {"mem/A", "invalid slug: segment 1 (\"A\"): first byte must be [a-z0-9]"},
      {"mem/_a", "invalid slug: segment 1 (\"_a\"): first byte must be [a-z0-9]"},
      {"mem/a.b", "invalid slug: segment 1 (\"a.b\"): only [a-z0-9_-] allowed after the first byte"},
      {"mem/ok/x\xC3\xA9",
       "invalid slug: segment 2 (\"x\xC3\xA9\"): only [a-z0-9_-] allowed after the first byte"},
      {"mem/" + seg64 + "a", "invalid slug: segment 1 (\"" + seg64 + "a\"): longer than 64 bytes"},
      // The length rule comes before the segments are looked at.
      {"mem/" + std::string(252, 'A'), "invalid slug: length 256 exceeds 255"},
      {"mem/" + std::string(63, 'a') + "/" + std::string(63, 'b') + "/" + std::string(63, 'c') + "/" +
           std::string(59, 'd'),
       ""},
      {"Core", "invalid slug: expected `core` or `mem/\xE2\x80\xA6`, got \"Core\""},
      {"me", "invalid slug: expected `core` or `mem/\xE2\x80\xA6`, got \"me\""},
      {"", "invalid slug: expected `core` or `mem/\xE2\x80\xA6`, got \"\""},
      {"mem\n", "invalid slug: expected `core` or `mem/\xE2\x80\xA6`, got \"mem\\n\""},
  };
  for (const auto& c : cases) EXPECT_EQ(err(validate_slug(c.slug)), c.error) << c.slug;
}

// Normalisation never folds case: "Core" is not the reserved slug, so it gets the prefix and then
// fails on its first byte. "cores" merely starts with "core" and becomes a memory. The empty
// string becomes "mem/" and fails as empty.
TEST(EngramSlug, Normalize) {
  struct Case {
    std::string typed;
    std::string result_or_error;
  } cases[] = {
      {"notes/today", "mem/notes/today"},
      {"mem/x", "mem/x"},
      {"core", "core"},
      {"cores", "mem/cores"},
      {"Core", "invalid slug: segment 1 (\"Core\"): first byte must be [a-z0-9]"},
      {"mem/", "invalid slug: empty after `mem/`"},
      {" x", "invalid slug: segment 1 (\" x\"): first byte must be [a-z0-9]"},
      {"", "invalid slug: empty after `mem/`"},
  };
  for (const auto& c : cases) {
    // The result holds either the normalised slug or an error, so each row compares whichever one
    // came back against a single expected string.
    auto r = normalize_slug(c.typed);
    EXPECT_EQ(r ? *r : r.error().message(), c.result_or_error) << c.typed;
  }
}

// Pins the exact bytes: no whitespace, slug first, and a tombstone written as a JSON null rather
// than as an absent key.
TEST(EngramBody, JsonBytes) {
  EXPECT_EQ(Body::core("I am\n\"helpful\"").to_json_bytes(),
            R"({"slug":"core","profile":"I am\n\"helpful\""})");
  EXPECT_EQ(Body::memory("mem/x", "v").to_json_bytes(), R"({"slug":"mem/x","value":"v"})");
  EXPECT_EQ(Body::memory("mem/x", std::nullopt).to_json_bytes(), R"({"slug":"mem/x","value":null})");
}

TEST(EngramBody, WriteJsonString) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", "\"\""},
      {"\"\\", "\"\\\"\\\\\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {"/", "\"/\""},
      {"\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    // Starting from a non-empty buffer checks that the function appends to it rather than
    // overwriting it.
    std::string out = "x";
    write_json_string(out, c.in);
    EXPECT_EQ(out, "x" + c.out);
  }
}

// Surrounding whitespace and unknown members are accepted. A wrong type, a missing required
// member, or a slug that fails validation is refused, each with its own message. The slug decides
// which member is required, so a "core" body holding only "value" is reported as missing profile.
TEST(EngramBody, FromJsonBytes) {
  struct Case {
    std::string json;
    std::string error;  // "" when it reads
  } cases[] = {
      {R"({"slug":"mem/x","value":"a"})", ""},
      {R"({"slug":"mem/x","value":null})", ""},
      {R"({"slug":"core","profile":"p"})", ""},
      {" \t\r\n{\"slug\":\"core\",\"profile\":\"p\",\"note\":[1,{\"a\":2}]} \n", ""},
      {R"({"slug":"mem/x","value":1})", "invalid body: `value` is not a string"},
      {R"({"slug":"mem/x","value":{}})", "invalid body: `value` is not a string"},
      {R"({"slug":"core","value":"x"})", "invalid body: core missing `profile`"},
      {R"({"slug":"core","profile":null})", "invalid body: `profile` is not a string"},
      {R"({"slug":"mem/x"})", "invalid body: memory missing `value`"},
      {R"({"value":"x"})", "invalid body: missing `slug`"},
      {R"({"slug":7,"value":"x"})", "invalid body: `slug` is not a string"},
      {R"({"slug":"mem/X","value":"x"})", "invalid slug: segment 1 (\"X\"): first byte must be [a-z0-9]"},
      {"[]", "invalid body: top-level not an object"},
      {"\"core\"", "invalid body: top-level not an object"},
  };
  for (const auto& c : cases) {
    auto r = Body::from_json_bytes(c.json);
    EXPECT_EQ(r ? "" : r.error().message(), c.error) << c.json;
  }

  // Read as JSON.parse reads it: of a repeated member the last counts, and what the body does not use is
  // ignored whatever it holds (a repeated key, a number beyond a double, a value nested past any bound).
  const std::pair<std::string, std::string> read[] = {
      {R"({"slug":"mem/x","value":"a","value":"b"})", "b"},
      {R"({"slug":"mem/x","value":"a","n":{"k":1,"k":2}})", "a"},
      {R"({"slug":"mem/x","value":"a","n":1e400})", "a"},
      {R"({"slug":"mem/x","n":)" + std::string(600, '[') + std::string(600, ']') + R"(,"value":"c"})", "c"},
      {R"({"slug":"mem/x","value":"\ud83d"})", "\xED\xA0\xBD"},
  };
  // A 600-deep array inside an ignored member still reads, and a 200-deep top-level array fails
  // only as not an object, so nesting depth alone never refuses a body. The escaped lone surrogate
  // reads as the three bytes shown, while those same bytes written raw are refused below as
  // invalid JSON.
  for (const auto& [text, value] : read) {
    auto r = Body::from_json_bytes(text);
    ASSERT_TRUE(r) << text << ": " << r.error().message();
    const auto* m = std::get_if<Body::Memory>(&r->v);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->value, value) << text;
  }
  EXPECT_EQ(Body::from_json_bytes(std::string(200, '[') + std::string(200, ']')).error().message(),
            "invalid body: top-level not an object");

  // The reader's own wording follows the prefix; only the prefix is ours.
  struct Prefixed {
    std::string json;
    std::string prefix;
  } prefixed[] = {
      {R"({"slug":"mem/x","value":"a")", "invalid body: invalid JSON body: "},
      {"", "invalid body: invalid JSON body: "},
      {"{\"slug\":\"mem/x\",\"value\":\"\xED\xA0\xBD\"}", "invalid body: invalid JSON body: "},
      {R"({"slug":"mem/x","value":"\x"})", "invalid body: invalid JSON body: "},
      {R"({"slug":"mem/x","value":"a"} x)", "invalid body: trailing data after JSON body: "},
      {R"({"slug":"mem/x","value":"a"}{})", "invalid body: trailing data after JSON body: "},
  };
  // A truncated object, empty input, raw surrogate bytes and a bad escape all get the invalid-JSON
  // prefix. Text or a second value after a complete object gets the trailing-data prefix instead.
  // Both stay of kind InvalidBody.
  for (const auto& c : prefixed) {
    auto r = Body::from_json_bytes(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().kind, EngramError::Kind::InvalidBody);
    EXPECT_TRUE(r.error().message().starts_with(c.prefix)) << r.error().message();
  }

  // A null value reads back as a Memory that keeps its slug and has no value: the tombstone form,
  // not an error and not an empty string.
  auto tomb = Body::from_json_bytes(R"({"slug":"mem/x","value":null})");
  ASSERT_TRUE(tomb);
  const auto* m = std::get_if<Body::Memory>(&tomb->v);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->slug, "mem/x");
  EXPECT_FALSE(m->value);
}

// Fixes the prefix each error kind puts before its text. decrypt_failed carries no text, and
// body_too_large reports both the 65535 limit and the offending size.
TEST(EngramErrors, Messages) {
  EXPECT_EQ(EngramError::invalid_slug("x").message(), "invalid slug: x");
  EXPECT_EQ(EngramError::invalid_body("x").message(), "invalid body: x");
  EXPECT_EQ(EngramError::invalid_envelope("x").message(), "invalid envelope: x");
  EXPECT_EQ(EngramError::decrypt_failed().message(), "decrypt failed");
  EXPECT_EQ(EngramError::encrypt_failed("x").message(), "encrypt failed: x");
  EXPECT_EQ(EngramError::body_too_large(65536).message(),
            "body exceeds 65535-byte plaintext limit (65536 bytes)");
  EXPECT_EQ(EngramError::sign_failed("x").message(), "sign failed: x");
}

// Every case in engram-d-tags.json must give the same conversation key from the agent's side and
// from the owner's side, both equal to the file's value, and the same d tag from either key. This
// is what lets both parties address a memory without exchanging anything.
TEST(EngramDTag, Vectors) {
  std::ifstream in(vectors_dir() + "/engram-d-tags.json", std::ios::binary);
  ASSERT_TRUE(in.good());
  std::ostringstream ss;
  ss << in.rdbuf();
  auto doc = json::parse(ss.str());
  ASSERT_TRUE(doc);
  const auto* cases = doc->find("cases");
  ASSERT_TRUE(cases && cases->is_array());
  ASSERT_FALSE(cases->as_array().empty());
  for (const auto& c : cases->as_array()) {
    // find() is dereferenced without a check, so every case in the file must hold all of the
    // string fields named below.
    auto field = [&](const char* name) { return c.find(name)->as_string(); };
    // Labels every assertion in this iteration with the case's slug.
    SCOPED_TRACE(field("slug"));
    auto agent = secret(field("agent_secret_key"));
    auto owner = secret(field("owner_secret_key"));
    EXPECT_EQ(agent.public_key().hex(), field("agent_pubkey"));
    EXPECT_EQ(owner.public_key().hex(), field("owner_pubkey"));
    auto from_agent = conversation_key(agent, pubkey(field("owner_pubkey")));
    auto from_owner = conversation_key(owner, pubkey(field("agent_pubkey")));
    ASSERT_TRUE(from_agent && from_owner);
    EXPECT_EQ(hex::encode(from_agent->bytes()), field("conversation_key"));
    EXPECT_EQ(hex::encode(from_owner->bytes()), field("conversation_key"));
    EXPECT_EQ(d_tag(*from_agent, field("slug")), field("d_tag"));
    EXPECT_EQ(d_tag(*from_owner, field("slug")), field("d_tag"));
  }
}

// Traced: no previous version gives now (100). A previous version equal to or ahead of now gives
// previous + 1 (100 gives 101, 500 gives 501). An older one gives now. At the top of the range the
// result stays at the maximum instead of wrapping to zero.
TEST(EngramCreatedAt, Monotonic) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(monotonic_created_at(100, std::nullopt), 100u);
  EXPECT_EQ(monotonic_created_at(100, 100), 101u);
  EXPECT_EQ(monotonic_created_at(100, 50), 100u);
  EXPECT_EQ(monotonic_created_at(100, 500), 501u);
  EXPECT_EQ(monotonic_created_at(100, kMax), kMax);
  EXPECT_EQ(monotonic_created_at(kMax, kMax - 1), kMax);
}

// Builds each body kind, a tombstone included, as the agent. It then checks kind, author, time,
// signature and tags, and reads the event back both as owner and as agent, comparing the
// serialised bytes of what was written and what was read.
TEST(EngramEvent, RoundTripBetweenAgentAndOwner) {
  const auto agent = agent_sk().public_key();
  const auto owner = owner_sk().public_key();
  const Body bodies[] = {Body::core("profile text"),
                         Body::memory("mem/notes/today", "line 1\nline \"2\" \xC3\xA9"),
                         Body::memory("mem/gone", std::nullopt)};
  for (const auto& body : bodies) {
    SCOPED_TRACE(std::string(body.slug()));
    auto ev = build_event(agent_sk(), owner, body, 1700000000);
    ASSERT_TRUE(ev) << ev.error().message();
    EXPECT_EQ(ev->kind, 30174);
    EXPECT_EQ(ev->pubkey, agent.hex());
    EXPECT_EQ(ev->created_at, 1700000000);
    EXPECT_TRUE(nostr::verify_event(*ev));
    // The key is derived from the owner's side yet predicts the tag the agent wrote, which holds
    // only because the key is the same from either side.
    auto key = conversation_key(owner_sk(), agent);
    ASSERT_TRUE(key);
    // Exactly the two tags, no attestation.
    EXPECT_EQ(ev->tags, (nostr::Tags{{"d", d_tag(*key, body.slug())}, {"p", owner.hex()}}));

    // Both passes give the same expected agent and owner; only reader and peer swap roles.
    for (bool as_owner : {false, true}) {
      const auto& reader = as_owner ? owner_sk() : agent_sk();
      const auto& peer = as_owner ? agent : owner;
      auto read = validate_and_decrypt(*ev, agent, owner, reader, peer);
      ASSERT_TRUE(read) << read.error().message();
      EXPECT_EQ(read->to_json_bytes(), body.to_json_bytes());
    }
  }
}

TEST(EngramEvent, PlaintextLimit) {
  // The JSON frame around an empty value is 27 bytes, so a value of 65535 - 27 = 65508 bytes makes
  // the plaintext exactly 65535 and is accepted. One byte more makes 65536 and is refused with
  // that size.
  const std::size_t overhead = std::string(R"({"slug":"mem/x","value":""})").size();
  auto at_limit = build_event(agent_sk(), owner_sk().public_key(),
                              Body::memory("mem/x", std::string(65535 - overhead, 'v')), 1);
  ASSERT_TRUE(at_limit) << at_limit.error().message();
  auto read = validate_and_decrypt(*at_limit, agent_sk().public_key(), owner_sk().public_key(), owner_sk(),
                                   agent_sk().public_key());
  EXPECT_TRUE(read);

  auto over = build_event(agent_sk(), owner_sk().public_key(),
                          Body::memory("mem/x", std::string(65536 - overhead, 'v')), 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "body exceeds 65535-byte plaintext limit (65536 bytes)");
  // Escapes count: a value of quotes doubles in size.
  auto escaped =
      build_event(agent_sk(), owner_sk().public_key(), Body::memory("mem/x", std::string(40000, '"')), 1);
  // 40000 quotes serialise to 80000 + 27 bytes, so the limit applies to the written JSON, not to
  // the value's own length.
  ASSERT_FALSE(escaped);
  EXPECT_EQ(escaped.error().kind, EngramError::Kind::BodyTooLarge);
}

TEST(EngramEvent, OwnerKeyOffTheCurveIsAnError) {
  std::array<std::uint8_t, 32> x{};
  nostr::PublicKey off_curve;
  bool found = false;
  // Tries 32-byte x coordinates whose last byte runs from 1 to 49 and keeps the first one
  // is_valid_point rejects; the test stops if none is found.
  for (std::uint8_t i = 1; i < 50 && !found; ++i) {
    x[31] = i;
    off_curve = nostr::PublicKey(x);
    found = !off_curve.is_valid_point();
  }
  ASSERT_TRUE(found);
  auto ev = build_event(agent_sk(), off_curve, Body::memory("mem/x", "v"), 1);
  ASSERT_FALSE(ev);
  EXPECT_EQ(ev.error().kind, EngramError::Kind::EncryptFailed);
  // conversation_key on its own also refuses the off-curve key.
  EXPECT_FALSE(conversation_key(agent_sk(), off_curve));

  auto good = build_event(agent_sk(), owner_sk().public_key(), Body::memory("mem/x", "v"), 1);
  ASSERT_TRUE(good);
  // On the read side an off-curve peer is reported as decrypt failed, not as an encryption error,
  // even though the envelope itself is intact.
  auto read =
      validate_and_decrypt(*good, agent_sk().public_key(), owner_sk().public_key(), agent_sk(), off_curve);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "decrypt failed");
}

// Each row edits a copy of one good event and compares the exact message. tags[0] and tags[1] are
// read as d and p, which relies on build_event writing them in that order.
TEST(EngramEvent, EnvelopeChecks) {
  const auto agent = agent_sk().public_key();
  const auto owner = owner_sk().public_key();
  auto built = build_event(agent_sk(), owner, Body::memory("mem/x", "v"), 1);
  ASSERT_TRUE(built);
  const nostr::Event good = *built;
  const std::string d = good.tags[0][1];
  const std::string p = good.tags[1][1];
  auto key = conversation_key(agent_sk(), owner);
  ASSERT_TRUE(key);
  const std::string other_d = d_tag(*key, "mem/y");

  // edit is a plain function pointer, so the lambdas capture nothing. They receive the good d, the
  // good p, and a d tag for another slug as arguments.
  struct Case {
    const char* name;
    void (*edit)(nostr::Event&, const std::string& d, const std::string& p, const std::string& other_d);
    std::string error;
  } cases[] = {
      {"untouched", [](auto&, auto&, auto&, auto&) {}, ""},
      {"wrong kind", [](auto& e, auto&, auto&, auto&) { e.kind = 30175; },
       "invalid envelope: wrong kind: 30175"},
      {"other author", [](auto& e, auto&, auto&, auto&) { e.pubkey = std::string(64, 'a'); },
       "invalid envelope: pubkey != expected_agent"},
      {"no d",
       [](auto& e, auto&, auto& p, auto&) {
         e.tags = {{"p", p}};
       },
       "invalid envelope: missing d tag"},
      {"d without value",
       [](auto& e, auto& d, auto& p, auto&) {
         // A valueless d tag ahead of a good one is reported as missing, not as multiple, so the
         // malformed entry decides the outcome.
         e.tags = {{"d"}, {"d", d}, {"p", p}};
       },
       "invalid envelope: missing d tag"},
      {"two d",
       [](auto& e, auto& d, auto& p, auto&) {
         // Duplicates are refused even when both carry the same correct value.
         e.tags = {{"d", d}, {"p", p}, {"d", d}};
       },
       "invalid envelope: multiple d tags"},
      {"upper-case d",
       [](auto& e, auto& d, auto& p, auto&) {
         e.tags = {{"d", upper(d)}, {"p", p}};
       },
       "invalid envelope: d tag must be 64 lowercase hex chars"},
      {"short d",
       [](auto& e, auto& d, auto& p, auto&) {
         e.tags = {{"d", d.substr(1)}, {"p", p}};
       },
       "invalid envelope: d tag must be 64 lowercase hex chars"},
      {"no p",
       [](auto& e, auto& d, auto&, auto&) {
         e.tags = {{"d", d}};
       },
       "invalid envelope: missing p tag"},
      {"p without value",
       [](auto& e, auto& d, auto&, auto&) {
         e.tags = {{"d", d}, {"p"}};
       },
       "invalid envelope: missing p tag"},
      {"two p",
       [](auto& e, auto& d, auto& p, auto&) {
         e.tags = {{"p", p}, {"d", d}, {"p", p}};
       },
       "invalid envelope: multiple p tags"},
      {"upper-case p",
       [](auto& e, auto& d, auto& p, auto&) {
         // Unlike the d tag, an upper-case p tag is accepted, so the owner comparison does not
         // depend on hex case.
         e.tags = {{"d", d}, {"p", upper(p)}};
       },
       ""},
      {"other owner",
       [](auto& e, auto& d, auto&, auto&) {
         e.tags = {{"d", d}, {"p", std::string(64, 'b')}};
       },
       "invalid envelope: p tag != expected_owner"},
      {"garbled content",
       [](auto& e, auto&, auto&, auto&) { e.content[10] = e.content[10] == 'A' ? 'B' : 'A'; },
       "decrypt failed"},
      {"not NIP-44", [](auto& e, auto&, auto&, auto&) { e.content = "hello"; }, "decrypt failed"},
      {"re-addressed",
       [](auto& e, auto&, auto& p, auto& od) {
         // The body decrypts fine but its own slug does not hash to the substituted tag. This is
         // caught only after decryption, so a record cannot be moved to another memory's address.
         e.tags = {{"d", od}, {"p", p}};
       },
       "invalid envelope: body slug does not re-derive to d tag"},
  };
  for (const auto& c : cases) {
    nostr::Event ev = good;
    c.edit(ev, d, p, other_d);
    // Every row reads as the owner. The edits leave the signature stale, yet the rows still reach
    // the later checks and report those errors.
    auto r = validate_and_decrypt(ev, agent, owner, owner_sk(), agent);
    EXPECT_EQ(r ? "" : r.error().message(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace sorn::core::engram
