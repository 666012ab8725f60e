/*
 * Builds unsigned kind-30617 repository announcements in two ways. build_repo_announcement checks
 * every argument against fixed limits before building anything, then emits a d tag and only the
 * optional tags that were given. build_repo_announcement_with_tags takes a prepared tag list and
 * content, checks only the repo id, and puts a single d tag in front.
 */
#include "sdk/builders/git_repo.h"

#include <algorithm>

#include "sdk/builders/common.h"
#include "sdk/builders/git_common.h"
#include "util/quote.h"

namespace sorn::sdk {

namespace {

// Measures with size(), so every limit counts bytes.
SdkError too_long(std::string_view what, std::size_t max, std::size_t got) {
  return SdkError::invalid_input(std::string(what) + " exceeds " + std::to_string(max) + " characters (got " +
                                 std::to_string(got) + ")");
}

// The name comes first, then the values in order; the result of tag() is returned as is, error
// included.
SdkResult<Tag> list_tag(std::string_view name, const std::vector<std::string>& values) {
  std::vector<std::string> parts{std::string(name)};
  parts.insert(parts.end(), values.begin(), values.end());
  return tag(std::move(parts));
}

}  // namespace

SdkResult<UnsignedEvent> build_repo_announcement(std::string_view repo_id,
                                                 const std::optional<std::string>& name,
                                                 const std::optional<std::string>& description,
                                                 const std::vector<std::string>& clone_urls,
                                                 const std::optional<std::string>& web_url,
                                                 const std::vector<std::string>& relays) {
  SORN_SDK_CHECK(check_repo_id(repo_id));
  // Limits are 128 bytes for the name, 1024 for the description, 512 for each clone URL and the
  // web URL, and 256 for each relay. An empty name or description is allowed and still gives a
  // tag.
  if (name && name->size() > 128) return unexpected(too_long("name", 128, name->size()));
  if (description && description->size() > 1024) {
    return unexpected(too_long("description", 1024, description->size()));
  }
  // The count is checked before any element, so six URLs fail on count even if some are empty.
  if (clone_urls.size() > 5) {
    return unexpected(SdkError::invalid_input("too many clone_urls (max 5, got " +
                                              std::to_string(clone_urls.size()) + ")"));
  }
  for (const auto& url : clone_urls) {
    if (url.empty()) return unexpected(SdkError::invalid_input("clone_url must not be empty"));
    if (url.size() > 512) return unexpected(too_long("clone_url", 512, url.size()));
  }
  if (web_url) {
    if (!web_url->starts_with("http://") && !web_url->starts_with("https://")) {
      return unexpected(SdkError::invalid_input("web_url must start with http:// or https:// (got " +
                                                debug_quote(*web_url) + ")"));
    }
    if (web_url->size() > 512) return unexpected(too_long("web_url", 512, web_url->size()));
  }
  if (relays.size() > 10) {
    return unexpected(
        SdkError::invalid_input("too many relays (max 10, got " + std::to_string(relays.size()) + ")"));
  }
  for (const auto& relay : relays) {
    if (!relay.starts_with("ws://") && !relay.starts_with("wss://")) {
      return unexpected(
          SdkError::invalid_input("relay must start with ws:// or wss:// (got " + debug_quote(relay) + ")"));
    }
    if (relay.size() > 256) return unexpected(too_long("relay", 256, relay.size()));
  }

  UnsignedEvent ev;
  ev.kind = 30617;
  ev.tags.push_back(make_tag({"d", repo_id}));
  if (name) ev.tags.push_back(make_tag({"name", *name}));
  if (description) ev.tags.push_back(make_tag({"description", *description}));
  // An empty list adds no tag at all; a list of five gives one tag of six elements.
  if (!clone_urls.empty()) ev.tags.push_back(SORN_TRY(list_tag("clone", clone_urls)));
  if (web_url) ev.tags.push_back(make_tag({"web", *web_url}));
  if (!relays.empty()) ev.tags.push_back(SORN_TRY(list_tag("relays", relays)));
  return ev;
}

SdkResult<UnsignedEvent> build_repo_announcement_with_tags(std::string_view repo_id, std::string content,
                                                           Tags tags) {
  SORN_SDK_CHECK(check_repo_id(repo_id));
  // The empty check leaves empty tags in place, and one-element d tags are removed too.
  std::erase_if(tags, [](const Tag& t) { return !t.empty() && t[0] == "d"; });
  // Inserted after the erase, so exactly one d tag remains, at index 0.
  tags.insert(tags.begin(), make_tag({"d", repo_id}));
  UnsignedEvent ev;
  ev.kind = 30617;
  ev.tags = std::move(tags);
  ev.content = std::move(content);
  return ev;
}

}  // namespace sorn::sdk
