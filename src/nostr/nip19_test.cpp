/*
 * Tests nip19 decoding and encoding against a vector file and the NIP's own examples, malformed
 * input with exact error texts, padding bits, TLV skipping and first-entry rules, and the length
 * limits. A second, independent bech32 writer (polymod, with_checksum, raw_bech32) builds strings
 * the library encoders never produce. These include bech32m checksums, wrong payload lengths and
 * hand-made TLV bytes, all with valid checksums so that decode reaches its later checks.
 */
#include "nostr/nip19.h"

#include <gtest/gtest.h>

#include "nostr/test_support.h"

namespace sorn::nip19 {
namespace {

using nostr::testing::bytes_of;
using nostr::testing::str;

// A missing key gives an empty list, matching entities that carry no relays.
std::vector<std::string> strings_of(const json::Value* v) {
  std::vector<std::string> out;
  if (v == nullptr) return out;
  for (const json::Value& s : v->as_array()) out.push_back(s.as_string());
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// A second, minimal bech32 writer, so tests can build strings the encoders never emit.
std::uint32_t polymod(const std::vector<std::uint8_t>& values) {
  constexpr std::uint32_t gen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
  std::uint32_t chk = 1;
  // Takes values that are already expanded. with_checksum does the prefix expansion that the
  // library's polymod does itself.
  for (std::uint8_t v : values) {
    const std::uint32_t top = chk >> 25;
    chk = ((chk & 0x1ffffff) << 5) ^ v;
    for (int i = 0; i < 5; ++i) {
      if ((top >> i) & 1) chk ^= gen[i];
    }
  }
  return chk;
}

constexpr std::string_view kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// Builds the prefix expansion, the data and six zero slots, then XORs in either 1 or the bech32m
// constant. This lets the test produce a correct checksum of either kind.
std::string with_checksum(std::string_view hrp, const std::vector<std::uint8_t>& v5, bool bech32m) {
  std::vector<std::uint8_t> values;
  for (char c : hrp) values.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) >> 5));
  values.push_back(0);
  for (char c : hrp) values.push_back(static_cast<std::uint8_t>(c & 31));
  values.insert(values.end(), v5.begin(), v5.end());
  values.insert(values.end(), 6, 0);
  const std::uint32_t chk = polymod(values) ^ (bech32m ? 0x2bc830a3u : 1u);
  std::string out(hrp);
  out += '1';
  for (std::uint8_t v : v5) out += kCharset[v];
  for (int i = 0; i < 6; ++i) out += kCharset[(chk >> (5 * (5 - i))) & 31];
  return out;
}

// Uses the same 8-to-5 regrouping as the library, but acc is unmasked. Bits pushed out of the
// 32-bit value are dropped and only low bits are read, so the results match.
std::string raw_bech32(std::string_view hrp, const std::vector<std::uint8_t>& bytes, bool bech32m = false) {
  std::vector<std::uint8_t> v5;
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t b : bytes) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      v5.push_back(static_cast<std::uint8_t>((acc >> bits) & 31));
    }
  }
  if (bits > 0) v5.push_back(static_cast<std::uint8_t>((acc << (5 - bits)) & 31));
  return with_checksum(hrp, v5, bech32m);
}

// Strings made by nostr-tools: we decode them to the listed data and encode the data to the same string.
TEST(Nip19Entities, BothDirectionsAgainstTheVectors) {
  const json::Value doc = nostr::testing::load_json("nip19-entities.json");
  const json::Value* cases = doc.find("cases");
  ASSERT_TRUE(cases != nullptr && cases->is_array());
  for (const json::Value& c : cases->as_array()) {
    const std::string& type = str(c, "type");
    const std::string& bech = str(c, "bech32");
    SCOPED_TRACE(bech);
    auto decoded = decode(bech);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    // Upper case is the same string to a bech32 reader.
    auto decoded_upper = decode(upper(bech));
    ASSERT_TRUE(decoded_upper.has_value());
    // The upper-case string must decode to the same alternative as the lower-case one.
    EXPECT_EQ(decoded_upper->index(), decoded->index());

    if (type == "npub" || type == "nsec" || type == "note") {
      const auto bytes = bytes_of<32>(str(c, "hex"));
      if (type == "npub") {
        ASSERT_TRUE(std::holds_alternative<Npub>(*decoded));
        EXPECT_EQ(std::get<Npub>(*decoded).pubkey, bytes);
        EXPECT_EQ(encode_npub(bytes), bech);
      } else if (type == "nsec") {
        ASSERT_TRUE(std::holds_alternative<Nsec>(*decoded));
        EXPECT_EQ(std::get<Nsec>(*decoded).seckey, bytes);
        EXPECT_EQ(encode_nsec(bytes), bech);
      } else {
        ASSERT_TRUE(std::holds_alternative<Note>(*decoded));
        EXPECT_EQ(std::get<Note>(*decoded).id, bytes);
        EXPECT_EQ(encode_note(bytes), bech);
      }
      // The 32-byte types carry no data object, so the TLV checks are skipped.
      continue;
    }
    const json::Value& data = *c.find("data");
    if (type == "nprofile") {
      ASSERT_TRUE(std::holds_alternative<Profile>(*decoded));
      const auto& p = std::get<Profile>(*decoded);
      EXPECT_EQ(p.pubkey, bytes_of<32>(str(data, "pubkey")));
      EXPECT_EQ(p.relays, strings_of(data.find("relays")));
      // Exact string equality: the encoder's TLV entry order must match the vectors'.
      EXPECT_EQ(encode_nprofile(p).value(), bech);
    } else if (type == "nevent") {
      ASSERT_TRUE(std::holds_alternative<EventPointer>(*decoded));
      const auto& e = std::get<EventPointer>(*decoded);
      EXPECT_EQ(e.id, bytes_of<32>(str(data, "id")));
      EXPECT_EQ(e.relays, strings_of(data.find("relays")));
      ASSERT_TRUE(e.author.has_value());
      EXPECT_EQ(*e.author, bytes_of<32>(str(data, "author")));
      ASSERT_TRUE(e.kind.has_value());
      EXPECT_EQ(*e.kind, data.find("kind")->as_uint());
      EXPECT_EQ(encode_nevent(e).value(), bech);
    } else if (type == "naddr") {
      ASSERT_TRUE(std::holds_alternative<AddressPointer>(*decoded));
      const auto& a = std::get<AddressPointer>(*decoded);
      EXPECT_EQ(a.identifier, str(data, "identifier"));
      EXPECT_EQ(a.pubkey, bytes_of<32>(str(data, "pubkey")));
      EXPECT_EQ(a.kind, data.find("kind")->as_uint());
      EXPECT_EQ(a.relays, strings_of(data.find("relays")));
      EXPECT_EQ(encode_naddr(a).value(), bech);
    } else {
      ADD_FAILURE() << "unknown case type " << type;
    }
  }
}

// Strings and keys from the NIP-19 examples, in both directions.
TEST(Nip19Entities, ExamplesOfTheNip) {
  auto npub = decode("npub10elfcs4fr0l0r8af98jlmgdh9c8tcxjvz9qkw038js35mp4dma8qzvjptg");
  ASSERT_TRUE(npub.has_value());
  const auto pub = bytes_of<32>("7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e");
  EXPECT_EQ(std::get<Npub>(*npub).pubkey, pub);
  EXPECT_EQ(encode_npub(pub), "npub10elfcs4fr0l0r8af98jlmgdh9c8tcxjvz9qkw038js35mp4dma8qzvjptg");

  auto nsec = decode("nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe5");
  ASSERT_TRUE(nsec.has_value());
  const auto sec = bytes_of<32>("67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa");
  EXPECT_EQ(std::get<Nsec>(*nsec).seckey, sec);
  EXPECT_EQ(encode_nsec(sec), "nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe5");

  const auto hex_pub = bytes_of<32>("3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d");
  EXPECT_EQ(encode_npub(hex_pub), "npub180cvv07tjdrrgpa0j7j7tmnyl2yr6yr7l8j4s3evf6u64th6gkwsyjh6w6");

  auto profile = decode(
      "nprofile1qqsrhuxx8l9ex335q7he0f09aej04zpazpl0ne2cgukyawd24mayt8gpp4mhxue69uhhytnc9e3k7mgpz4mhxue69uhkg"
      "6nzv9ej"
      "uumpv34kytnrdaksjlyr9p");
  ASSERT_TRUE(profile.has_value()) << profile.error();
  const auto& p = std::get<Profile>(*profile);
  EXPECT_EQ(p.pubkey, hex_pub);
  EXPECT_EQ(p.relays, (std::vector<std::string>{"wss://r.x.com", "wss://djbas.sadkb.com"}));
  // Written in another TLV order than ours, so compare the data after a round trip.
  auto again = decode(encode_nprofile(p).value());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(std::get<Profile>(*again).pubkey, p.pubkey);
  EXPECT_EQ(std::get<Profile>(*again).relays, p.relays);
}

// Each case is meant to reach a different check, and the expected text pins which check fires
// first.
TEST(Nip19Decode, RefusesMalformedInput) {
  const std::string good = "npub1pke6swqpawynrjafm55xf5rjdgds7ej6vfwjy7hjyk7epynw947sj3el64";
  std::string mixed = good;
  // Index 5 is the first data character, and one capital there makes the case mixed.
  mixed[5] = 'P';
  std::string bad_char = good;
  bad_char[10] = 'b';  // "b" is not in the bech32 alphabet
  std::string bad_sum = good;
  bad_sum.back() = bad_sum.back() == 'q' ? 'p' : 'q';
  // These vectors give valid checksums over payloads of the wrong length, so decode gets as far as
  // take32.
  const std::vector<std::uint8_t> k32(32, 7);
  const std::vector<std::uint8_t> k31(31, 7);

  struct Case {
    std::string input;
    std::string error;
  };
  // The raw_bech32 cases pass the checksum and reach the length, prefix and TLV checks. {1,0} is
  // an empty relay, which is accepted, so the id is what is missing. {3,2,0,1} fails on the kind
  // inside the loop, before the missing-field checks run.
  const Case cases[] = {
      {"", "empty string"},
      {mixed, "mixed case"},
      {"npub" + std::string(5000, 'q'), "too long: 5004 characters, at most 5000 allowed"},
      {"npubqqqqqqqq", "missing separator \"1\""},
      {"1qqqqqqqqq", "empty prefix"},
      {"npub1qqqqq", "too short for a checksum"},
      {bad_char, "invalid character"},
      {"npub 1qqqqqqqq", "invalid character"},
      {"npub1\xc3\xa9qqqqqqq", "invalid character"},
      {bad_sum, "invalid checksum"},
      {raw_bech32("npub", k32, true), "invalid checksum: bech32m is not accepted"},
      {raw_bech32("npub", k31), "invalid length: expected 32 bytes, found 31"},
      {raw_bech32("nsec", {}), "invalid length: expected 32 bytes, found 0"},
      {raw_bech32("note", std::vector<std::uint8_t>(33, 1)), "invalid length: expected 32 bytes, found 33"},
      {raw_bech32("nrelay", k32), "unknown prefix \"nrelay\""},
      {raw_bech32("lnbc", k32), "unknown prefix \"lnbc\""},
      {raw_bech32("nprofile", {0, 32}), "truncated TLV entry"},
      {raw_bech32("nprofile", {0}), "truncated TLV entry"},
      {raw_bech32("nprofile", {1, 1, 'x'}), "missing public key (TLV type 0)"},
      {raw_bech32("nprofile", {0, 2, 1, 2}), "public key must be 32 bytes, found 2"},
      {raw_bech32("nevent", {1, 0}), "missing event id (TLV type 0)"},
      {raw_bech32("naddr", {0, 1, 'd', 3, 4, 0, 0, 0, 1}), "missing author (TLV type 2)"},
      {raw_bech32("naddr", {0, 0}), "missing author (TLV type 2)"},
      {raw_bech32("naddr", {3, 2, 0, 1}), "kind must be 4 bytes, found 2"},
      {raw_bech32("nprofile", {1, 1, 0xff}), "relay is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto r = decode(c.input);
    ASSERT_FALSE(r.has_value()) << c.input;
    EXPECT_EQ(r.error(), c.error) << c.input;
  }
}

TEST(Nip19Decode, PaddingBitsMustBeZero) {
  // 32 bytes take 52 five-bit groups with 4 padding bits; set one of them.
  std::string s = encode_npub(Bytes32{});
  // The last data character before the 6-character checksum carries the padding bits.
  const std::size_t pos = s.size() - 7;
  ASSERT_EQ(s[pos], 'q');
  s[pos] = 'p';  // value 1: a padding bit set
  // Recompute the checksum over the changed data so only the padding is wrong.
  const std::string data = s.substr(5, s.size() - 5 - 6);
  std::vector<std::uint8_t> v5;
  for (char ch : data) v5.push_back(static_cast<std::uint8_t>(kCharset.find(ch)));
  // with_checksum supplies a matching checksum, so decode passes the checksum and fails only at
  // the padding check.
  auto r = decode(with_checksum("npub", v5, false));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "invalid padding");
}

// Builds an nevent by hand: an unknown type-9 entry first, then id a, author b and kind 1. Repeats
// of id and kind follow and must lose to the first entries. A relay placed after the repeats must
// still be collected.
TEST(Nip19Decode, TlvExtrasAreSkippedAndFirstEntriesCount) {
  const Bytes32 a = bytes_of<32>("0db3a83801eb8931cba9dd2864d0726a1b0f665a625d227af225bd90926e2d7d");
  const Bytes32 b = bytes_of<32>("b0c724764b47d57cc5d0f78de6d4b099c634313e4928780081523627fb17e827");
  std::vector<std::uint8_t> tlv;
  auto put = [&tlv](std::uint8_t t, std::span<const std::uint8_t> v) {
    tlv.push_back(t);
    tlv.push_back(static_cast<std::uint8_t>(v.size()));
    tlv.insert(tlv.end(), v.begin(), v.end());
  };
  const std::uint8_t junk[] = {1, 2, 3};
  const std::uint8_t kind1[] = {0, 0, 0, 1};
  const std::uint8_t kind2[] = {0, 0, 0, 2};
  const std::string relay = "wss://r.test";
  put(9, junk);  // unknown type: skipped
  put(0, a);
  put(2, b);
  put(3, kind1);
  put(0, b);  // repeats: the first counts
  put(3, kind2);
  put(1, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(relay.data()), relay.size()));
  auto ev = decode(raw_bech32("nevent", tlv));
  ASSERT_TRUE(ev.has_value()) << ev.error();
  const auto& e = std::get<EventPointer>(*ev);
  EXPECT_EQ(e.id, a);
  EXPECT_EQ(e.author, b);
  EXPECT_EQ(e.kind, 1u);
  EXPECT_EQ(e.relays, std::vector<std::string>{relay});

  // nevent's author and kind are optional.
  auto bare = encode_nevent(EventPointer{a, {}, std::nullopt, std::nullopt});
  ASSERT_TRUE(bare.has_value());
  auto back = decode(*bare);
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(std::get<EventPointer>(*back).author.has_value());
  EXPECT_FALSE(std::get<EventPointer>(*back).kind.has_value());
}

TEST(Nip19Encode, RoundTripsAndLimits) {
  const Bytes32 pk = bytes_of<32>("0db3a83801eb8931cba9dd2864d0726a1b0f665a625d227af225bd90926e2d7d");
  // A multi-byte UTF-8 identifier with quotes and the largest 32-bit kind, to show both survive
  // the trip through TLV bytes.
  AddressPointer a{"caf\xc3\xa9 \"notes\"", pk, 4294967295u, {"wss://a.test", "wss://b.test"}};
  auto s = encode_naddr(a);
  ASSERT_TRUE(s.has_value());
  auto back = decode(*s);
  ASSERT_TRUE(back.has_value());
  const auto& b = std::get<AddressPointer>(*back);
  EXPECT_EQ(b.identifier, a.identifier);
  EXPECT_EQ(b.kind, a.kind);
  EXPECT_EQ(b.relays, a.relays);

  // 255 bytes is the exact boundary: 256 fails and 255 encodes.
  a.identifier = std::string(256, 'x');
  EXPECT_EQ(encode_naddr(a).error(), "identifier longer than 255 bytes (256)");
  a.identifier = std::string(255, 'x');
  EXPECT_TRUE(encode_naddr(a).has_value());

  Profile p{pk, {std::string(256, 'r')}};
  EXPECT_EQ(encode_nprofile(p).error(), "relay longer than 255 bytes (256)");
  p.relays.assign(20, std::string(200, 'r'));  // fits TLV, but not NIP-19's 5000 characters
  // Each relay entry takes 202 bytes, so the TLV is 20 × 202 + 34 = 4074 bytes. That is 6519
  // five-bit groups, and with "nprofile1" and the checksum, 6534 characters.
  auto too_long = encode_nprofile(p);
  ASSERT_FALSE(too_long.has_value());
  // Only the start of the message is pinned, using rfind at position 0.
  EXPECT_EQ(too_long.error().rfind("encoded nprofile would be ", 0), 0u) << too_long.error();
}

}  // namespace
}  // namespace sorn::nip19
