/*
 * Tests every builder in the moderation set through two tables plus a signing check. The first
 * table pairs each successful call with its expected kind, ordered tags, content and self-tag
 * flag. The second pairs each failing call with its exact error display text, and several entries
 * pass more than one bad argument to pin which check runs first. The results are computed when
 * each array is initialized, so the loops only inspect stored values. kKeyUpper and kKeyLower name
 * one key in two cases, letting the cases show where keys are lowercased and where text is kept as
 * given.
 */
#include "sdk/builders/moderation.h"

#include "sdk/builders/test_support.h"

namespace sorn::sdk {
namespace {

using namespace sorn::sdk::testing;

// 128 hex characters mixing lower- and uppercase, so the expected auth tags show the signature is
// kept exactly as passed, not normalized.
const std::string kSig = std::string(64, 'a') + std::string(64, 'F');
// The expected d and h tags show this string comes back unchanged from uuid() and str().
const std::string kWorkflow = "11111111-2222-4333-8444-555555555555";
// 132 characters that content_looks_like_nip44 accepts in the success table; the error table shows
// 131 and 87473 characters are rejected.
const std::string kCipher(132, 'A');

// The defaults give an attestation that passes every check, so a case can override just the label,
// owner or signature to reach one specific error. The conditions text is fixed and expected
// verbatim in each auth tag.
OwnerAttestation attestation(std::string label = "auth", std::string owner = kOtherKey,
                             std::string sig = kSig) {
  return {std::move(label), std::move(owner), "kind=1&created_at<9", std::move(sig)};
}

// Covers each builder's successful output, including the edge cases: empty and exactly 64-byte
// reasons, expiration 0 and UINT64_MAX, both range ends of the delete kinds, and content of 70000
// bytes in an approval, which has no size check.
TEST(ModerationBuilders, Events) {
  // An uppercase owner key: the expected auth tag keeps it uppercase while the p tag target is
  // lowercased, which shows the owner is only validated.
  std::string upper_owner = kKeyUpper;
  // Only the two identity archive requests expect allow_self_tag true; every other builder is
  // expected to leave it false.
  struct Case {
    const char* name;
    SdkResult<UnsignedEvent> result;
    std::uint16_t kind;
    Tags tags;
    std::string content;
    bool allow_self_tag;
  } cases[] = {
      {"archive request, all options",
       build_archive_identity_request(kKeyUpper, "bye", std::string("retired"), kOtherKey,
                                      attestation("auth", upper_owner)),
       9035,
       {{"-"},
        {"p", kKeyLower},
        {"reason", "retired"},
        {"replaced-by", kOtherKey},
        {"auth", upper_owner, "kind=1&created_at<9", kSig}},
       "bye",
       true},
      {"archive request, nothing optional",
       build_archive_identity_request(kKeyLower, "", std::nullopt, std::nullopt, std::nullopt),
       9035,
       {{"-"}, {"p", kKeyLower}},
       "",
       true},
      {"archive request, empty reason and 64-byte reason",
       build_archive_identity_request(kKeyLower, "x", std::string(), std::nullopt, std::nullopt),
       9035,
       {{"-"}, {"p", kKeyLower}, {"reason", ""}},
       "x",
       true},
      {"archive request, reason of 64 bytes",
       build_archive_identity_request(kKeyLower, "x", std::string(64, 'r'), std::nullopt, std::nullopt),
       9035,
       {{"-"}, {"p", kKeyLower}, {"reason", std::string(64, 'r')}},
       "x",
       true},
      {"unarchive request",
       build_unarchive_identity_request(kKeyLower, "back", std::string("r"), attestation()),
       9036,
       {{"-"}, {"p", kKeyLower}, {"reason", "r"}, {"auth", kOtherKey, "kind=1&created_at<9", kSig}},
       "back",
       true},
      {"ban bare",
       build_moderation_ban(kKeyUpper, std::nullopt, std::nullopt),
       9040,
       {{"p", kKeyLower}},
       "",
       false},
      {"ban full",
       build_moderation_ban(kKeyLower, 18446744073709551615ull, std::string("spam")),
       9040,
       {{"p", kKeyLower}, {"expiration", "18446744073709551615"}, {"reason", "spam"}},
       "",
       false},
      {"unban", build_moderation_unban(kKeyUpper), 9041, {{"p", kKeyLower}}, "", false},
      {"timeout",
       build_moderation_timeout(kKeyLower, 1700000000, std::nullopt),
       9042,
       {{"p", kKeyLower}, {"expiration", "1700000000"}},
       "",
       false},
      {"timeout with reason",
       build_moderation_timeout(kKeyLower, 0, std::string("cool off")),
       9042,
       {{"p", kKeyLower}, {"expiration", "0"}, {"reason", "cool off"}},
       "",
       false},
      {"untimeout", build_moderation_untimeout(kKeyLower), 9043, {{"p", kKeyLower}}, "", false},
      {"resolve report",
       build_moderation_resolve_report(kKeyUpper, "dismissed", "escalate", std::string("dup")),
       9044,
       {{"report", kKeyLower}, {"status", "dismissed"}, {"action", "escalate"}, {"reason", "dup"}},
       "",
       false},
      {"resolve report bare",
       build_moderation_resolve_report(kKeyLower, "resolved", "kick", std::nullopt),
       9044,
       {{"report", kKeyLower}, {"status", "resolved"}, {"action", "kick"}},
       "",
       false},
      {"observer frame",
       build_agent_observer_frame(kKeyUpper, kOtherKey, "telemetry", kCipher),
       24200,
       {{"p", kKeyLower}, {"agent", kOtherKey}, {"frame", "telemetry"}},
       kCipher,
       false},
      {"observer control frame",
       build_agent_observer_frame(kOtherKey, kKeyUpper, "control", kCipher),
       24200,
       {{"p", kOtherKey}, {"agent", kKeyLower}, {"frame", "control"}},
       kCipher,
       false},
      {"workflow def",
       build_workflow_def(channel(), uuid(kWorkflow), "steps: []\n"),
       30620,
       {{"d", kWorkflow}, {"h", kChannel}},
       "steps: []\n",
       false},
      {"workflow update",
       build_workflow_update(channel(), uuid(kWorkflow), "y", "REV-1"),
       30620,
       {{"d", kWorkflow}, {"h", kChannel}, {"expected-revision", "REV-1"}},
       "y",
       false},
      {"workflow trigger", build_workflow_trigger(uuid(kWorkflow)), 46020, {{"d", kWorkflow}}, "", false},
      {"approval keeps case",
       build_workflow_approval(kKeyUpper, true, "ok"),
       46030,
       {{"d", kKeyUpper}},
       "ok",
       false},
      {"denial",
       build_workflow_approval(kKeyLower, false, std::string(70000, 'n')),
       46031,
       {{"d", kKeyLower}},
       std::string(70000, 'n'),
       false},
      {"delete addressable",
       build_delete_addressable(30023, kKeyUpper, "my:post"),
       5,
       {{"a", "30023:" + kKeyLower + ":my:post"}},
       "",
       false},
      {"delete replaceable list",
       build_delete_addressable(10000, kKeyLower, "x"),
       5,
       {{"a", "10000:" + kKeyLower + ":x"}},
       "",
       false},
      {"delete range ends",
       build_delete_addressable(39999, kKeyLower, "x"),
       5,
       {{"a", "39999:" + kKeyLower + ":x"}},
       "",
       false},
      {"workflow delete",
       build_workflow_delete(kKeyUpper, uuid(kWorkflow)),
       5,
       {{"a", "30620:" + kKeyLower + ":" + kWorkflow}},
       "",
       false},
  };
  // SCOPED_TRACE labels any failure with the case name, and ASSERT_TRUE stops before the
  // dereferences below, printing the error text when a builder failed unexpectedly.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.result) << error_text(c.result);
    EXPECT_EQ(c.result->kind, c.kind);
    // Tags compare as whole ordered lists, so any change in tag order or in optional-tag placement
    // fails the case.
    EXPECT_EQ(c.result->tags, c.tags);
    EXPECT_EQ(c.result->content, c.content);
    EXPECT_EQ(c.result->allow_self_tag, c.allow_self_tag);
  }
}

// Expects each call to fail with exactly the given display text. Ordering cases: bad key with
// oversized content reports content size; replaced-by equal to the target wins over a bad label; a
// bad report id wins over a bad status; a bad frame type wins over bad keys and content; a bad
// kind wins over a bad author and empty d; a bad author wins over empty d.
TEST(ModerationBuilders, Errors) {
  // One character short of a 64-character key, so every pubkey and hex check rejects it.
  const std::string bad_key = kKeyLower.substr(0, 63);
  // One byte over the 65536-byte content limit named in the expected messages.
  const std::string over(65537, 'a');
  // The en dash used in the non-addressable kind message, built here so the expected text matches
  // byte for byte.
  const std::string dash = "\u2013";
  struct Case {
    const char* name;
    SdkResult<UnsignedEvent> result;
    std::string display;
  } cases[] = {
      {"archive content first",
       build_archive_identity_request(bad_key, over, std::nullopt, std::nullopt, std::nullopt),
       "content exceeds maximum size of 65536 bytes (got 65537)"},
      {"unarchive content first", build_unarchive_identity_request(bad_key, over, std::nullopt, std::nullopt),
       "content exceeds maximum size of 65536 bytes (got 65537)"},
      {"archive target",
       build_archive_identity_request(bad_key, "", std::nullopt, std::nullopt, std::nullopt),
       "invalid input: target_pubkey must be a 64-character hex pubkey"},
      {"reason of 65 bytes",
       build_archive_identity_request(kKeyLower, "", std::string(65, 'r'), std::nullopt, std::nullopt),
       "invalid input: reason code exceeds maximum length of 64 UTF-8 bytes (got 65)"},
      {"reason with tab",
       build_archive_identity_request(kKeyLower, "", std::string("a\tb"), std::nullopt, std::nullopt),
       "invalid input: reason code must not contain control characters"},
      {"reason with DEL",
       build_archive_identity_request(kKeyLower, "", std::string("a\x7f"), std::nullopt, std::nullopt),
       "invalid input: reason code must not contain control characters"},
      {"reason with U+0085",
       build_archive_identity_request(kKeyLower, "", std::string("a\xc2\x85"), std::nullopt, std::nullopt),
       "invalid input: reason code must not contain control characters"},
      {"replacement bad", build_archive_identity_request(kKeyLower, "", std::nullopt, bad_key, std::nullopt),
       "invalid input: replaced_by must be a 64-character hex pubkey"},
      {"replacement equals target",
       build_archive_identity_request(kKeyLower, "", std::nullopt, kKeyUpper, std::nullopt),
       "invalid input: replaced-by must differ from the target"},
      {"replacement before attestation",
       build_archive_identity_request(kKeyLower, "", std::nullopt, kKeyUpper, attestation("Auth")),
       "invalid input: replaced-by must differ from the target"},
      {"label Auth",
       build_archive_identity_request(kKeyLower, "", std::nullopt, std::nullopt, attestation("Auth")),
       "invalid input: auth tag label must be \"auth\" (got \"Auth\")"},
      {"owner bad",
       build_unarchive_identity_request(kKeyLower, "", std::nullopt, attestation("auth", kOtherKey + "0")),
       "invalid input: auth tag owner pubkey must be a 64-character hex pubkey"},
      {"signature of 127",
       build_unarchive_identity_request(kKeyLower, "", std::nullopt,
                                        attestation("auth", kOtherKey, kSig.substr(1))),
       "invalid input: auth tag signature must be 128-character hex"},
      {"signature not hex",
       build_unarchive_identity_request(kKeyLower, "", std::nullopt,
                                        attestation("auth", kOtherKey, kSig.substr(1) + "x")),
       "invalid input: auth tag signature must be 128-character hex"},
      {"ban", build_moderation_ban(bad_key, 1, std::nullopt),
       "invalid input: target_pubkey must be a 64-character hex pubkey"},
      {"unban", build_moderation_unban(""), "invalid input: target_pubkey must be a 64-character hex pubkey"},
      {"timeout", build_moderation_timeout(kKeyLower + "a", 1, std::nullopt),
       "invalid input: target_pubkey must be a 64-character hex pubkey"},
      {"untimeout", build_moderation_untimeout(bad_key + "g"),
       "invalid input: target_pubkey must be a 64-character hex pubkey"},
      {"report id first", build_moderation_resolve_report(bad_key, "Resolved", "x", std::nullopt),
       "invalid input: report_event_id must be a 64-character hex string"},
      {"report status", build_moderation_resolve_report(kKeyLower, "Resolved", "x", std::nullopt),
       "invalid input: status must be resolved or dismissed (got: Resolved)"},
      {"report action", build_moderation_resolve_report(kKeyLower, "resolved", "Ban", std::nullopt),
       "invalid input: action must be delete, kick, ban, timeout, dismiss, or escalate (got: Ban)"},
      {"frame type", build_agent_observer_frame(bad_key, bad_key, "Telemetry", ""),
       "invalid input: observer frame must be \"telemetry\" or \"control\""},
      {"frame content 131", build_agent_observer_frame(bad_key, bad_key, "control", std::string(131, 'A')),
       "invalid input: observer frame content must be NIP-44 v2 ciphertext"},
      {"frame content 87473",
       build_agent_observer_frame(kKeyLower, kKeyLower, "control", std::string(87473, 'A')),
       "invalid input: observer frame content must be NIP-44 v2 ciphertext"},
      {"frame recipient", build_agent_observer_frame(bad_key, bad_key, "control", kCipher),
       "invalid input: recipient_pubkey must be a 64-character hex pubkey"},
      {"frame agent", build_agent_observer_frame(kKeyLower, bad_key, "control", kCipher),
       "invalid input: agent_pubkey must be a 64-character hex pubkey"},
      {"workflow def", build_workflow_def(channel(), uuid(kWorkflow), over),
       "content exceeds maximum size of 65536 bytes (got 65537)"},
      {"workflow update", build_workflow_update(channel(), uuid(kWorkflow), over, "r"),
       "content exceeds maximum size of 65536 bytes (got 65537)"},
      {"approval 63", build_workflow_approval(bad_key, true, ""),
       "invalid input: token_hash must be a 64-character hex SHA-256 digest"},
      {"kind 9999", build_delete_addressable(9999, bad_key, ""),
       "invalid input: kind 9999 is not an addressable kind (must be 10000" + dash + "19999 or 30000" + dash +
           "39999)"},
      {"kind 20000", build_delete_addressable(20000, kKeyLower, "d"),
       "invalid input: kind 20000 is not an addressable kind (must be 10000" + dash + "19999 or 30000" +
           dash + "39999)"},
      {"kind 40000", build_delete_addressable(40000, kKeyLower, "d"),
       "invalid input: kind 40000 is not an addressable kind (must be 10000" + dash + "19999 or 30000" +
           dash + "39999)"},
      {"author before d", build_delete_addressable(30620, bad_key, ""),
       "invalid input: pubkey must be a 64-character hex pubkey"},
      {"empty d", build_delete_addressable(30620, kKeyLower, ""), "invalid input: d must not be empty"},
      {"workflow delete author", build_workflow_delete(bad_key, uuid(kWorkflow)),
       "invalid input: pubkey must be a 64-character hex pubkey"},
  };
  // ASSERT_FALSE guards the error() access below, which needs a failed result.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.result);
    // invalid_input errors display with an "invalid input: " prefix, while the content-size errors
    // from check_content_size display without it.
    EXPECT_EQ(c.result.error().display(), c.display);
  }
}

// Signs two requests that name the signer as target, to show how allow_self_tag changes the p tags
// that survive signing.
TEST(ModerationBuilders, SelfTagAtSigning) {
  auto key = nostr::SecretKey::parse("0000000000000000000000000000000000000000000000000000000000000003");
  ASSERT_TRUE(key);
  // The signer's own pubkey in hex, used as the target of both requests below.
  const std::string me = key->public_key().hex();
  // A self-archive keeps its target.
  auto archive = build_archive_identity_request(me, "", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(archive);
  // The archive was built with allow_self_tag set, so signing keeps the p tag equal to the signer.
  EXPECT_EQ(sign_unsigned(*archive, *key, 1).tags, (Tags{{"-"}, {"p", me}}));
  // A ban naming the signer loses its only p tag.
  auto ban = build_moderation_ban(me, 5, std::nullopt);
  ASSERT_TRUE(ban);
  // The ban was built without the flag, so signing drops the p tag naming the signer and only the
  // expiration tag remains.
  EXPECT_EQ(sign_unsigned(*ban, *key, 1).tags, (Tags{{"expiration", "5"}}));
}

}  // namespace
}  // namespace sorn::sdk
