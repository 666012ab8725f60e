#include "client/paging.h"

#include <algorithm>

namespace sorn::client {

void set_page_cursor(json::Value& filter, const PageCursor& cursor) {
  if (!filter.is_object()) filter = json::Value::object();
  std::erase_if(filter.as_object(),
                [](const json::Member& m) { return m.first == "until" || m.first == "before_id"; });
  filter.set("until", json::Value(static_cast<unsigned long long>(cursor.until)));
  filter.set("before_id", json::Value(cursor.before_id));
}

}  // namespace sorn::client
