// What one query filter asks of an event's id, author, kind and tag values: the fields a relay's answer
// can be held to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.h"

namespace sorn::client {

struct FilterCondition {
  std::optional<std::vector<std::string>> ids, authors;
  std::optional<std::vector<std::uint64_t>> kinds;
  std::vector<std::pair<std::string, std::vector<std::string>>> tags;  // "#x": x and the values asked for

  bool constrains() const { return ids || authors || kinds || !tags.empty(); }
};

// The condition of a filter object (members that are no list are not conditions); none for a filter that
// is no object.
std::optional<FilterCondition> filter_condition(const json::Value& filter);

}  // namespace sorn::client
