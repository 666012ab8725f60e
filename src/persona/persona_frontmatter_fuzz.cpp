// The frontmatter splitter and the whole persona reader on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "persona/persona.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto split = sorn::persona::split_frontmatter(text);
  if (split) {
    // Both parts are views inside the input, the frontmatter before the body.
    if (split->frontmatter.data() < text.data() ||
        split->body.data() + split->body.size() > text.data() + text.size()) {
      __builtin_trap();
    }
  }
  // parse_persona_md expects valid UTF-8, as pack loading guarantees.
  if (sorn::utf8::is_valid(text)) {
    auto parsed = sorn::persona::parse_persona_md(text);
    if (parsed) (void)sorn::persona::to_json(*parsed);
    if (split) (void)sorn::persona::skill_name(split->frontmatter);
  }
  return 0;
}
