// The manifest reader on arbitrary text, and the JSON form and merge of what it accepts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "persona/manifest.h"
#include "persona/merge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = sorn::persona::parse_manifest(text);
  if (m && m->defaults) {
    const sorn::json::Value defaults = sorn::persona::to_json(*m->defaults);
    (void)sorn::persona::resolve_persona_config(sorn::json::Value::object(), &defaults);
  }
  return 0;
}
