#include "core/tenant.h"

#include "util/text.h"
#include "util/unicode.h"
#include "util/url.h"

namespace sorn::core::tenant {

std::string normalize_host(std::string_view host) {
  std::string out = text::ascii_lower(unicode::trim(host));
  if (out.ends_with(":443")) {
    out.resize(out.size() - 4);
  } else if (out.ends_with(":80")) {
    out.resize(out.size() - 3);
  }
  if (out.ends_with('.')) out.pop_back();
  return out;
}

std::string relay_url_authority(std::string_view url) {
  auto parsed = url::parse(url);
  if (!parsed || !parsed->host) return {};
  // The parser has already dropped a port equal to the scheme's default.
  return normalize_host(parsed->host_port());
}

}  // namespace sorn::core::tenant
