// The JSON documents that social writes take from the command line: contacts and list tags.
#include <string>
#include <utility>

#include "cli/commands/social/internal.h"
#include "util/json.h"

namespace sorn::cli::commands::social {

namespace {

CliError contacts_error(const std::string& why) { return CliError::usage("invalid contacts JSON: " + why); }

// A string, or null/absent for none; anything else is named in the error.
CliResult<std::optional<std::string>> optional_text(const json::Value* v, std::string_view field,
                                                    std::size_t index) {
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) {
    return unexpected(contacts_error("invalid type for field `" + std::string(field) + "` of element " +
                                     std::to_string(index) + ", expected a string or null"));
  }
  return std::optional<std::string>{v->as_string()};
}

}  // namespace

CliResult<std::vector<sdk::Contact>> parse_contacts_json(std::string_view text) {
  json::ParseOptions opts;
  opts.reject_duplicate_keys = true;
  auto parsed = json::parse(text, opts);
  if (!parsed) return unexpected(contacts_error(parsed.error().message));
  if (!parsed->is_array()) return unexpected(contacts_error("invalid type, expected a sequence of contacts"));
  std::vector<sdk::Contact> out;
  out.reserve(parsed->as_array().size());
  std::size_t i = 0;
  for (const auto& el : parsed->as_array()) {
    sdk::Contact c;
    if (el.is_object()) {
      const json::Value* pubkey = el.find("pubkey");
      if (!pubkey)
        return unexpected(contacts_error("missing field `pubkey` in element " + std::to_string(i)));
      if (!pubkey->is_string()) {
        return unexpected(contacts_error("invalid type for field `pubkey` of element " + std::to_string(i) +
                                         ", expected a string"));
      }
      c.pubkey = pubkey->as_string();
      c.relay_url = SORN_TRY(optional_text(el.find("relay_url"), "relay_url", i));
      c.petname = SORN_TRY(optional_text(el.find("petname"), "petname", i));
    } else if (el.is_array() && el.as_array().size() == 3 && el.as_array()[0].is_string()) {
      const auto& parts = el.as_array();
      c.pubkey = parts[0].as_string();
      c.relay_url = SORN_TRY(optional_text(&parts[1], "relay_url", i));
      c.petname = SORN_TRY(optional_text(&parts[2], "petname", i));
    } else {
      return unexpected(
          contacts_error("invalid element " + std::to_string(i) + ", expected struct ContactEntry"));
    }
    out.push_back(std::move(c));
    ++i;
  }
  return out;
}

CliResult<void> validate_social_list_kind(std::uint32_t kind) {
  switch (kind) {
    case 10000:
    case 10001:
    case 10002:
    case 10003:
    case 30000:
    case 30003:
      return {};
    default:
      return unexpected(CliError::usage("unsupported social list kind " + std::to_string(kind) +
                                        "; supported kinds: 10000, 10001, 10002, 10003, 30000, 30003"));
  }
}

CliResult<sdk::Tags> parse_tags_json(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return unexpected(CliError::usage("invalid tags JSON: " + parsed.error().message));
  if (!parsed->is_array()) return unexpected(CliError::usage("invalid tags JSON: expected an array of tags"));
  sdk::Tags tags;
  tags.reserve(parsed->as_array().size());
  for (const auto& t : parsed->as_array()) {
    if (!t.is_array())
      return unexpected(CliError::usage("invalid tags JSON: expected every tag to be an array"));
    sdk::Tag tag;
    for (const auto& v : t.as_array()) {
      if (!v.is_string()) {
        return unexpected(CliError::usage("invalid tags JSON: expected every tag value to be a string"));
      }
      tag.push_back(v.as_string());
    }
    if (tag.empty()) return unexpected(CliError::usage("invalid tag []: Empty tag"));
    tags.push_back(std::move(tag));
  }
  return tags;
}

bool has_d_tag(const sdk::Tags& tags) {
  for (const auto& t : tags) {
    if (!t.empty() && t[0] == "d") return true;
  }
  return false;
}

}  // namespace sorn::cli::commands::social
