// The manifest goes through the strict JSON reader (no byte-order mark, nothing after the object), then
// through a typed reading that applies the null and duplicate-key rules of the manifest's own keys.
// Keys the manifest does not know are skipped, duplicates among them included.
#include "persona/manifest.h"

#include <algorithm>
#include <set>

#include "util/quote.h"
#include "util/unicode.h"

namespace sorn::persona {

namespace {

template <class T>
using R = Expected<T, std::string>;

// Renders a value for type errors, e.g. 1.5 becomes "number `1.5`" via json::dump and strings go
// through debug_quote.
std::string describe(const json::Value& v) {
  switch (v.type()) {
    case json::Type::Null:
      return "null";
    case json::Type::Bool:
      return std::string("boolean `") + (v.as_bool() ? "true" : "false") + "`";
    case json::Type::Int:
    case json::Type::UInt:
    case json::Type::Double:
      return "number `" + json::dump(v) + "`";
    case json::Type::String:
      return "string " + debug_quote(v.as_string());
    case json::Type::Array:
      return "array";
    case json::Type::Object:
      return "object";
  }
  return "value";
}

// Produces for example "invalid type: boolean `true`, expected a string at `defaults.model`";
// unlike the frontmatter messages the path comes last and there is no position.
std::string type_error(const std::string& path, const json::Value& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected) + " at `" + path + "`";
}

std::string join(const std::string& parent, std::string_view key) {
  return parent.empty() ? std::string(key) : parent + "." + std::string(key);
}

class Seen {
 public:
  std::optional<std::string> add(const std::string& name) {
    // Same first-wins rule as the frontmatter Seen, but the message carries no location.
    if (!names_.insert(name).second) return "duplicate field `" + name + "`";
    return std::nullopt;
  }

 private:
  std::set<std::string> names_;
};

#define SORN_TRY_SEEN(seen, name)         \
  do {                                    \
    if (auto dup = (seen).add(name)) {    \
      return unexpected(std::move(*dup)); \
    }                                     \
  } while (0)

R<std::string> read_string(const std::string& path, const json::Value& v) {
  if (!v.is_string()) return unexpected(type_error(path, v, "a string"));
  return v.as_string();
}

R<std::optional<std::string>> read_opt_string(const std::string& path, const json::Value& v) {
  // Null gives an absent value; any other non-string is a type error naming "a string".
  if (v.is_null()) return std::optional<std::string>{};
  return std::optional<std::string>(SORN_TRY(read_string(path, v)));
}

// Lists whose absence means empty; null is a type error for them.
R<std::vector<std::string>> read_strings(const std::string& path, const json::Value& v) {
  // Null is not an array, so `"keywords": null` fails with "invalid type: null, expected a
  // sequence at `keywords`".
  if (!v.is_array()) return unexpected(type_error(path, v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.as_array().size());
  for (std::size_t i = 0; i < v.as_array().size(); ++i) {
    out.push_back(SORN_TRY(read_string(path + "[" + std::to_string(i) + "]", v.as_array()[i])));
  }
  return out;
}

R<std::optional<bool>> read_opt_bool(const std::string& path, const json::Value& v) {
  if (v.is_null()) return std::optional<bool>{};
  if (!v.is_bool()) return unexpected(type_error(path, v, "a boolean"));
  return std::optional<bool>(v.as_bool());
}

R<RespondTo> read_respond_to(const std::string& path, const json::Value& v) {
  if (!v.is_object()) return unexpected(type_error(path, v, "struct RespondTo"));
  RespondTo out;
  Seen seen;
  // Keys other than the three are skipped, even when repeated.
  for (const auto& [key, val] : v.as_object()) {
    if (key == "mentions") {
      SORN_TRY_SEEN(seen, key);
      out.mentions = SORN_TRY(read_opt_bool(join(path, key), val));
    } else if (key == "keywords") {
      SORN_TRY_SEEN(seen, key);
      out.keywords = SORN_TRY(read_strings(join(path, key), val));
    } else if (key == "all_messages") {
      SORN_TRY_SEEN(seen, key);
      out.all_messages = SORN_TRY(read_opt_bool(join(path, key), val));
    }
  }
  return out;
}

R<BehavioralDefaults> read_defaults(const std::string& path, const json::Value& v) {
  if (!v.is_object()) return unexpected(type_error(path, v, "struct BehavioralDefaults"));
  BehavioralDefaults d;
  Seen seen;
  for (const auto& [key, val] : v.as_object()) {
    // field folds `respond_to` into `triggers` for the duplicate rule and dispatch, while where
    // keeps the key as written for error paths.
    const std::string field = key == "respond_to" ? "triggers" : key;
    const std::string where = join(path, key);
    if (field == "model") {
      SORN_TRY_SEEN(seen, field);
      d.model = SORN_TRY(read_opt_string(where, val));
    } else if (field == "temperature") {
      SORN_TRY_SEEN(seen, field);
      if (val.is_null()) {
        d.temperature.reset();
      } else if (val.is_number()) {
        d.temperature = val.as_double();
      } else {
        return unexpected(type_error(where, val, "f64"));
      }
    } else if (field == "max_context_tokens") {
      SORN_TRY_SEEN(seen, field);
      if (val.is_null()) {
        d.max_context_tokens.reset();
      } else if (val.fits_u64()) {
        d.max_context_tokens = val.as_uint();
      } else {
        return unexpected(type_error(where, val, "u64"));
      }
    } else if (field == "subscribe") {
      SORN_TRY_SEEN(seen, field);
      if (val.is_null()) {
        d.subscribe.reset();
      } else {
        d.subscribe = SORN_TRY(read_strings(where, val));
      }
    } else if (field == "triggers") {
      SORN_TRY_SEEN(seen, field);
      if (val.is_null()) {
        d.triggers.reset();
      } else {
        d.triggers = SORN_TRY(read_respond_to(where, val));
      }
    } else if (field == "thread_replies") {
      SORN_TRY_SEEN(seen, field);
      d.thread_replies = SORN_TRY(read_opt_bool(where, val));
    } else if (field == "broadcast_replies") {
      SORN_TRY_SEEN(seen, field);
      d.broadcast_replies = SORN_TRY(read_opt_bool(where, val));
    }
  }
  return d;
}

R<Engines> read_engines(const std::string& path, const json::Value& v) {
  if (!v.is_object()) return unexpected(type_error(path, v, "struct Engines"));
  Engines e;
  Seen seen;
  for (const auto& [key, val] : v.as_object()) {
    // Only `sorn` is read; other engine names are ignored.
    if (key == "sorn") {
      SORN_TRY_SEEN(seen, key);
      e.sorn = SORN_TRY(read_opt_string(join(path, key), val));
    }
  }
  return e;
}

// id, name and version stay optional here so parse_manifest can tell absent from blank; m collects
// everything else.
struct Read {
  std::optional<std::string> id, name, version;
  RawManifest m;
};

R<Read> read_manifest(const json::Value& v) {
  // The top-level message has no path, since no key has been entered yet.
  if (!v.is_object()) return unexpected("invalid type: " + describe(v) + ", expected struct RawManifest");
  Read r;
  Seen seen;
  for (const auto& [key, val] : v.as_object()) {
    if (key == "id") {
      SORN_TRY_SEEN(seen, key);
      // Top-level paths are the bare key names, e.g. "id".
      r.id = SORN_TRY(read_opt_string(key, val));
    } else if (key == "name") {
      SORN_TRY_SEEN(seen, key);
      r.name = SORN_TRY(read_opt_string(key, val));
    } else if (key == "version") {
      SORN_TRY_SEEN(seen, key);
      r.version = SORN_TRY(read_opt_string(key, val));
    } else if (key == "description") {
      SORN_TRY_SEEN(seen, key);
      r.m.description = SORN_TRY(read_opt_string(key, val));
    } else if (key == "author") {
      SORN_TRY_SEEN(seen, key);
      r.m.author = SORN_TRY(read_opt_string(key, val));
    } else if (key == "license") {
      SORN_TRY_SEEN(seen, key);
      r.m.license = SORN_TRY(read_opt_string(key, val));
    } else if (key == "homepage") {
      SORN_TRY_SEEN(seen, key);
      r.m.homepage = SORN_TRY(read_opt_string(key, val));
    } else if (key == "keywords") {
      SORN_TRY_SEEN(seen, key);
      r.m.keywords = SORN_TRY(read_strings(key, val));
    } else if (key == "engines") {
      SORN_TRY_SEEN(seen, key);
      if (val.is_null()) {
        r.m.engines.reset();
      } else {
        r.m.engines = SORN_TRY(read_engines(key, val));
      }
    } else if (key == "personas") {
      SORN_TRY_SEEN(seen, key);
      r.m.personas = SORN_TRY(read_strings(key, val));
    } else if (key == "pack_instructions") {
      SORN_TRY_SEEN(seen, key);
      r.m.pack_instructions = SORN_TRY(read_opt_string(key, val));
    } else if (key == "mcp_config") {
      SORN_TRY_SEEN(seen, key);
      r.m.mcp_config = SORN_TRY(read_opt_string(key, val));
    } else if (key == "hooks_config") {
      SORN_TRY_SEEN(seen, key);
      r.m.hooks_config = SORN_TRY(read_opt_string(key, val));
    } else if (key == "defaults") {
      SORN_TRY_SEEN(seen, key);
      if (val.is_null()) {
        r.m.defaults.reset();
      } else {
        r.m.defaults = SORN_TRY(read_defaults(key, val));
      }
    }
  }
  return r;
}

}  // namespace

std::string ManifestError::text() const {
  // Json covers both syntax errors and errors from the typed reading.
  if (kind == Kind::Json) return "failed to parse JSON: " + detail;
  return "missing required field: " + detail;
}

Expected<RawManifest, ManifestError> parse_manifest(std::string_view text) {
  const auto json_error = [](std::string m) {
    return unexpected(ManifestError{ManifestError::Kind::Json, std::move(m)});
  };
  auto value = json::parse(text);
  if (!value) return json_error(std::move(value.error().message));
  auto read = read_manifest(*value);
  // Type and duplicate errors from the typed reading are also reported as Json kind.
  if (!read) return json_error(std::move(read.error()));
  Read& r = *read;

  const auto missing = [](std::string what) {
    return unexpected(ManifestError{ManifestError::Kind::MissingField, std::move(what)});
  };
  // Presence of all three first, then blankness.
  if (!r.id) return missing("id");
  if (!r.name) return missing("name");
  if (!r.version) return missing("version");
  // Trimming means text of only white space counts as empty.
  if (unicode::trim(*r.id).empty()) return missing("id (empty)");
  if (unicode::trim(*r.name).empty()) return missing("name (empty)");
  if (unicode::trim(*r.version).empty()) return missing("version (empty)");
  // The required fields are moved in only after every check has passed.
  r.m.id = std::move(*r.id);
  r.m.name = std::move(*r.name);
  r.m.version = std::move(*r.version);
  return std::move(r.m);
}

json::Value to_json(const BehavioralDefaults& d) {
  json::Object o;
  // Seven slots for the seven optional fields; each absent field is left out of the object.
  o.reserve(7);
  if (d.broadcast_replies) o.emplace_back("broadcast_replies", *d.broadcast_replies);
  if (d.max_context_tokens) o.emplace_back("max_context_tokens", detail::u64_value(*d.max_context_tokens));
  if (d.model) o.emplace_back("model", *d.model);
  if (d.subscribe) {
    json::Array a;
    for (const auto& s : *d.subscribe) a.emplace_back(s);
    o.emplace_back("subscribe", json::Value(std::move(a)));
  }
  if (d.temperature) o.emplace_back("temperature", *d.temperature);
  if (d.thread_replies) o.emplace_back("thread_replies", *d.thread_replies);
  // Uses the RespondTo overload of to_json for the nested object.
  if (d.triggers) o.emplace_back("triggers", to_json(*d.triggers));
  return json::Value(std::move(o));  // members added in ascending key order
}

}  // namespace sorn::persona
