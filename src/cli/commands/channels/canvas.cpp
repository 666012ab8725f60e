// `canvas get` and `canvas set`: a channel's free-form document, kept on the relay as kind 40100 events.
// The text is opaque: sent and printed byte for byte.
#include <algorithm>
#include <string>

#include "cli/commands/channels/internal.h"
#include "cli/commands/checked.h"
#include "cli/commands/replies.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "sdk/builders/channel.h"
#include "util/utf8.h"

namespace sorn::cli::commands::channels {

CliResult<void> cmd_get_canvas(const client::SornClient& client, const CanvasGetArgs& a) {
  if (auto ok = validate_uuid(a.channel); !ok) return unexpected(ok.error());
  // The relay stores the id hyphenated in lower case; any other accepted form would find nothing.
  const std::string channel = SORN_TRY(canonical_uuid(a.channel));
  json::Value filter = json::Value::object();
  filter.set("kinds", json::Array{json::Value(40100)});
  filter.set("#h", json::Array{json::Value(channel)});
  // The channel's newest canvas among the relay's events that are kind 40100 of this channel, each
  // id the hash of its fields. A reply that cannot be read is its error, never "no canvas": a caller that
  // read "null" would set a canvas over the team's.
  const auto canvas = SORN_TRY(query_newest(client, std::move(filter), Signature::Unchecked));
  // A canvas is text: an unpaired surrogate in it is printed as U+FFFD, as any JavaScript client shows it.
  print_line(canvas ? utf8::text_of(canvas->content) : "null");
  return {};
}

CliResult<void> cmd_set_canvas(const client::SornClient& client, const CanvasSetArgs& a) {
  // Read with a bound: an endless or huge input ends at once with its size instead of filling memory.
  const BoundedInput input = SORN_TRY(read_or_stdin_bounded(a.content, kMaxCanvasBytes));
  if (input.over) {
    return unexpected(CliError::usage("content exceeds maximum size (" + std::to_string(input.size) + " > " +
                                      std::to_string(kMaxCanvasBytes) + " bytes)"));
  }
  const std::string& content = input.text;
  const Uuid id = SORN_TRY(parse_uuid(a.channel));
  auto ev = sdk::build_set_canvas(id, content);
  if (!ev) return unexpected(sdk_err("build_set_canvas", ev.error()));
  const auto reply = SORN_TRY(sign_and_submit(client, *ev));
  print_line(normalize_write_response(reply.read));
  return {};
}

}  // namespace sorn::cli::commands::channels
