// `feed get`: one filter naming the user, the relay's entries newest first.
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "cli/commands/common.h"
#include "cli/commands/feed/internal.h"
#include "cli/commands/query_reply.h"
#include "client/sorn_client.h"
#include "util/quote.h"
#include "util/text.h"
#include "util/unicode.h"

namespace sorn::cli::commands::feed {

namespace {

// In the order the error message lists them; compared exactly.
constexpr std::array<std::string_view, 4> kFeedTypes = {"mentions", "needs_action", "activity",
                                                        "agent_activity"};

std::string type_list() {
  std::string s;
  for (const auto t : kFeedTypes) {
    if (!s.empty()) s += ", ";
    s += t;
  }
  return s;
}

}  // namespace

CliResult<std::vector<std::string>> parse_feed_types(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view piece : text::split(text, ',')) {
    piece = unicode::trim(piece);
    if (std::find(kFeedTypes.begin(), kFeedTypes.end(), piece) == kFeedTypes.end()) {
      return unexpected(CliError::usage("invalid feed type " + debug_quote(piece) +
                                        " \xE2\x80\x94 must be one of: " + type_list()));
    }
    out.emplace_back(piece);
  }
  return out;
}

CliResult<json::Value> feed_filter(std::string_view pubkey_hex, const GetArgs& a) {
  json::Value f = json::Value::object();
  f.set("#p", json::Array{json::Value(pubkey_hex)});
  f.set("limit", a.limit ? std::min(*a.limit, kMaxLimit) : kDefaultLimit);
  if (a.since) f.set("since", static_cast<unsigned long long>(*a.since));
  if (a.types) {
    json::Array types;
    for (auto& t : SORN_TRY(parse_feed_types(*a.types))) types.emplace_back(std::move(t));
    f.set("feed_types", json::Value(std::move(types)));
  }
  return f;
}

CliResult<void> cmd_get_feed(const client::SornClient& client, const GetArgs& a, OutputFormat format) {
  json::Value filter = SORN_TRY(feed_filter(client.public_key_hex(), a));
  // The feed is the relay's to compute: every entry it sends is printed, whatever its tags.
  return print_event_list(SORN_TRY(client.query_multi({std::move(filter)})), EventOrder::NewestFirst, format);
}

}  // namespace sorn::cli::commands::feed
