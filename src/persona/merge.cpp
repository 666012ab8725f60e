#include "persona/merge.h"

#include <algorithm>

namespace sorn::persona {

json::Value merge_behavioral_config(const json::Value& persona, const json::Value& defaults) {
  if (!persona.is_object()) return defaults;
  if (!defaults.is_object()) return persona;
  json::Object out;
  for (const auto& [key, dval] : defaults.as_object()) {
    const json::Value* own = persona.find(key);
    out.emplace_back(key, own != nullptr && !own->is_null() ? *own : dval);
  }
  for (const auto& [key, pval] : persona.as_object()) {
    if (defaults.find(key) != nullptr || pval.is_null()) continue;
    out.emplace_back(key, pval);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const json::Member& a, const json::Member& b) { return a.first < b.first; });
  // A key repeated in an input object appears once, with the value find() gives it.
  out.erase(std::unique(out.begin(), out.end(),
                        [](const json::Member& a, const json::Member& b) { return a.first == b.first; }),
            out.end());
  return json::Value(std::move(out));
}

namespace {

std::vector<std::string> strings_of(const json::Value& arr) {
  std::vector<std::string> out;
  for (const auto& e : arr.as_array()) {
    if (e.is_string()) out.push_back(e.as_string());
  }
  return out;
}

}  // namespace

MergedBehavior resolve_persona_config(const json::Value& persona, const json::Value* defaults) {
  const json::Value empty = json::Value::object();
  const json::Value merged = merge_behavioral_config(persona, defaults != nullptr ? *defaults : empty);
  MergedBehavior m;
  if (const auto* v = merged.find("model"); v != nullptr && v->is_string()) m.model = v->as_string();
  if (const auto* v = merged.find("temperature"); v != nullptr && v->is_number())
    m.temperature = v->as_double();
  if (const auto* v = merged.find("max_context_tokens"); v != nullptr && v->fits_u64()) {
    m.max_context_tokens = v->as_uint();
  }
  if (const auto* v = merged.find("subscribe"); v != nullptr && v->is_array()) m.subscribe = strings_of(*v);
  if (const auto* v = merged.find("triggers"); v != nullptr && v->is_object()) {
    TriggerSettings t;
    if (const auto* x = v->find("mentions"); x != nullptr && x->is_bool()) t.mentions = x->as_bool();
    if (const auto* x = v->find("keywords"); x != nullptr && x->is_array()) t.keywords = strings_of(*x);
    if (const auto* x = v->find("all_messages"); x != nullptr && x->is_bool()) t.all_messages = x->as_bool();
    m.triggers = std::move(t);
  }
  if (const auto* v = merged.find("thread_replies"); v != nullptr && v->is_bool())
    m.thread_replies = v->as_bool();
  if (const auto* v = merged.find("broadcast_replies"); v != nullptr && v->is_bool())
    m.broadcast_replies = v->as_bool();
  return m;
}

}  // namespace sorn::persona
