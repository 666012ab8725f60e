/*
 * Converts between NIP-19 bech32 strings and typed entities. decode runs decode_bech32, which
 * checks length, characters, case, separator and checksum, then regroups the 5-bit data into
 * bytes. It then dispatches on the lower-cased prefix: 32-byte entities go through take32, and TLV
 * entities go through parse_tlv and one assembler per type. The encoders build a TLV byte buffer
 * in a fixed entry order and hand it, or the raw 32 bytes, to encode_bech32, with finish_tlv
 * applying the 5000-character limit. Buffers that can hold nsec bytes are wiped by WipeOnExit or
 * by the Bech32 destructor when they leave scope.
 */
#include "nostr/nip19.h"

#include <algorithm>
#include <span>

#include "util/text.h"
#include "util/utf8.h"
#include "util/wipe.h"

namespace sorn::nip19 {

namespace {

// Applies to the whole string, prefix included. The error texts below repeat the number, so they
// must change along with it.
constexpr std::size_t kMaxLength = 5000;  // NIP-19's limit on an encoded string
// Final polymod value of a valid bech32 string. The bech32m value is looked for only so that case
// gets its own error.
constexpr std::uint32_t kBech32Const = 1;
constexpr std::uint32_t kBech32mConst = 0x2bc830a3;
// A character's position in this string is its 5-bit value, so 'q' is 0 and 'p' is 1.
constexpr char kCharset[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// Type 0 holds the pubkey for nprofile, the event id for nevent and the identifier for naddr.
// Author and kind are read only for nevent and naddr.
enum TlvType : std::uint8_t { kSpecial = 0, kRelay = 1, kAuthor = 2, kKind = 3 };

// One checksum step. The five bits from bit 25 up are taken off, and the rest are shifted left by
// five with the new value in the low bits. Each taken-off bit that is set XORs in its generator
// word, which keeps the state within 30 bits.
std::uint32_t polymod_step(std::uint32_t chk, std::uint8_t value) {
  static constexpr std::uint32_t kGen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
  const std::uint32_t top = chk >> 25;
  chk = ((chk & 0x1ffffff) << 5) ^ value;
  for (int i = 0; i < 5; ++i) {
    if ((top >> i) & 1) chk ^= kGen[i];
  }
  return chk;
}

// Feeds the prefix twice: first each character's bits above the low five, then a zero, then each
// character's low five bits, then the data. For 'n' (0x6e) that is 3 in the first pass and 14 in
// the second. data5 must already include the six checksum symbols: zeros when encoding, the
// received ones when decoding.
std::uint32_t polymod(std::string_view hrp, const std::vector<std::uint8_t>& data5) {
  std::uint32_t chk = 1;
  for (char c : hrp) chk = polymod_step(chk, static_cast<std::uint8_t>(static_cast<unsigned char>(c) >> 5));
  chk = polymod_step(chk, 0);
  for (char c : hrp) chk = polymod_step(chk, static_cast<std::uint8_t>(static_cast<unsigned char>(c) & 31));
  for (std::uint8_t v : data5) chk = polymod_step(chk, v);
  return chk;
}

// Returns -1 for anything outside the alphabet, including upper-case letters, so callers
// lower-case first.
int charset_value(char c) {
  const char* p = std::find(kCharset, kCharset + 32, c);
  return p == kCharset + 32 ? -1 : static_cast<int>(p - kCharset);
}

// Wipes a buffer when it goes out of scope: an nsec passes through these buffers.
struct WipeOnExit {
  // This is a reference. The guard must be declared after its vector so that it is destroyed, and
  // wipes, before the vector frees its storage.
  std::vector<std::uint8_t>& v;
  ~WipeOnExit() { secure_wipe(v.data(), v.size()); }
};

// Regroups bytes into 5-bit values, most significant bits first. acc keeps 12 bits, enough for at
// most 4 leftover bits plus the new byte. Leftover bits are padded with zeros on the right. For
// example, 32 bytes are 256 bits: 51 full groups plus 1 bit padded by 4 zeros, 52 values in all.
std::string encode_bech32(std::string_view hrp, std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> data5;
  WipeOnExit wipe_data5{data5};
  // Also makes room for the six checksum slots, so neither push_back nor the insert reallocates
  // and leaves an unwiped copy of the data behind.
  data5.reserve((bytes.size() * 8 + 4) / 5 + 6);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t b : bytes) {
    acc = ((acc << 8) | b) & 0xfff;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      data5.push_back(static_cast<std::uint8_t>((acc >> bits) & 31));
    }
  }
  if (bits > 0) data5.push_back(static_cast<std::uint8_t>((acc << (5 - bits)) & 31));
  const std::size_t payload = data5.size();
  // Six zero slots let polymod cover the checksum positions. They are then overwritten by the
  // checksum, highest 5 bits first.
  data5.insert(data5.end(), 6, 0);
  const std::uint32_t chk = polymod(hrp, data5) ^ kBech32Const;
  for (int i = 0; i < 6; ++i) data5[payload + i] = static_cast<std::uint8_t>((chk >> (5 * (5 - i))) & 31);

  std::string out(hrp);
  out += '1';
  for (std::uint8_t v : data5) out += kCharset[v];
  return out;
}

// Holds the decoded prefix, lower-cased, and the payload bytes. The destructor wipes the bytes
// because an nsec's key passes through here.
struct Bech32 {
  std::string hrp;
  std::vector<std::uint8_t> bytes;
  ~Bech32() { secure_wipe(bytes.data(), bytes.size()); }
};

// Quotes the prefix for error text. Quote and backslash are escaped so the message shows exactly
// where the prefix ends.
std::string quoted_prefix(std::string_view hrp) {
  std::string out = "\"";
  for (char c : hrp) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// The order of checks decides which error a bad string gets, and the tests pin these messages.
Expected<Bech32, std::string> decode_bech32(std::string_view text) {
  if (text.empty()) return unexpected(std::string("empty string"));
  if (text.size() > kMaxLength) {
    return unexpected("too long: " + std::to_string(text.size()) + " characters, at most 5000 allowed");
  }
  bool lower = false;
  bool upper = false;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Spaces, control characters and every byte of a multi-byte UTF-8 character fall outside
    // 33..126 and are refused here.
    if (u < 33 || u > 126) return unexpected(std::string("invalid character"));
    if (c >= 'a' && c <= 'z') lower = true;
    if (c >= 'A' && c <= 'Z') upper = true;
  }
  if (lower && upper) return unexpected(std::string("mixed case"));

  // The last '1' is the separator. '1' is not in the data alphabet, but it may appear in the
  // prefix.
  const std::size_t sep = text.rfind('1');
  if (sep == std::string_view::npos) return unexpected(std::string("missing separator \"1\""));
  if (sep == 0) return unexpected(std::string("empty prefix"));
  // The data part must hold at least the six checksum characters. A payload of zero characters is
  // allowed.
  if (text.size() - sep - 1 < 6) return unexpected(std::string("too short for a checksum"));

  Bech32 out;
  out.hrp.reserve(sep);
  // Lower-cased so that an all-upper string gives the same checksum and matches the lower-case
  // prefixes in decode.
  for (char c : text.substr(0, sep)) out.hrp += text::ascii_lower(c);

  std::vector<std::uint8_t> data5;
  WipeOnExit wipe_data5{data5};
  // Reserved to the exact count, so pushes do not reallocate and leave unwiped copies.
  data5.reserve(text.size() - sep - 1);
  for (char c : text.substr(sep + 1)) {
    const char l = text::ascii_lower(c);
    const int v = charset_value(l);
    if (v < 0) return unexpected(std::string("invalid character"));
    data5.push_back(static_cast<std::uint8_t>(v));
  }
  const std::uint32_t chk = polymod(out.hrp, data5);
  // Checked before the generic mismatch so a bech32m string gets its own message.
  if (chk == kBech32mConst) return unexpected(std::string("invalid checksum: bech32m is not accepted"));
  if (chk != kBech32Const) return unexpected(std::string("invalid checksum"));

  // 5-bit groups back to bytes; the leftover must be fewer than 5 bits, all zero.
  const std::size_t n5 = data5.size() - 6;
  out.bytes.reserve(n5 * 5 / 8);
  std::uint32_t acc = 0;
  int bits = 0;
  // acc is masked to 12 bits, enough for up to 7 leftover bits plus 5 new ones.
  for (std::size_t i = 0; i < n5; ++i) {
    acc = ((acc << 5) | data5[i]) & 0xfff;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.bytes.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
    }
  }
  // An npub's 52 groups are 260 bits, giving 32 bytes with 4 bits left over. Those bits must be
  // zero. Five or more leftover bits would be a whole unused group.
  const bool padding_ok = bits < 5 && (acc & ((1u << bits) - 1)) == 0;
  // acc may still hold payload bits, so it is cleared before returning.
  acc = 0;
  if (!padding_ok) return unexpected(std::string("invalid padding"));
  return out;
}

// Requires exactly 32 bytes; used for npub, nsec and note.
Expected<Bytes32, std::string> take32(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() != 32) {
    return unexpected("invalid length: expected 32 bytes, found " + std::to_string(bytes.size()));
  }
  Bytes32 b{};
  std::copy(bytes.begin(), bytes.end(), b.begin());
  return b;
}

// The views point into the decoded byte vector, so a Tlv is valid only while that Bech32 lives. In
// decode, both live to the end of the call.
struct Tlv {
  std::vector<std::pair<std::uint8_t, std::string_view>> items;
};

// Each entry is a type byte, a length byte (0 to 255) and that many value bytes. The checks
// subtract from the size, so they cannot overflow. Empty input gives no entries. {0, 32} fails
// because the declared 32 bytes are absent.
Expected<Tlv, std::string> parse_tlv(const std::vector<std::uint8_t>& bytes) {
  Tlv out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes.size() - i < 2) return unexpected(std::string("truncated TLV entry"));
    const std::uint8_t type = bytes[i];
    const std::size_t len = bytes[i + 1];
    i += 2;
    if (bytes.size() - i < len) return unexpected(std::string("truncated TLV entry"));
    out.items.emplace_back(type, std::string_view(reinterpret_cast<const char*>(bytes.data() + i), len));
    i += len;
  }
  return out;
}

// what names the field in the error message, for example "author".
Expected<Bytes32, std::string> tlv_bytes32(std::string_view v, const char* what) {
  if (v.size() != 32) {
    return unexpected(std::string(what) + " must be 32 bytes, found " + std::to_string(v.size()));
  }
  Bytes32 b{};
  std::copy(v.begin(), v.end(), b.begin());
  return b;
}

// Big-endian, so {0,0,0,1} is kind 1.
Expected<std::uint32_t, std::string> tlv_kind(std::string_view v) {
  if (v.size() != 4) return unexpected("kind must be 4 bytes, found " + std::to_string(v.size()));
  std::uint32_t k = 0;
  for (char c : v) k = (k << 8) | static_cast<unsigned char>(c);
  return k;
}

Expected<std::string, std::string> tlv_text(std::string_view v, const char* what) {
  // Relay URLs and naddr identifiers end up in JSON and in tags: they must be text.
  if (!utf8::is_valid(v)) return unexpected(std::string(what) + " is not valid UTF-8");
  // Copied so the result outlives the decoded buffer.
  return std::string(v);
}

// The first type-0 entry sets the pubkey, and later ones are skipped. Every relay entry is kept,
// in order. A malformed pubkey or relay entry makes the whole decode fail with that entry's
// message.
Expected<Entity, std::string> decode_profile(const Tlv& tlv) {
  Profile p;
  bool have_pubkey = false;
  for (const auto& [type, value] : tlv.items) {
    if (type == kSpecial && !have_pubkey) {
      p.pubkey = SORN_TRY(tlv_bytes32(value, "public key"));
      have_pubkey = true;
    } else if (type == kRelay) {
      p.relays.push_back(SORN_TRY(tlv_text(value, "relay")));
    }
    // Other types are not defined for nprofile and are skipped, as NIP-19 asks.
  }
  if (!have_pubkey) return unexpected(std::string("missing public key (TLV type 0)"));
  return Entity(std::move(p));
}

// Only the id is required. Author and kind stay empty unless present. For each of id, author and
// kind the first entry wins, with the optionals' own state marking what is already set.
Expected<Entity, std::string> decode_event(const Tlv& tlv) {
  EventPointer e;
  bool have_id = false;
  for (const auto& [type, value] : tlv.items) {
    if (type == kSpecial && !have_id) {
      e.id = SORN_TRY(tlv_bytes32(value, "event id"));
      have_id = true;
    } else if (type == kRelay) {
      e.relays.push_back(SORN_TRY(tlv_text(value, "relay")));
    } else if (type == kAuthor && !e.author) {
      e.author = SORN_TRY(tlv_bytes32(value, "author"));
    } else if (type == kKind && !e.kind) {
      e.kind = SORN_TRY(tlv_kind(value));
    }
  }
  if (!have_id) return unexpected(std::string("missing event id (TLV type 0)"));
  return Entity(std::move(e));
}

// All three fields are required. They are checked in the order identifier, author, kind, which
// decides the error when several are missing. An empty identifier entry counts as present.
Expected<Entity, std::string> decode_addr(const Tlv& tlv) {
  AddressPointer a;
  bool have_identifier = false;
  bool have_author = false;
  bool have_kind = false;
  for (const auto& [type, value] : tlv.items) {
    if (type == kSpecial && !have_identifier) {
      a.identifier = SORN_TRY(tlv_text(value, "identifier"));
      have_identifier = true;
    } else if (type == kRelay) {
      a.relays.push_back(SORN_TRY(tlv_text(value, "relay")));
    } else if (type == kAuthor && !have_author) {
      a.pubkey = SORN_TRY(tlv_bytes32(value, "author"));
      have_author = true;
    } else if (type == kKind && !have_kind) {
      a.kind = SORN_TRY(tlv_kind(value));
      have_kind = true;
    }
  }
  if (!have_identifier) return unexpected(std::string("missing identifier (TLV type 0)"));
  if (!have_author) return unexpected(std::string("missing author (TLV type 2)"));
  if (!have_kind) return unexpected(std::string("missing kind (TLV type 3)"));
  return Entity(std::move(a));
}

// The length is cast to one byte, so callers must keep values within 255 bytes. check_relays and
// the identifier check do this; the other values are fixed 32- or 4-byte arrays.
void put_tlv(std::vector<std::uint8_t>& out, std::uint8_t type, std::span<const std::uint8_t> value) {
  out.push_back(type);
  out.push_back(static_cast<std::uint8_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
}

// Returns a view, so the string must outlive every use of the span.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Big-endian, the inverse of tlv_kind.
std::array<std::uint8_t, 4> kind_bytes(std::uint32_t k) {
  return {static_cast<std::uint8_t>(k >> 24), static_cast<std::uint8_t>(k >> 16),
          static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k)};
}

// A single TLV length byte limits each relay to 255 bytes.
Expected<void, std::string> check_relays(const std::vector<std::string>& relays) {
  for (const std::string& r : relays) {
    if (r.size() > 255) return unexpected("relay longer than 255 bytes (" + std::to_string(r.size()) + ")");
  }
  return {};
}

// The TLV entries go out kind, author, relays, special: the order nostr-tools writes, so that both
// produce the same string for the same data.
Expected<std::string, std::string> finish_tlv(std::string_view hrp, const std::vector<std::uint8_t>& tlv) {
  // The limit is measured on the finished string, prefix and checksum included.
  std::string out = encode_bech32(hrp, tlv);
  if (out.size() > kMaxLength) {
    return unexpected("encoded " + std::string(hrp) + " would be " + std::to_string(out.size()) +
                      " characters, more than 5000");
  }
  return out;
}

}  // namespace

// Bech32 errors come first, so an unknown prefix is reported only for an otherwise valid string.
// Prefixes are compared against the lower-cased hrp.
Expected<Entity, std::string> decode(std::string_view text) {
  auto b = SORN_TRY(decode_bech32(text));
  const std::string& hrp = b.hrp;
  if (hrp == "npub") return Entity(Npub{SORN_TRY(take32(b.bytes))});
  if (hrp == "nsec") return Entity(Nsec{SORN_TRY(take32(b.bytes))});
  if (hrp == "note") return Entity(Note{SORN_TRY(take32(b.bytes))});
  if (hrp == "nprofile" || hrp == "nevent" || hrp == "naddr") {
    const Tlv tlv = SORN_TRY(parse_tlv(b.bytes));
    if (hrp == "nprofile") return decode_profile(tlv);
    if (hrp == "nevent") return decode_event(tlv);
    return decode_addr(tlv);
  }
  return unexpected("unknown prefix " + quoted_prefix(hrp));
}

// These have no failure path: 32 bytes always make a 63-character string, well under the limit.
std::string encode_npub(const Bytes32& pubkey) { return encode_bech32("npub", pubkey); }
std::string encode_nsec(const Bytes32& seckey) { return encode_bech32("nsec", seckey); }
std::string encode_note(const Bytes32& id) { return encode_bech32("note", id); }

// Relays are checked before any bytes are written.
Expected<std::string, std::string> encode_nprofile(const Profile& p) {
  if (auto ok = check_relays(p.relays); !ok) return unexpected(std::move(ok).error());
  std::vector<std::uint8_t> tlv;
  for (const std::string& r : p.relays) put_tlv(tlv, kRelay, as_bytes(r));
  put_tlv(tlv, kSpecial, p.pubkey);
  return finish_tlv("nprofile", tlv);
}

Expected<std::string, std::string> encode_nevent(const EventPointer& p) {
  if (auto ok = check_relays(p.relays); !ok) return unexpected(std::move(ok).error());
  std::vector<std::uint8_t> tlv;
  // Kind and author entries are written only when set, so decoding gives them back empty.
  if (p.kind) put_tlv(tlv, kKind, kind_bytes(*p.kind));
  if (p.author) put_tlv(tlv, kAuthor, *p.author);
  for (const std::string& r : p.relays) put_tlv(tlv, kRelay, as_bytes(r));
  put_tlv(tlv, kSpecial, p.id);
  return finish_tlv("nevent", tlv);
}

Expected<std::string, std::string> encode_naddr(const AddressPointer& p) {
  if (auto ok = check_relays(p.relays); !ok) return unexpected(std::move(ok).error());
  // Checked separately from the relays, with its own message. 255 is the largest value one TLV
  // length byte can hold.
  if (p.identifier.size() > 255) {
    return unexpected("identifier longer than 255 bytes (" + std::to_string(p.identifier.size()) + ")");
  }
  std::vector<std::uint8_t> tlv;
  put_tlv(tlv, kKind, kind_bytes(p.kind));
  put_tlv(tlv, kAuthor, p.pubkey);
  for (const std::string& r : p.relays) put_tlv(tlv, kRelay, as_bytes(r));
  put_tlv(tlv, kSpecial, as_bytes(p.identifier));
  return finish_tlv("naddr", tlv);
}

}  // namespace sorn::nip19
