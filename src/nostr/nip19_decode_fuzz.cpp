// NIP-19 decoding of arbitrary text: errors are values; whatever decodes must encode back and decode
// to the same data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "nostr/nip19.h"

namespace {

// Aborts, which the fuzzer reports, when b holds another alternative or eq finds the fields
// differ. Callers pass an a already known to hold T.
template <class T>
void check_same(const sorn::nip19::Entity& a, const sorn::nip19::Entity& b, bool (*eq)(const T&, const T&)) {
  if (!std::holds_alternative<T>(b) || !eq(std::get<T>(a), std::get<T>(b))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn::nip19;
  // Raw bytes are passed on as text unchanged, including non-ASCII bytes and embedded zeros.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = decode(text);
  // A decode error is an accepted outcome. Only successful decodes go on to the round trip.
  if (!decoded) return 0;
  const Entity& e = *decoded;
  // Each branch re-encodes the decoded data with the matching encoder and decodes that string
  // again, taking value() on the second decode. The lambdas compare field by field because the
  // structs declare no operator==.
  if (const auto* p = std::get_if<Npub>(&e)) {
    check_same<Npub>(e, decode(encode_npub(p->pubkey)).value(),
                     [](const Npub& x, const Npub& y) { return x.pubkey == y.pubkey; });
  } else if (const auto* s = std::get_if<Nsec>(&e)) {
    check_same<Nsec>(e, decode(encode_nsec(s->seckey)).value(),
                     [](const Nsec& x, const Nsec& y) { return x.seckey == y.seckey; });
  } else if (const auto* n = std::get_if<Note>(&e)) {
    check_same<Note>(e, decode(encode_note(n->id)).value(),
                     [](const Note& x, const Note& y) { return x.id == y.id; });
  } else if (const auto* pr = std::get_if<Profile>(&e)) {
    // Decoded input can be re-encoded unless unknown TLV entries made the original longer.
    if (auto again = encode_nprofile(*pr)) {
      check_same<Profile>(e, decode(*again).value(), [](const Profile& x, const Profile& y) {
        return x.pubkey == y.pubkey && x.relays == y.relays;
      });
    }
  } else if (const auto* ev = std::get_if<EventPointer>(&e)) {
    if (auto again = encode_nevent(*ev)) {
      check_same<EventPointer>(e, decode(*again).value(), [](const EventPointer& x, const EventPointer& y) {
        // author and kind are compared as optionals, so an absent value must stay absent.
        return x.id == y.id && x.relays == y.relays && x.author == y.author && x.kind == y.kind;
      });
    }
  } else if (const auto* a = std::get_if<AddressPointer>(&e)) {
    if (auto again = encode_naddr(*a)) {
      check_same<AddressPointer>(e, decode(*again).value(),
                                 [](const AddressPointer& x, const AddressPointer& y) {
                                   return x.identifier == y.identifier && x.pubkey == y.pubkey &&
                                          x.kind == y.kind && x.relays == y.relays;
                                 });
    }
  }
  return 0;
}
