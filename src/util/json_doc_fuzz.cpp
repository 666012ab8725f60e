// The tape reader against the value reader on arbitrary bytes: both accept the same texts, refuse the
// rest with the same error, and give the same values and the same compact form.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/json.h"
#include "util/json_doc.h"
#include "util/json_out.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto value = sorn::json::parse(text);
  // A relay reply reaches the reader checked for UTF-8; other text is checked by the reader itself.
  const bool checked = size > 0 && (data[0] & 1) != 0 && sorn::utf8::is_valid(text);
  auto doc = sorn::json::Doc::parse(text, checked);
  if (value.has_value() != doc.has_value()) std::abort();
  if (!value) {
    if (doc.error().message != value.error().message) std::abort();
    return 0;
  }
  if (sorn::json::to_text(doc->root()) != sorn::json::dump(*value)) std::abort();
  if (!(doc->root().to_value() == *value)) std::abort();
  return 0;
}
