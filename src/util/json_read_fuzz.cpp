// Reads arbitrary bytes as JSON; whatever parses must dump and parse back to an equal value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  sorn::json::ParseOptions opts;
  opts.allow_bom = size > 0 && (data[0] & 1) != 0;
  opts.reject_duplicate_keys = size > 1 && (data[size - 1] & 1) != 0;
  opts.max_depth = 64;
  auto v = sorn::json::parse(text, opts);
  if (!v) {
    if (v.error().message.empty()) std::abort();
    return 0;
  }
  for (auto order : {sorn::json::KeyOrder::Sorted, sorn::json::KeyOrder::Insertion}) {
    std::string out = sorn::json::dump(*v, order);
    auto back = sorn::json::parse(out, {.reject_duplicate_keys = false, .allow_bom = false, .max_depth = 64});
    if (!back) std::abort();
    if (order == sorn::json::KeyOrder::Insertion && !(*back == *v)) std::abort();
    if (sorn::json::dump(*back, order) != out) std::abort();
  }
  return 0;
}
