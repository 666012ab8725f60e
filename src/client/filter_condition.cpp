/*
 * Reads a JSON filter object into a FilterCondition; keys other than ids, authors, kinds and "#x",
 * and members that are not arrays, are skipped.
 */
#include "client/filter_condition.h"

namespace sorn::client {

namespace {

// Drops non-string members, so a list of only numbers still yields an engaged but empty list,
// which counts as a condition.
std::vector<std::string> strings_of(const json::Value& v) {
  std::vector<std::string> out;
  for (const auto& s : v.as_array()) {
    if (s.is_string()) out.push_back(s.as_string());
  }
  return out;
}

}  // namespace

std::optional<FilterCondition> filter_condition(const json::Value& filter) {
  if (!filter.is_object()) return std::nullopt;
  FilterCondition c;
  for (const auto& [key, value] : filter.as_object()) {
    if (!value.is_array()) continue;
    if (key == "ids") {
      c.ids = strings_of(value);
    } else if (key == "authors") {
      c.authors = strings_of(value);
    } else if (key == "kinds") {
      std::vector<std::uint64_t> kinds;
      for (const auto& k : value.as_array()) {
        if (k.is_integer() && k.fits_u64()) kinds.push_back(k.as_uint());
      }
      c.kinds = std::move(kinds);
    } else if (key.size() >= 2 && key[0] == '#') {
      c.tags.emplace_back(key.substr(1), strings_of(value));
    }
  }
  return c;
}

}  // namespace sorn::client
