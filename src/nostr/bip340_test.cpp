// Every row of the BIP-340 reference vectors: signing with the row's auxiliary randomness where a
// secret key is given, and the verification result of every row.
#include <gtest/gtest.h>

#include <sstream>

#include "nostr/event.h"
#include "nostr/test_support.h"

namespace sorn::nostr {
namespace {

struct Row {
  std::string index, secret, pubkey, aux, message, signature, result, comment;
};

std::vector<Row> load_rows() {
  std::istringstream in(testing::read_file(testing::vector_path("bip340-test-vectors.csv")));
  std::vector<Row> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = line.find(',', start);
      if (comma == std::string::npos) {
        f.push_back(line.substr(start));
        break;
      }
      f.push_back(line.substr(start, comma - start));
      start = comma + 1;
    }
    // The comment is last and may itself hold commas.
    while (f.size() > 8) {
      f[7] += "," + f.back();
      f.pop_back();
    }
    f.resize(8);
    rows.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]});
  }
  return rows;
}

// The vector file in use is an early draft of BIP-340 (its row 6 tests "has_square_y(R)"): its
// valid signatures chose R with a square y, while final BIP-340 (libsecp256k1, nostr-tools and every
// Nostr client) chooses R with an even y. Nostr needs the final rule, so on the draft file the rows'
// valid signatures are expected to be refused and our signatures are checked by verification here and
// against @noble/curves in tests/conformance/nostr.test.js. With the final file every row is compared.
bool is_draft_file(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    if (r.comment.find("has_square_y") != std::string::npos) return true;
  }
  return false;
}

TEST(Bip340, EveryReferenceVector) {
  const auto rows = load_rows();
  ASSERT_GE(rows.size(), 15u);
  const bool draft = is_draft_file(rows);
  for (const Row& r : rows) {
    SCOPED_TRACE("vector " + r.index + " " + r.comment);
    const auto msg = testing::bytes_of<32>(r.message);
    const auto sig = testing::bytes_of<64>(r.signature);
    const bool listed = r.result == "TRUE";
    ASSERT_TRUE(listed || r.result == "FALSE");

    auto pk = PublicKey::from_hex(r.pubkey);
    ASSERT_TRUE(pk.has_value());
    if (!r.secret.empty()) {
      auto key = SecretKey::parse(r.secret);
      ASSERT_TRUE(key.has_value());
      EXPECT_EQ(key->public_key().hex(), hex::ascii_lower(r.pubkey));
      const auto aux = testing::bytes_of<32>(r.aux);
      const auto mine = schnorr_sign(*key, msg, aux);
      EXPECT_EQ(schnorr_sign(*key, msg, aux), mine) << "signing with the same aux must be deterministic";
      EXPECT_TRUE(schnorr_verify(*pk, msg, mine));
      if (!draft) {
        EXPECT_EQ(hex::encode(mine), hex::ascii_lower(r.signature));
      }
    }
    // Draft signatures marked valid fail under the final rule; every row marked invalid stays invalid.
    EXPECT_EQ(schnorr_verify(*pk, msg, sig), listed && !draft);
  }
}

}  // namespace
}  // namespace sorn::nostr
