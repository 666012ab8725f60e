/*
 * Reads relay replies for the client: query bodies parsed under the reply or the events reading,
 * body bytes made into text an error can show, a cut-off UTF-8 tail trimmed, and the paging cursor
 * taken from a full page's last element. The functions share no state, and each parse passes
 * valid_utf8 as true for the text it is given.
 */
#include "client/replies.h"

#include "util/hex.h"
#include "util/utf8.h"

namespace sorn::client {

Expected<json::Doc, json::ParseError> read_query_reply(std::string reply) {
  return json::Doc::parse(std::move(reply), /*valid_utf8=*/true, json::Reading::Reply);
}

Expected<json::Doc, json::ParseError> read_query_events(std::string reply) {
  return json::Doc::parse(std::move(reply), /*valid_utf8=*/true, json::Reading::Events);
}

Expected<json::Type, json::ParseError> check_query_reply(const std::string& reply) {
  return json::Doc::check(reply, /*valid_utf8=*/true, json::Reading::Reply);
}

std::string lossy_utf8(std::string_view bytes) { return utf8::to_lossy(bytes); }

std::string bounded_relay_text(std::string_view text) {
  const std::string_view head = utf8::truncate_chars(text, kMaxRelayMessageChars);
  std::string out = utf8::to_lossy(head);
  // head is shorter in bytes only when truncate_chars cut something off, so the marker is added
  // just then.
  if (head.size() < text.size()) out += "\xE2\x80\xA6";
  return out;
}

std::string_view whole_chars(std::string_view bytes) {
  // The last lead byte among the last four: its sequence must end within the bytes.
  for (std::size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
    const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    // Continuation bytes were skipped, so c below 0xC0 here is a one-byte character; a lead 0xE2
    // met at back 2 needs 3 bytes, more than the 2 left, and the cut drops both.
    const std::size_t need = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return need > back ? bytes.substr(0, bytes.size() - back) : bytes;
  }
  return bytes;
}

std::optional<PageCursor> query_page_cursor(json::View last) {
  // created_at by its value, as JSON.parse reads it (1.7e9 is 1700000000).
  const auto created = last.is_object() ? json::integer_value(last.find("created_at")) : std::nullopt;
  // A negative created_at cannot become the unsigned until, so it gives no cursor, as does a
  // missing or fractional one.
  if (!created || *created < 0) return std::nullopt;
  const json::View id = last.find("id");
  if (!id.is_string() || !hex::is_hex(id.as_string(), 64)) return std::nullopt;
  return PageCursor{static_cast<std::uint64_t>(*created), std::string(id.as_string())};
}

}  // namespace sorn::client
