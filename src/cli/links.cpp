#include "cli/links.h"

#include <string>

#include "nostr/uuid.h"
#include "util/hex.h"
#include "util/text.h"
#include "util/unicode.h"
#include "util/url.h"

namespace sorn::cli {

std::string issue_link(std::string_view event_id, std::string_view owner, std::string_view d) {
  return "sorn://issue?id=" + std::string(event_id) + "&owner=" + std::string(owner) + "&d=" + std::string(d);
}

std::string pull_request_link(std::string_view event_id, std::string_view owner, std::string_view d) {
  return "sorn://pr?id=" + std::string(event_id) + "&owner=" + std::string(owner) + "&d=" + std::string(d);
}

std::string repo_link(std::string_view owner, std::string_view d) {
  return "sorn://repo?owner=" + std::string(owner) + "&d=" + std::string(d);
}

std::string project_link(std::string_view owner, std::string_view d) {
  return "sorn://project?owner=" + std::string(owner) + "&d=" + std::string(d);
}

bool is_linkable_dtag(std::string_view d) {
  // Accepts 1 to 64 ASCII letters, digits, '.', '-' or '_', not starting with '.' and without
  // '..': 'a.' passes, while '.x' and 'a..b' do not. Non-ASCII bytes fail the character test.
  if (d.empty() || d.size() > 64 || d.front() == '.' || d.find("..") != std::string_view::npos) return false;
  for (char c : d) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

CliResult<std::string> canonical_event_id(std::string_view value, std::string_view param) {
  if (!hex::is_hex(value, 64)) {
    return unexpected(
        CliError::usage("Sorn message link contains an invalid " + std::string(param) + " event ID"));
  }
  return text::ascii_lower(value);
}

CliResult<MessageLink> parse_message_link(std::string_view text) {
  auto usage = [](std::string m) { return unexpected(CliError::usage(std::move(m))); };
  // Trimming first lets a link pasted with surrounding spaces or newlines parse.
  const auto u = url::parse(unicode::trim(text));
  if (!u) return usage("invalid Sorn message link");
  const std::string path = u->pathname();
  // The host is compared as written, so 'Message' fails. The path may be empty or '/'. An opaque
  // path such as 'sorn:message', credentials and any fragment, even an empty one, are refused.
  if (u->scheme != "sorn" || !u->host || *u->host != "message" || u->opaque_path ||
      (path != "" && path != "/") || !u->username.empty() || !u->password.empty() ||
      u->fragment.has_value()) {
    return usage("expected a sorn://message link without credentials or a fragment");
  }
  std::optional<std::string> channel;
  std::optional<std::string> id;
  std::optional<std::string> thread;
  // Names are decoded by form parsing, so '%69d' counts as id. An unknown name fails at once,
  // before any missing parameter is reported.
  for (auto& [name, value] : url::parse_form_urlencoded(u->query.value_or(""))) {
    std::optional<std::string>* slot = nullptr;
    if (name == "channel") {
      slot = &channel;
    } else if (name == "id") {
      slot = &id;
    } else if (name == "thread") {
      slot = &thread;
    } else {
      return usage("Sorn message link contains an unsupported query parameter");
    }
    if (slot->has_value()) return usage("Sorn message link contains more than one " + name + " parameter");
    *slot = std::move(value);
  }
  // Empty values count as missing. thread is optional, but a thread that is present and empty is
  // refused.
  if (!channel || channel->empty()) return usage("Sorn message link is missing channel");
  if (!id || id->empty()) return usage("Sorn message link is missing id");
  if (thread && thread->empty()) return usage("Sorn message link contains an empty thread parameter");
  const auto uuid = Uuid::parse(*channel);
  if (!uuid) return usage("Sorn message link contains an invalid channel UUID");
  MessageLink out;
  // The channel is stored in the form Uuid produces, so braced, unhyphenated or upper-case input
  // all yield the same string.
  out.channel = uuid->str();
  auto canonical_id = canonical_event_id(*id, "id");
  if (!canonical_id) return unexpected(std::move(canonical_id).error());
  out.id = std::move(*canonical_id);
  if (thread) {
    auto canonical_thread = canonical_event_id(*thread, "thread");
    if (!canonical_thread) return unexpected(std::move(canonical_thread).error());
    out.thread = std::move(*canonical_thread);
  }
  return out;
}

}  // namespace sorn::cli
