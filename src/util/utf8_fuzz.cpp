// Arbitrary bytes through the UTF-8 helpers, the white-space trimming and the quoted form: the results
// must be well-formed and consistent with each other.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/quote.h"
#include "util/unicode.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  const std::string lossy = sorn::utf8::to_lossy(s);
  if (!sorn::utf8::is_valid(lossy)) std::abort();
  if (sorn::utf8::is_valid(s) != (lossy == s)) std::abort();
  const std::size_t chars = sorn::utf8::count_chars(s);
  if (sorn::utf8::count_chars(lossy) != chars) std::abort();
  const std::size_t n = size > 0 ? data[0] % 16 : 0;
  std::string_view by_bytes = sorn::utf8::truncate_bytes(s, n);
  if (by_bytes.size() > n || !sorn::utf8::is_char_boundary(s, by_bytes.size())) std::abort();
  std::string_view by_chars = sorn::utf8::truncate_chars(s, n);
  if (sorn::utf8::count_chars(by_chars) != std::min(n, chars)) std::abort();
  std::string_view t = sorn::unicode::trim(s);
  if (t.data() < s.data() || t.data() + t.size() > s.data() + s.size()) std::abort();
  if (sorn::unicode::trim(t) != t) std::abort();
  const std::string q = sorn::debug_quote(s);
  if (q.size() < 2 || q.front() != '"' || q.back() != '"' || !sorn::utf8::is_valid(q)) std::abort();
  return 0;
}
