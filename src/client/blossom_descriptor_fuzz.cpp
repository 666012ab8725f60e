// The relay's blob descriptor: read it, and what reads must write and read back the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client/blob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto d = client::parse_blob_descriptor(text);
  if (!d) return 0;
  (void)client::build_imeta_tag(*d);
  // JSON has no text for infinities; such a duration cannot be written back as it was read.
  if (d->duration && !std::isfinite(*d->duration)) return 0;
  const std::string written = client::blob_descriptor_json(*d);
  auto again = client::parse_blob_descriptor(written);
  if (!again || client::blob_descriptor_json(*again) != written) std::abort();
  return 0;
}
