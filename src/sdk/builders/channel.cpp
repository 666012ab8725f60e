/*
 * Builds the unsigned events that create, change and manage channels. Every event puts the
 * channel's "h" tag first, and each kind fixes the tags after it; the file-local helpers share the
 * name canonicalisation, the member key check and the one-key 9002 update. Input errors come back
 * as SdkError values before any event is built.
 */
#include "sdk/builders/channel.h"

#include "sdk/builders/common.h"
#include "util/text.h"

namespace sorn::sdk {

namespace {

std::string_view visibility_word(ChannelVisibility v) {
  return v == ChannelVisibility::Open ? "open" : "private";
}

// Values outside the four enumerators reach the final return and are written as "stream".
std::string_view channel_type_word(ChannelType t) {
  switch (t) {
    case ChannelType::Stream:
      return "stream";
    case ChannelType::Forum:
      return "forum";
    case ChannelType::Dm:
      return "dm";
    case ChannelType::Workflow:
      return "workflow";
  }
  return "stream";
}

// The returned view comes from canonical_channel_name, so the name it refers to must outlive the
// tag that is built from it.
SdkResult<std::string_view> required_name(std::string_view name) {
  // The canonical name is already free of surrounding white space, so "empty after trimming" is "empty".
  std::string_view canonical = canonical_channel_name(name);
  if (canonical.empty()) return unexpected(SdkError::invalid_tag("channel name is required"));
  return canonical;
}

SdkResult<UnsignedEvent> channel_only(std::uint16_t kind, const Uuid& channel) {
  return detail::event(kind, {make_tag({"h", channel.str()})});
}

// Kind 9002 with exactly one key/value tag after "h"; topic, purpose and archive state all go
// through here.
SdkResult<UnsignedEvent> channel_update(const Uuid& channel, std::string_view key, std::string_view value) {
  return detail::event(9002, {make_tag({"h", channel.str()}), make_tag({key, value})});
}

// Lower-cases the whole key after the hex length check, so mixed-case input gives one wire form.
SdkResult<std::string> member_key(std::string_view pubkey) {
  SORN_SDK_CHECK(check_hex_len(pubkey, 64, "target_pubkey"));
  return text::ascii_lower(pubkey);
}

}  // namespace

SdkResult<UnsignedEvent> build_create_channel(const Uuid& channel, std::string_view name,
                                              std::optional<ChannelVisibility> visibility,
                                              std::optional<ChannelType> channel_type,
                                              const std::optional<std::string>& description,
                                              std::optional<std::int32_t> ttl) {
  // An empty or blank name fails here, before any tag is built.
  std::string_view canonical = SORN_TRY(required_name(name));
  Tags tags{make_tag({"h", channel.str()}), make_tag({"name", canonical})};
  if (visibility) tags.push_back(make_tag({"visibility", visibility_word(*visibility)}));
  if (channel_type) tags.push_back(make_tag({"channel_type", channel_type_word(*channel_type)}));
  if (description) tags.push_back(make_tag({"about", *description}));
  // The ttl is written in decimal as given; a negative value is not rejected here and is written
  // with its sign.
  if (ttl) tags.push_back(make_tag({"ttl", std::to_string(*ttl)}));
  return detail::event(9007, std::move(tags));
}

SdkResult<UnsignedEvent> build_update_channel(const Uuid& channel, const std::optional<std::string>& name,
                                              const std::optional<std::string>& description,
                                              const std::optional<std::string>& visibility, TtlChange ttl) {
  // An update with nothing to change is refused, and so is a visibility text other than the two
  // exact lower-case words.
  if (!name && !description && !visibility && ttl.mode == TtlChange::Mode::Absent) {
    return unexpected(
        SdkError::invalid_tag("at least one of name, about, visibility, or ttl must be provided"));
  }
  if (visibility && *visibility != "open" && *visibility != "private") {
    return unexpected(SdkError::invalid_tag("visibility must be \"open\" or \"private\""));
  }
  Tags tags{make_tag({"h", channel.str()})};
  // A name that is present still goes through required_name, so an empty one is refused rather
  // than written.
  if (name) tags.push_back(make_tag({"name", SORN_TRY(required_name(*name))}));
  if (description) tags.push_back(make_tag({"about", *description}));
  if (visibility) tags.push_back(make_tag({"visibility", *visibility}));
  if (ttl.mode == TtlChange::Mode::Set) tags.push_back(make_tag({"ttl", std::to_string(ttl.seconds)}));
  // Clearing writes a "ttl" tag with an empty value, which is how it differs from Absent, where no
  // tag is written at all.
  if (ttl.mode == TtlChange::Mode::Clear) tags.push_back(make_tag({"ttl", ""}));
  return detail::event(9002, std::move(tags));
}

// Each of these kinds carries only the "h" tag.
SdkResult<UnsignedEvent> build_join(const Uuid& channel) { return channel_only(9021, channel); }
SdkResult<UnsignedEvent> build_leave(const Uuid& channel) { return channel_only(9022, channel); }
SdkResult<UnsignedEvent> build_delete_channel(const Uuid& channel) { return channel_only(9008, channel); }

SdkResult<UnsignedEvent> build_set_topic(const Uuid& channel, std::string_view topic) {
  return channel_update(channel, "topic", topic);
}
SdkResult<UnsignedEvent> build_set_purpose(const Uuid& channel, std::string_view purpose) {
  return channel_update(channel, "purpose", purpose);
}
// Archive state is the text "true" or "false" under the key "archived".
SdkResult<UnsignedEvent> build_archive(const Uuid& channel) {
  return channel_update(channel, "archived", "true");
}
SdkResult<UnsignedEvent> build_unarchive(const Uuid& channel) {
  return channel_update(channel, "archived", "false");
}

SdkResult<UnsignedEvent> build_add_member(const Uuid& channel, std::string_view pubkey,
                                          std::optional<MemberRole> role) {
  std::string key = SORN_TRY(member_key(pubkey));
  Tags tags{make_tag({"h", channel.str()}), Tag{"p", std::move(key)}};
  // The role tag is added only when a role is given; without one the event has just "h" and "p".
  if (role) tags.push_back(make_tag({"role", role->wire_name()}));
  return detail::event(9000, std::move(tags));
}

SdkResult<UnsignedEvent> build_remove_member(const Uuid& channel, std::string_view pubkey) {
  std::string key = SORN_TRY(member_key(pubkey));
  return detail::event(9001, {make_tag({"h", channel.str()}), Tag{"p", std::move(key)}});
}

SdkResult<UnsignedEvent> build_set_canvas(const Uuid& channel, std::string_view canvas) {
  // The canvas text becomes the event content; the only tag is "h".
  return detail::event(40100, {make_tag({"h", channel.str()})}, std::string(canvas));
}

SdkResult<UnsignedEvent> build_dm_add_member(const Uuid& conversation, std::string_view pubkey) {
  // Uses check_pubkey_hex, whose result is written as is, instead of the member_key check used for
  // channel members.
  std::string key = SORN_TRY(check_pubkey_hex(pubkey, "pubkey"));
  return detail::event(41011, {make_tag({"h", conversation.str()}), Tag{"p", std::move(key)}});
}

}  // namespace sorn::sdk
