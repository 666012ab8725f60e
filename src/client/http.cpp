/*
 * Scans headers in order, comparing names without regard to ASCII case; the returned pointer aims
 * into the vector.
 */
#include "client/http.h"

#include "util/text.h"

namespace sorn::client {

const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (text::equal_ignoring_ascii_case(n, name)) return &v;
  }
  return nullptr;
}

}  // namespace sorn::client
