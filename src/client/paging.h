// The one loop of paged reads. A relay pages by the cursor ("until", "before_id") of the last event of a
// full page, but nothing makes it honour the cursor: one that ignores it, orders the events of one second
// its own way, or keeps making up fresh events would keep a naive loop asking for ever. So the loop follows
// a full page only when it brought an event not seen before, and at most max_pages pages; when it stops for
// either reason, it says the result may be incomplete. What it remembers of each page is one hash per id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "util/expected.h"
#include "util/json.h"

namespace sorn::client {

// Full pages a paged read follows with older ones.
inline constexpr std::uint32_t kPagesMax = 20;

// Where the page after a full one starts: the created_at and id of its last event, as received.
struct PageCursor {
  std::uint64_t until = 0;
  std::string before_id;
};

// What the loop needs of a page once its reader has read it (and kept what it wants of it).
struct PageFacts {
  bool full = false;               // older events may follow
  std::optional<PageCursor> next;  // none when the last event gives no cursor
};

// The ids of the events read so far.
class SeenIds {
 public:
  void add(std::string_view id) {
    if (seen_.insert(std::hash<std::string_view>{}(id)).second) fresh_ = true;
  }
  // Whether an id not seen before was added since the last call.
  bool take_fresh() { return std::exchange(fresh_, false); }

 private:
  // Hashes, not ids: a collision can only end the read early, with its note, never lengthen it.
  std::unordered_set<std::size_t> seen_;
  bool fresh_ = false;
};

// Sets the filter's "until" and "before_id" to the cursor, replacing earlier values.
void set_page_cursor(json::Value& filter, const PageCursor& cursor);

enum class PagesEnd { Complete, Incomplete };

// Reads the pages of one filter: query(filter) gives a page's reply text or an error; read(reply, seen)
// reads it, keeps what its caller needs, adds the id of each event to `seen` and gives the page's facts
// or an error. The filter's cursor moves after each full page. Ends Complete at a page that is not full;
// Incomplete after a full page that brought no unseen id or gave no cursor, or after max_pages pages (no
// cap when none: the caller bounds the read itself).
template <class Query, class Read>
auto read_pages(json::Value filter, std::optional<std::uint32_t> max_pages, Query&& query, Read&& read)
    -> Expected<PagesEnd, typename std::invoke_result_t<Query&, const json::Value&>::error_type> {
  SeenIds seen;
  for (std::uint32_t pages = 1;; ++pages) {
    auto reply = query(std::as_const(filter));
    if (!reply) return unexpected(std::move(reply).error());
    auto facts = read(std::move(*reply), seen);
    if (!facts) return unexpected(std::move(facts).error());
    if (!facts->full) return PagesEnd::Complete;
    if (!seen.take_fresh() || !facts->next || (max_pages && pages >= *max_pages)) return PagesEnd::Incomplete;
    set_page_cursor(filter, *facts->next);
  }
}

}  // namespace sorn::client
