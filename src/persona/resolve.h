// A loaded pack turned into what each persona's agent process runs with: checked names, provider and
// model, the pack's MCP servers under the persona's own, triggers, hooks and environment assignments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

// A persona's MCP servers: the pack's, held once and shared by every persona of the pack, under the
// persona's own (the persona's wins for a name both have). Memory stays linear in the pack's size
// however many personas share a large MCP configuration.
class McpServers {
 public:
  using Map = std::map<std::string, ResolvedMcpServer, std::less<>>;
  McpServers() = default;
  McpServers(std::shared_ptr<const Map> pack, Map own);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Every server once, ascending by name.
  std::vector<const ResolvedMcpServer*> list() const;

 private:
  std::shared_ptr<const Map> pack_;
  Map own_;
  std::size_t size_ = 0;
};

struct ResolvedPersona {
  std::string name;
  std::string display_name;
  std::string description;
  std::string pack_version;
  std::shared_ptr<const std::string> instructions;  // the pack's, shared; null when it has none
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
  McpServers mcp_servers;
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

// Every persona resolved and kept: for tests and small packs.
Expected<ResolvedPack, PackError> resolve_pack(const std::string& path);
Expected<ResolvedPack, PackError> resolve_loaded_pack(const LoadedPack& pack);
// The pack's checks first (no persona is handed over when they fail), then each persona resolved in
// manifest order and handed to `each` before the next is made: one resolved persona at a time, whatever
// the number of personas and the size of what they share.
Expected<void, PackError> resolve_each(const LoadedPack& pack,
                                       const std::function<void(const ResolvedPersona&)>& each);
std::optional<ResolvedMcpServer> parse_mcp_server_config(const std::string& name, const json::Value& value);

// The number as the temperature assignment writes it: the shortest decimal that reads back as the same
// double, never in exponent form ("0.7", "1", "0.0000001").
std::string format_decimal(double v);

// The persona name rule: 1 to 64 bytes of A-Z, a-z, 0-9, "_" and "-".
bool name_chars_valid(const std::string& name);
inline constexpr std::size_t kMaxPersonaNameBytes = 64;

}  // namespace sorn::persona
