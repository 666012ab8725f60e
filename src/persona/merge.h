// Pack defaults under a persona's own settings: a shallow merge on the JSON object forms, where the
// persona's value of a key wins whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/json.h"

namespace sorn::persona {

// A setting's value held once and shared by every copy, so that what many personas take from the pack's
// defaults is not copied for each of them. Reads like an optional.
template <class T>
class Shared {
 public:
  Shared() = default;
  Shared(std::nullopt_t) {}
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, Shared>)
  Shared(U&& v) : p_(std::make_shared<const T>(std::forward<U>(v))) {}
  Shared(std::optional<T> v) : p_(v ? std::make_shared<const T>(std::move(*v)) : nullptr) {}
  bool has_value() const noexcept { return p_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  const T& operator*() const { return *p_; }
  const T* operator->() const { return p_.get(); }
  // The value, or an empty one when there is none.
  const T& value_or_empty() const {
    static const T empty{};
    return p_ ? *p_ : empty;
  }
  template <class U>
  friend bool operator==(const Shared& a, const U& b) {
    return a.has_value() && *a == b;
  }

 private:
  std::shared_ptr<const T> p_;
};

struct TriggerSettings {
  bool mentions = true;
  std::vector<std::string> keywords;
  bool all_messages = false;
};

struct MergedBehavior {
  Shared<std::string> model;
  std::optional<double> temperature;
  std::optional<std::uint64_t> max_context_tokens;
  Shared<std::vector<std::string>> subscribe;
  Shared<TriggerSettings> triggers;
  bool thread_replies = true;
  bool broadcast_replies = false;
};

struct HooksData {
  std::optional<std::string> on_start;
  std::optional<std::string> on_stop;
  std::optional<std::string> on_message;
};

json::Value merge_behavioral_config(const json::Value& persona, const json::Value& defaults);

// The effective settings: the persona's own over the defaults', read from their merge.
MergedBehavior resolve_persona_config(const json::Value& persona, const json::Value* defaults);

// A pack's defaults read once for all its personas. Resolving a persona against them gives the same
// settings as resolve_persona_config, without copying the defaults object for each persona, and every
// setting a persona takes from them is the one shared value.
class PackDefaults {
 public:
  explicit PackDefaults(const json::Value* defaults);
  MergedBehavior resolve(const json::Value& persona) const;

 private:
  const json::Value* object_ = nullptr;  // the defaults when they are an object
  MergedBehavior values_;                // each setting as the defaults alone give it
};

}  // namespace sorn::persona
