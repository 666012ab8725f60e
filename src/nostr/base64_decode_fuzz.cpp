// Both strict base64 decoders on arbitrary text: what decodes encodes back to exactly the same text
// (one accepted text per byte string).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nostr/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto std_bytes = sorn::base64::decode(text)) {
    if (sorn::base64::encode(*std_bytes) != text) std::abort();
  }
  if (auto url_bytes = sorn::base64::decode_url(text)) {
    if (sorn::base64::encode_url(*url_bytes) != text) std::abort();
  }
  return 0;
}
