// Parses arbitrary bytes as a URL. A parsed URL must serialise to a string that parses again to the
// same serialisation (the standard's idempotence), and the host and query helpers must not fault.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)sorn::url::parse_form_urlencoded(text);
  (void)sorn::url::parse_host(text, (size & 1) != 0);
  auto u = sorn::url::parse(text);
  if (!u) return 0;
  const std::string href = u->href();
  auto again = sorn::url::parse(href);
  if (!again) std::abort();
  if (again->href() != href) std::abort();
  (void)u->host_port();
  (void)u->search();
  return 0;
}
