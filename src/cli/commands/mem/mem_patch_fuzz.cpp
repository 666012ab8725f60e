// A value and a diff (split at the first NUL byte) through the whole patch pipeline of `mem patch`: the
// one-file count, the parser, the declared-position check and the applier. A parsed patch must keep its
// views inside the patch text, and an applied patch changes the size by exactly its lines.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/commands/mem/internal.h"

using namespace sorn::cli::commands::mem;
namespace ud = sorn::unified_diff;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto nul = in.find('\0');
  const std::string_view value = nul == std::string_view::npos ? std::string_view() : in.substr(0, nul);
  const std::string_view patch = nul == std::string_view::npos ? in : in.substr(nul + 1);
  (void)count_file_headers(patch);
  auto parsed = ud::parse(patch);
  if (!parsed) {
    if (!parsed.error().starts_with("error parsing patch")) std::abort();
    return 0;
  }
  if (parsed->hunks.empty()) std::abort();
  for (const auto& h : parsed->hunks) {
    for (const auto& l : h.lines) {
      if (l.text.data() < patch.data() || l.text.data() + l.text.size() > patch.data() + patch.size())
        std::abort();
    }
  }
  (void)verify_hunks_at_declared_position(value, *parsed);
  // Applied, the value loses exactly the preimage bytes and gains the postimage bytes.
  std::size_t removed = 0, added = 0;
  for (const auto& h : parsed->hunks) {
    for (const auto& l : h.lines) {
      if (l.kind != ud::LineKind::Insert) removed += l.text.size();
      if (l.kind != ud::LineKind::Delete) added += l.text.size();
    }
  }
  auto applied = ud::apply(value, *parsed);
  if (applied && applied->size() + removed != value.size() + added) std::abort();
  (void)patch_value("mem/x", value, patch, false);
  return 0;
}
