// The pack manifest, ".plugin/plugin.json": the pack's identity, its persona files and pack-wide defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persona/persona.h"
#include "util/expected.h"
#include "util/json.h"

namespace sorn::persona {

struct ManifestError {
  enum class Kind { Json, MissingField };
  Kind kind = Kind::Json;
  std::string detail;  // Json: the reader's message; MissingField: the field text

  std::string text() const;
};

struct Engines {
  std::optional<std::string> sorn;
};

struct BehavioralDefaults {
  std::optional<std::string> model;
  std::optional<double> temperature;
  std::optional<std::uint64_t> max_context_tokens;
  std::optional<std::vector<std::string>> subscribe;
  std::optional<RespondTo> triggers;
  std::optional<bool> thread_replies;
  std::optional<bool> broadcast_replies;
};

struct RawManifest {
  std::string id;
  std::string name;
  std::string version;
  std::optional<std::string> description;
  std::optional<std::string> author;
  std::optional<std::string> license;
  std::optional<std::string> homepage;
  std::vector<std::string> keywords;
  std::optional<Engines> engines;
  std::vector<std::string> personas;
  std::optional<std::string> pack_instructions;
  std::optional<std::string> mcp_config;
  std::optional<std::string> hooks_config;
  std::optional<BehavioralDefaults> defaults;
};

Expected<RawManifest, ManifestError> parse_manifest(std::string_view text);

// JSON object form: only the settings present, triggers under `triggers`.
json::Value to_json(const BehavioralDefaults& d);

}  // namespace sorn::persona
