// The write subcommands of `channels`: each checks its arguments, builds one event, has the client sign
// and submit it, and prints the relay's reply.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "cli/commands/channels/internal.h"
#include "cli/commands/checked.h"
#include "cli/commands/replies.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "sdk/builders/channel.h"
#include "util/text.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace sorn::cli::commands::channels {

namespace {

// Any value other than Open maps to Private, and in sdk_type any value other than Stream maps to
// Forum.
sdk::ChannelVisibility sdk_visibility(ChannelVisibility v) {
  return v == ChannelVisibility::Open ? sdk::ChannelVisibility::Open : sdk::ChannelVisibility::Private;
}
sdk::ChannelType sdk_type(ChannelType t) {
  return t == ChannelType::Stream ? sdk::ChannelType::Stream : sdk::ChannelType::Forum;
}

// An SDK builder failure becomes a CLI error tagged with the builder's name, so the message says
// which builder refused.
CliResult<sdk::UnsignedEvent> built(sdk::SdkResult<sdk::UnsignedEvent> r, std::string_view builder) {
  if (!r) return unexpected(sdk_err(builder, r.error()));
  return std::move(*r);
}

// This is the shared tail of most write subcommands: sign, submit, then print the normalized
// reply.
CliResult<void> submit_and_print(const client::SornClient& client, const sdk::UnsignedEvent& ev) {
  const auto reply = SORN_TRY(sign_and_submit(client, ev));
  print_line(normalize_write_response(reply.read));
  return {};
}

}  // namespace

CliResult<void> cmd_create_channel(const client::SornClient& client, const CreateArgs& a) {
  // Without --template the parser has required both.
  if (!a.channel_type || !a.visibility) {
    return unexpected(CliError::usage("the following required argument was not provided: " +
                                      std::string(!a.channel_type ? "channel_type" : "visibility")));
  }
  // The TTL is validated before an id is drawn, and it stays empty when --ttl is not given.
  std::optional<std::int32_t> ttl;
  if (a.ttl) ttl = SORN_TRY(validate_ttl_seconds(*a.ttl));
  // The channel id is generated here, on the client, and printed with the reply under
  // "channel_id".
  const Uuid id = Uuid::v4();
  auto ev = SORN_TRY(built(sdk::build_create_channel(id, a.name, sdk_visibility(*a.visibility),
                                                     sdk_type(*a.channel_type), a.description, ttl),
                           "build_create_channel"));
  const auto reply = SORN_TRY(sign_and_submit(client, ev));
  print_create_response(reply, "channel_id", id.str());
  return {};
}

CliResult<void> cmd_update_channel(const client::SornClient& client, const UpdateArgs& a) {
  // The TTL change has three cases: --ttl sets it, --no-ttl clears it, and neither leaves it
  // unchanged. --ttl is tested first, so it wins if both flags reach this point.
  sdk::TtlChange ttl = sdk::TtlChange::absent();
  if (a.ttl) {
    ttl = sdk::TtlChange::set(SORN_TRY(validate_ttl_seconds(*a.ttl)));
  } else if (a.no_ttl) {
    ttl = sdk::TtlChange::clear();
  }
  // An update with nothing to change is refused before the channel id is parsed, so this usage
  // error comes first.
  if (!a.name && !a.description && !a.visibility && ttl.mode == sdk::TtlChange::Mode::Absent) {
    return unexpected(CliError::usage(
        "at least one field required (--name, --description, --visibility, --ttl, --no-ttl)"));
  }
  const Uuid id = SORN_TRY(parse_uuid(a.channel));
  std::optional<std::string> visibility;
  if (a.visibility) visibility = to_string(*a.visibility);
  auto ev = SORN_TRY(
      built(sdk::build_update_channel(id, a.name, a.description, visibility, ttl), "build_update_channel"));
  return submit_and_print(client, ev);
}

CliResult<void> cmd_set_channel_topic(const client::SornClient& client, const TopicArgs& a) {
  const Uuid id = SORN_TRY(parse_uuid(a.channel));
  auto ev = SORN_TRY(built(sdk::build_set_topic(id, a.topic), "build_set_topic"));
  return submit_and_print(client, ev);
}

CliResult<void> cmd_set_channel_purpose(const client::SornClient& client, const PurposeArgs& a) {
  const Uuid id = SORN_TRY(parse_uuid(a.channel));
  auto ev = SORN_TRY(built(sdk::build_set_purpose(id, a.purpose), "build_set_purpose"));
  return submit_and_print(client, ev);
}

// This serves subcommands whose event needs only the channel id. build is the SDK builder to call,
// and builder is its name for error messages.
CliResult<void> cmd_channel_simple(const client::SornClient& client, std::string_view channel,
                                   sdk::SdkResult<sdk::UnsignedEvent> (*build)(const Uuid&),
                                   std::string_view builder) {
  const Uuid id = SORN_TRY(parse_uuid(channel));
  auto ev = SORN_TRY(built(build(id), builder));
  return submit_and_print(client, ev);
}

CliResult<void> cmd_add_channel_member(const client::SornClient& client, const AddMemberArgs& a) {
  // The pubkey is checked before the channel id, so a bad key is reported even when the id is also
  // bad.
  if (auto ok = validate_hex64(a.pubkey); !ok) return unexpected(ok.error());
  const Uuid id = SORN_TRY(parse_uuid(a.channel));
  std::optional<sdk::MemberRole> role;
  if (a.role) {
    // A role string that from_str rejects becomes a usage error listing the accepted roles.
    auto r = sdk::MemberRole::from_str(*a.role);
    if (!r)
      return unexpected(
          CliError::usage("--role must be owner/admin/member/guest/bot (got: " + *a.role + ")"));
    role = *r;
  }
  auto ev = SORN_TRY(built(sdk::build_add_member(id, a.pubkey, role), "build_add_member"));
  return submit_and_print(client, ev);
}

CliResult<void> cmd_remove_channel_member(const client::SornClient& client, const RemoveMemberArgs& a) {
  if (auto ok = validate_hex64(a.pubkey); !ok) return unexpected(ok.error());
  const Uuid id = SORN_TRY(parse_uuid(a.channel));
  auto ev = SORN_TRY(built(sdk::build_remove_member(id, a.pubkey), "build_remove_member"));
  return submit_and_print(client, ev);
}

CliResult<void> cmd_set_add_policy(const client::SornClient& client, const SetAddPolicyArgs& a,
                                   const char* (*getenv_fn)(const char*)) {
  // The policy must be one of the three known words before the deployment allow-list is consulted.
  if (a.policy != "anyone" && a.policy != "owner_only" && a.policy != "nobody") {
    return unexpected(
        CliError::usage("--policy must be 'anyone', 'owner_only', or 'nobody' (got: " + a.policy + ")"));
  }
  // The allow-list is comma-separated, with entries trimmed and empty ones dropped. For example, "
  // anyone, ,nobody" allows "anyone" and "nobody". When the variable is unset, is not valid UTF-8,
  // or leaves no entries, every known policy passes.
  static constexpr const char* kAllowList = "SORN_ACP_ALLOWED_CHANNEL_ADD_POLICIES";
  const char* raw = getenv_fn ? getenv_fn(kAllowList) : std::getenv(kAllowList);
  if (raw && utf8::is_valid(raw)) {
    const std::string_view value(raw);
    std::vector<std::string_view> allowed;
    for (std::string_view piece : text::split(value, ',')) {
      piece = unicode::trim(piece);
      if (!piece.empty()) allowed.push_back(piece);
    }
    if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), a.policy) == allowed.end()) {
      return unexpected(CliError::usage("channel_add_policy '" + a.policy +
                                        "' is not permitted on this deployment (" + kAllowList + "=" +
                                        std::string(value) + ")"));
    }
  }
  // The event is built here rather than by an SDK builder: kind 10100, with content such as
  // {"channel_add_policy":"owner_only"} written with sorted keys.
  sdk::UnsignedEvent ev;
  ev.kind = 10100;
  json::Value content = json::Value::object();
  content.set("channel_add_policy", a.policy);
  ev.content = json::dump(content, json::KeyOrder::Sorted);
  // The policy replaces our stored one: dated after it, so that two settings within one second, or after
  // one dated ahead of the clock, leave the newer policy on the relay.
  json::Value filter = json::Value::object();
  filter.set("authors", json::Array{json::Value(client.public_key_hex())});
  filter.set("kinds", json::Array{json::Value(10100)});
  filter.set("limit", 1);
  // This is the newest signature-verified event of this kind by our own key. successor_time dates
  // the new event after it, or uses now when there is none.
  const auto stored = SORN_TRY(query_newest(client, std::move(filter), Signature::Verified));
  const auto reply = SORN_TRY(sign_and_submit_at(client, ev, successor_time(stored, unix_now())));
  print_line(normalize_write_response(reply.read));
  return {};
}

}  // namespace sorn::cli::commands::channels
