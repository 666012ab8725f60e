#include "client/replies.h"

#include "util/hex.h"
#include "util/utf8.h"

namespace sorn::client {

std::string lossy_utf8(std::string_view bytes) { return utf8::to_lossy(bytes); }

std::string bounded_relay_text(std::string_view text) {
  const std::string_view head = utf8::truncate_chars(text, kMaxRelayMessageChars);
  std::string out = utf8::to_lossy(head);
  if (head.size() < text.size()) out += "\xE2\x80\xA6";
  return out;
}

std::optional<std::string> relay_message_of(json::View reply) {
  if (!reply.is_object()) return std::nullopt;
  if (const json::View err = reply.find("error")) {
    if (err.is_string()) return std::string(err.as_string());
    return std::nullopt;
  }
  if (const json::View msg = reply.find("message"); msg.is_string()) return std::string(msg.as_string());
  return std::nullopt;
}

std::optional<std::string> extract_relay_message_field(std::string_view reply) {
  // A refusal's body can be as large as any reply: read once into a tape, never into a json::Value tree.
  auto parsed = json::Doc::parse(std::string(reply));
  if (!parsed) return std::nullopt;
  return relay_message_of(parsed->root());
}

Result<void> advance_query_cursor(json::Value& filter, json::View last) {
  const json::View created = last.is_object() ? last.find("created_at") : json::View();
  if (!created.is_integer() || !created.fits_u64()) {
    return unexpected(ClientError::other("query event missing created_at"));
  }
  const json::View id = last.find("id");
  if (!id.is_string() || !hex::is_hex(id.as_string(), 64)) {
    return unexpected(ClientError::other("query event missing valid id"));
  }
  if (!filter.is_object()) filter = json::Value::object();
  auto& obj = filter.as_object();
  std::erase_if(obj, [](const json::Member& m) { return m.first == "until" || m.first == "before_id"; });
  filter.set("until", created.to_value());
  filter.set("before_id", id.to_value());
  return {};
}

}  // namespace sorn::client
