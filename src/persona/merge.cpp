/*
 * Merges a persona's JSON settings over pack defaults and reads seven settings from the result
 * into a MergedBehavior. resolve_persona_config merges the two objects and reads the merge.
 * PackDefaults reads its defaults once into values_; then, for each persona, it reads each key
 * from the persona or copies that setting from values_, so inherited Shared settings point at one
 * value. Both paths let a persona key win when it is present and not null.
 */
#include "persona/merge.h"

#include <algorithm>

namespace sorn::persona {

// With two objects, a defaults key takes the persona's value unless that is missing or null, and
// other persona keys are added unless null. For example, {"a":null,"b":1} over {"a":2,"c":null}
// gives {"a":2,"b":1,"c":null}: a null default survives, but a null persona value never does.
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
  // The stable sort puts keys in order and keeps equal keys next to each other in insertion order,
  // which the unique call below relies on.
  std::stable_sort(out.begin(), out.end(),
                   [](const json::Member& a, const json::Member& b) { return a.first < b.first; });
  // A key repeated in an input object appears once, with the value find() gives it.
  out.erase(std::unique(out.begin(), out.end(),
                        [](const json::Member& a, const json::Member& b) { return a.first == b.first; }),
            out.end());
  return json::Value(std::move(out));
}

namespace {

// Elements that are not strings are dropped, not refused: ["a",1,"b"] gives a and b. Callers check
// is_array first.
std::vector<std::string> strings_of(const json::Value& arr) {
  std::vector<std::string> out;
  for (const auto& e : arr.as_array()) {
    if (e.is_string()) out.push_back(e.as_string());
  }
  return out;
}

// The seven settings, each read from its key on its own; a missing key or a value of another type gives
// the setting's fallback.
enum class Setting {
  Model,
  Temperature,
  MaxContextTokens,
  Subscribe,
  Triggers,
  ThreadReplies,
  BroadcastReplies
};
constexpr std::pair<Setting, const char*> kSettings[] = {
    {Setting::Model, "model"},
    {Setting::Temperature, "temperature"},
    {Setting::MaxContextTokens, "max_context_tokens"},
    {Setting::Subscribe, "subscribe"},
    {Setting::Triggers, "triggers"},
    {Setting::ThreadReplies, "thread_replies"},
    {Setting::BroadcastReplies, "broadcast_replies"},
};

// A missing key or a value of the wrong type leaves m's field as it was, which for a fresh m is
// the fallback. Any triggers object gives a TriggerSettings; sub-keys of the wrong type keep
// mentions true, no keywords and all_messages false.
void read_setting(Setting s, const json::Value* v, MergedBehavior& m) {
  if (v == nullptr) return;
  switch (s) {
    case Setting::Model:
      if (v->is_string()) m.model = v->as_string();
      break;
    case Setting::Temperature:
      if (v->is_number()) m.temperature = v->as_double();
      break;
    case Setting::MaxContextTokens:
      if (v->fits_u64()) m.max_context_tokens = v->as_uint();
      break;
    case Setting::Subscribe:
      if (v->is_array()) m.subscribe = strings_of(*v);
      break;
    case Setting::Triggers:
      if (v->is_object()) {
        TriggerSettings t;
        if (const auto* x = v->find("mentions"); x != nullptr && x->is_bool()) t.mentions = x->as_bool();
        if (const auto* x = v->find("keywords"); x != nullptr && x->is_array()) t.keywords = strings_of(*x);
        if (const auto* x = v->find("all_messages"); x != nullptr && x->is_bool())
          t.all_messages = x->as_bool();
        m.triggers = std::move(t);
      }
      break;
    case Setting::ThreadReplies:
      if (v->is_bool()) m.thread_replies = v->as_bool();
      break;
    case Setting::BroadcastReplies:
      if (v->is_bool()) m.broadcast_replies = v->as_bool();
      break;
  }
}

// Copies one setting from `from` into `to` (a shared value stays shared).
void take_setting(Setting s, const MergedBehavior& from, MergedBehavior& to) {
  switch (s) {
    case Setting::Model:
      to.model = from.model;
      break;
    case Setting::Temperature:
      to.temperature = from.temperature;
      break;
    case Setting::MaxContextTokens:
      to.max_context_tokens = from.max_context_tokens;
      break;
    case Setting::Subscribe:
      to.subscribe = from.subscribe;
      break;
    case Setting::Triggers:
      to.triggers = from.triggers;
      break;
    case Setting::ThreadReplies:
      to.thread_replies = from.thread_replies;
      break;
    case Setting::BroadcastReplies:
      to.broadcast_replies = from.broadcast_replies;
      break;
  }
}

// A non-object gives every fallback: nothing set, thread_replies true and broadcast_replies false.
MergedBehavior read_settings(const json::Value& merged) {
  MergedBehavior m;
  if (!merged.is_object()) return m;
  for (const auto& [s, key] : kSettings) read_setting(s, merged.find(key), m);
  return m;
}

}  // namespace

MergedBehavior resolve_persona_config(const json::Value& persona, const json::Value* defaults) {
  // A null defaults pointer becomes an empty object, so the merge keeps only the persona's
  // non-null keys, or gives the empty object when the persona is not an object.
  const json::Value empty = json::Value::object();
  return read_settings(merge_behavioral_config(persona, defaults != nullptr ? *defaults : empty));
}

// object_ keeps the caller's pointer, so that value must outlive this object. When the defaults
// are missing or not an object, values_ keeps every fallback.
PackDefaults::PackDefaults(const json::Value* defaults) {
  if (defaults == nullptr || !defaults->is_object()) return;
  object_ = defaults;
  values_ = read_settings(*defaults);
}

MergedBehavior PackDefaults::resolve(const json::Value& persona) const {
  // The merge, one key at a time: the persona's value unless it is missing or null, then the defaults'
  // (read once, in values_) when they hold the key at all.
  if (!persona.is_object()) return values_;
  MergedBehavior m;
  for (const auto& [s, key] : kSettings) {
    const json::Value* own = persona.find(key);
    // A non-null persona value of the wrong type still shuts out the default: {"model":5} over
    // {"model":"d"} gives no model, just as the merge keeps 5.
    if (own != nullptr && !own->is_null()) {
      read_setting(s, own, m);
    } else if (object_ != nullptr && object_->find(key) != nullptr) {
      take_setting(s, values_, m);
    }
  }
  return m;
}

}  // namespace sorn::persona
