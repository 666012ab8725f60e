// The persona file: YAML frontmatter between "---" lines, then a markdown body that is the system prompt.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/expected.h"
#include "util/json.h"

namespace sorn::persona {

inline constexpr std::size_t kMaxFrontmatterBytes = 1048576;
inline constexpr std::size_t kMaxBodyBytes = 262144;

struct PersonaError {
  enum class Kind { MissingDelimiters, FrontmatterTooLarge, BodyTooLarge, Yaml, MissingField };
  Kind kind = Kind::MissingDelimiters;
  std::string detail;  // Yaml: the reader's message; MissingField: the field text

  std::string text() const;
};

struct Hooks {
  std::optional<std::string> on_start;
  std::optional<std::string> on_stop;
  std::optional<std::string> on_message;
};

struct RespondTo {
  std::optional<bool> mentions;
  std::vector<std::string> keywords;
  std::optional<bool> all_messages;
};

struct McpServerConfig {
  std::string name;
  std::string command;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // unique keys, ascending
};

struct PersonaConfig {
  std::string name;
  std::string display_name;
  std::optional<std::string> avatar;
  std::string description;
  std::optional<std::string> version;
  std::optional<std::string> author;
  std::vector<std::string> skills;
  std::vector<McpServerConfig> mcp_servers;
  std::optional<std::vector<std::string>> subscribe;
  std::optional<RespondTo> triggers;
  std::optional<std::string> model;
  std::optional<std::string> runtime;
  std::optional<double> temperature;
  std::optional<std::uint64_t> max_context_tokens;
  std::optional<bool> thread_replies;
  std::optional<bool> broadcast_replies;
  std::optional<Hooks> hooks;
  std::string prompt;
};

struct Split {
  std::string_view frontmatter;
  std::string_view body;
};

// Views into `text`; no copy.
Expected<Split, PersonaError> split_frontmatter(std::string_view text);

// `text` must be valid UTF-8 (pack loading checks that when it reads the file).
Expected<PersonaConfig, PersonaError> parse_persona_md(std::string_view text);

// JSON object forms (keys in ascending order; absent optional settings left out).
json::Value to_json(const RespondTo& r);
json::Value to_json(const Hooks& h);
json::Value to_json(const McpServerConfig& m);
json::Value to_json(const PersonaConfig& p);

namespace detail {
// An unsigned count as a JSON number (kept in the signed form whenever it fits, as the reader does).
inline json::Value u64_value(std::uint64_t v) {
  return v <= static_cast<std::uint64_t>(INT64_MAX) ? json::Value(static_cast<long long>(v)) : json::Value(v);
}

// The frontmatter reading step alone, for tests and the fuzz target: the seventeen keys as read, before
// the required keys are checked. Error: the reader's message.
struct Frontmatter {
  std::optional<std::string> name;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar;
  std::optional<std::string> description;
  std::optional<std::string> version;
  std::optional<std::string> author;
  std::vector<std::string> skills;
  std::vector<McpServerConfig> mcp_servers;
  std::optional<std::vector<std::string>> subscribe;
  std::optional<RespondTo> triggers;
  std::optional<std::string> model;
  std::optional<std::string> runtime;
  std::optional<double> temperature;
  std::optional<std::uint64_t> max_context_tokens;
  std::optional<bool> thread_replies;
  std::optional<bool> broadcast_replies;
  std::optional<Hooks> hooks;
};
// first_line: the line of the file on which the text starts (error positions count lines of the file).
// Text of only blank lines and comments (indented by tabs too) reads as a mapping without keys.
Expected<Frontmatter, std::string> read_frontmatter(std::string_view yaml_text, std::size_t first_line = 1);
}  // namespace detail

// The `name` of a skill file's frontmatter when the frontmatter is one YAML document whose top level is
// a mapping with a text `name`; nothing otherwise (also for YAML that does not read as a plain value).
std::optional<std::string> skill_name(std::string_view frontmatter);

}  // namespace sorn::persona
