// Pack defaults under a persona's own settings: a shallow merge on the JSON object forms, where the
// persona's value of a key wins whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace sorn::persona {

struct TriggerSettings {
  bool mentions = true;
  std::vector<std::string> keywords;
  bool all_messages = false;
};

struct MergedBehavior {
  std::optional<std::string> model;
  std::optional<double> temperature;
  std::optional<std::uint64_t> max_context_tokens;
  std::optional<std::vector<std::string>> subscribe;
  std::optional<TriggerSettings> triggers;
  bool thread_replies = true;
  bool broadcast_replies = false;
};

struct HooksData {
  std::optional<std::string> on_start;
  std::optional<std::string> on_stop;
  std::optional<std::string> on_message;
};

json::Value merge_behavioral_config(const json::Value& persona, const json::Value& defaults);

MergedBehavior resolve_persona_config(const json::Value& persona, const json::Value* defaults);

}  // namespace sorn::persona
