// The YAML layer: document composition with its depth and alias caps, scalar resolution, and the typed
// frontmatter reading on top of it.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "persona/persona.h"
#include "persona/yaml_tree.h"

namespace {

// Resolves every scalar once (aliases share nodes, so each node is visited once).
void walk(const sorn::persona::yaml::NodePtr& root) {
  std::vector<const sorn::persona::yaml::Node*> todo{root.get()};
  std::size_t visited = 0;
  while (!todo.empty() && ++visited < 100000) {
    const auto* n = todo.back();
    todo.pop_back();
    if (n == nullptr) continue;
    if (n->is_scalar()) {
      (void)sorn::persona::yaml::resolve_scalar(*n);
      (void)sorn::persona::yaml::describe(*n);
    }
    for (const auto& c : n->items) todo.push_back(c.get());
    for (const auto& [k, v] : n->entries) {
      todo.push_back(k.get());
      todo.push_back(v.get());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = sorn::persona::yaml::parse_document(text);
  if (doc && *doc) walk(*doc);
  auto fm = sorn::persona::detail::read_frontmatter(text);
  (void)fm;
  return 0;
}
