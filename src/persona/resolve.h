// A loaded pack turned into what each persona's agent process runs with: checked names, provider and
// model, the pack's MCP servers under the persona's own, triggers, hooks and environment assignments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "persona/pack.h"
#include "util/expected.h"
#include "util/json.h"

namespace sorn::persona {

struct ResolvedTriggers {
  bool mentions = true;
  std::vector<std::string> keywords;
  bool all_messages = false;
};

struct ResolvedHooks {
  std::optional<std::string> on_start;
  std::optional<std::string> on_stop;
  std::optional<std::string> on_message;
};

using EnvPair = std::pair<std::string, std::string>;

struct ResolvedMcpServer {
  std::string name;
  std::string command;
  std::vector<std::string> args;
  std::vector<EnvPair> env;  // ascending by name
};

struct ResolvedPersona {
  std::string name;
  std::string display_name;
  std::string description;
  std::string pack_version;
  std::optional<std::string> instructions;
  std::string prompt;
  std::optional<std::string> avatar;
  std::optional<std::string> runtime;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<double> temperature;
  std::optional<std::uint64_t> max_context_tokens;
  std::vector<std::string> subscribe;
  ResolvedTriggers triggers;
  bool thread_replies = true;
  bool broadcast_replies = false;
  std::vector<std::string> skills;
  std::vector<ResolvedMcpServer> mcp_servers;
  std::optional<ResolvedHooks> hooks;
  std::vector<EnvPair> env;
};

struct ResolvedPack {
  std::string id;
  std::string name;
  std::string version;
  std::string description;
  std::vector<ResolvedPersona> personas;
};

Expected<ResolvedPack, PackError> resolve_pack(const std::string& path);
Expected<ResolvedPack, PackError> resolve_loaded_pack(const LoadedPack& pack);
std::optional<ResolvedMcpServer> parse_mcp_server_config(const std::string& name, const json::Value& value);

// The number as the temperature assignment writes it: the shortest decimal that reads back as the same
// double, never in exponent form ("0.7", "1", "0.0000001").
std::string format_decimal(double v);

// The persona name rule: 1 to 64 bytes of A-Z, a-z, 0-9, "_" and "-".
bool name_chars_valid(const std::string& name);
inline constexpr std::size_t kMaxPersonaNameBytes = 64;

}  // namespace sorn::persona
