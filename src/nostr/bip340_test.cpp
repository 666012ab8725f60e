// Every row of the BIP-340 reference vectors: the signature made with the row's auxiliary randomness
// where a secret key is given, and the verification result of every row, both compared exactly.
#include <gtest/gtest.h>

#include <sstream>

#include "nostr/event.h"
#include "nostr/test_support.h"
#include "util/text.h"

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

TEST(Bip340, EveryReferenceVector) {
  const auto rows = load_rows();
  ASSERT_EQ(rows.size(), 19u);
  for (const Row& r : rows) {
    SCOPED_TRACE("vector " + r.index + " " + r.comment);
    // Messages of any length: the last rows sign 0, 1, 17 and 100 bytes.
    const auto msg = testing::bytes_of(r.message);
    ASSERT_EQ(msg.size() * 2, r.message.size());
    const auto sig = testing::bytes_of<64>(r.signature);
    const bool listed = r.result == "TRUE";
    ASSERT_TRUE(listed || r.result == "FALSE");

    auto pk = PublicKey::from_hex(r.pubkey);
    ASSERT_TRUE(pk.has_value());
    if (!r.secret.empty()) {
      auto key = SecretKey::parse(r.secret);
      ASSERT_TRUE(key.has_value());
      EXPECT_EQ(key->public_key().hex(), text::ascii_lower(r.pubkey));
      const auto aux = testing::bytes_of<32>(r.aux);
      EXPECT_EQ(hex::encode(schnorr_sign(*key, msg, aux)), text::ascii_lower(r.signature));
    }
    EXPECT_EQ(schnorr_verify(*pk, msg, sig), listed);
  }
}

}  // namespace
}  // namespace sorn::nostr
