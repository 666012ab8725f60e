// Readers of the two JSON documents `social` takes on its command line: the contacts of set-contacts and
// the tags of set-list.
#include <string>
#include <utility>

#include "cli/commands/social/internal.h"

namespace sorn::cli::commands::social {

namespace {

// Every contacts error is a usage error under one prefix, followed by the reason.
CliError bad_contacts(const std::string& reason) {
  return CliError::usage("invalid contacts JSON: " + reason);
}

// Suffix giving the zero-based index of the failing element, for example " (element 2)".
std::string at(std::size_t i) { return " (element " + std::to_string(i) + ")"; }

// Collapses the three numeric JSON types into "number" and uses sequence and map wording in type
// errors.
const char* type_name(const json::Value& v) {
  switch (v.type()) {
    case json::Type::Null:
      return "null";
    case json::Type::Bool:
      return "boolean";
    case json::Type::Int:
    case json::Type::UInt:
    case json::Type::Double:
      return "number";
    case json::Type::String:
      return "string";
    case json::Type::Array:
      return "sequence";
    case json::Type::Object:
      return "map";
  }
  return "value";
}

// A string, or null / absent for nothing.
CliResult<std::optional<std::string>> optional_string(const json::Value* v, std::string_view field,
                                                      std::size_t i) {
  // A missing field and an explicit null both give an empty optional. Any other non-string value
  // is an error naming the field and the element.
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) {
    return unexpected(bad_contacts("invalid type: " + std::string(type_name(*v)) +
                                   ", expected a string for `" + std::string(field) + "`" + at(i)));
  }
  return std::optional<std::string>(v->as_string());
}

}  // namespace

// Accepts a JSON array of contacts, each either an object with pubkey, relay_url and petname, or
// an array of exactly those three. Parsing stops at the first bad element. An empty array gives an
// empty list.
CliResult<std::vector<sdk::Contact>> parse_contacts_json(std::string_view text) {
  json::ParseOptions opts;
  // Duplicate keys are refused, so a contact cannot name two pubkeys.
  opts.reject_duplicate_keys = true;
  auto doc = json::parse(text, opts);
  if (!doc) return unexpected(bad_contacts(doc.error().message));
  if (!doc->is_array())
    return unexpected(
        bad_contacts("invalid type: " + std::string(type_name(*doc)) + ", expected a sequence"));
  std::vector<sdk::Contact> out;
  out.reserve(doc->as_array().size());
  std::size_t i = 0;
  for (const auto& el : doc->as_array()) {
    sdk::Contact c;
    if (el.is_object()) {
      const json::Value* pk = el.find("pubkey");
      // Only pubkey is required, and it must be a string. Other keys in the object are not looked
      // at.
      if (!pk) return unexpected(bad_contacts("missing field `pubkey`" + at(i)));
      if (!pk->is_string()) {
        return unexpected(bad_contacts("invalid type: " + std::string(type_name(*pk)) +
                                       ", expected a string for `pubkey`" + at(i)));
      }
      c.pubkey = pk->as_string();
      c.relay_url = SORN_TRY(optional_string(el.find("relay_url"), "relay_url", i));
      c.petname = SORN_TRY(optional_string(el.find("petname"), "petname", i));
    } else if (el.is_array() && el.as_array().size() == 3) {
      const auto& v = el.as_array();
      if (!v[0].is_string()) {
        return unexpected(bad_contacts("invalid type: " + std::string(type_name(v[0])) +
                                       ", expected a string for `pubkey`" + at(i)));
      }
      c.pubkey = v[0].as_string();
      c.relay_url = SORN_TRY(optional_string(&v[1], "relay_url", i));
      c.petname = SORN_TRY(optional_string(&v[2], "petname", i));
    } else if (el.is_array()) {
      // Arrays of any other length are refused with their length. For example, [["k"]] reports
      // length 1.
      return unexpected(bad_contacts("invalid length " + std::to_string(el.as_array().size()) +
                                     ", expected struct ContactEntry with 3 elements" + at(i)));
    } else {
      return unexpected(bad_contacts("invalid type: " + std::string(type_name(el)) +
                                     ", expected struct ContactEntry" + at(i)));
    }
    out.push_back(std::move(c));
    ++i;
  }
  return out;
}

// Accepts a JSON array of string arrays. Duplicate keys are not refused here, unlike in contacts.
CliResult<sdk::Tags> parse_tags_json(std::string_view text) {
  auto doc = json::parse(text);
  auto bad = [](const std::string& reason) { return CliError::usage("invalid tags JSON: " + reason); };
  if (!doc) return unexpected(bad(doc.error().message));
  if (!doc->is_array())
    return unexpected(bad("invalid type: " + std::string(type_name(*doc)) + ", expected a sequence"));
  sdk::Tags tags;
  tags.reserve(doc->as_array().size());
  std::size_t i = 0;
  for (const auto& el : doc->as_array()) {
    if (!el.is_array()) {
      return unexpected(bad("invalid type: " + std::string(type_name(el)) + ", expected a sequence" + at(i)));
    }
    sdk::Tag tag;
    tag.reserve(el.as_array().size());
    for (const auto& s : el.as_array()) {
      if (!s.is_string()) {
        return unexpected(bad("invalid type: " + std::string(type_name(s)) + ", expected a string" + at(i)));
      }
      tag.push_back(s.as_string());
    }
    // An empty inner array is refused. Its message carries no element index, unlike the type
    // errors.
    if (tag.empty()) return unexpected(CliError::usage("invalid tag []: Empty tag"));
    tags.push_back(std::move(tag));
    ++i;
  }
  return tags;
}

// Only these six kinds are accepted for set-list and list. Any other kind gives a usage error that
// lists them.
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

// These two are the kinds that need a d tag on write and allow --d-tag on read.
bool is_parameterized_list_kind(std::uint32_t kind) { return kind == 30000 || kind == 30003; }

// True for any tag named "d", even one without a value.
bool has_d_tag(const sdk::Tags& tags) {
  for (const auto& t : tags) {
    if (!t.empty() && t[0] == "d") return true;
  }
  return false;
}

}  // namespace sorn::cli::commands::social
