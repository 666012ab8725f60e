/*
 * Turns a loaded pack into resolved personas. resolve_each first checks every persona name for
 * uniqueness, allowed characters and length. Only then does it trim the pack's instructions into
 * one shared string and read the pack's MCP servers into one shared map. For each persona,
 * resolve_one copies the settings, splits the model at the first colon, merges MCP servers and
 * derives environment pairs, then hands the result to the callback before building the next one.
 * resolve_loaded_pack collects the results, and resolve_pack loads the pack from a path first.
 */
#include "persona/resolve.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "util/unicode.h"

namespace sorn::persona {

namespace {

// A null or non-array value gives an empty list. Non-string elements are dropped silently.
std::vector<std::string> strings_of(const json::Value* v) {
  std::vector<std::string> out;
  if (v == nullptr || !v->is_array()) return out;
  for (const auto& e : v->as_array()) {
    if (e.is_string()) out.push_back(e.as_string());
  }
  return out;
}

// The pack's servers, once for all personas: ascending key order; a key repeated in the file counts
// once, with its last value.
std::shared_ptr<const McpServers::Map> pack_mcp_servers(const LoadedPack& pack) {
  auto servers = std::make_shared<McpServers::Map>();
  if (pack.mcp_config && pack.mcp_config->is_object()) {
    const json::Value* listed = pack.mcp_config->find("mcpServers");
    if (listed != nullptr && listed->is_object()) {
      // The map keyed by views collapses repeated keys, keeping the last pointer, and orders them.
      // The views point into pack.mcp_config, so keys are copied to std::string before insertion.
      std::map<std::string_view, const json::Value*> entries;
      for (const auto& [key, val] : listed->as_object()) entries[key] = &val;
      for (const auto& [key, val] : entries) {
        // An entry that is not an object or lacks a string command is dropped without an error.
        if (auto s = parse_mcp_server_config(std::string(key), *val))
          servers->insert_or_assign(std::string(key), std::move(*s));
      }
    }
  }
  return servers;
}

// Persona entries without a string name are skipped. A later entry with the same name replaces an
// earlier one. The pack map is shared through its pointer, not copied.
McpServers mcp_servers_of(const std::shared_ptr<const McpServers::Map>& pack_servers,
                          const LoadedPersona& persona) {
  McpServers::Map own;
  for (const auto& obj : persona.mcp_servers) {
    const json::Value* name = obj.find("name");
    if (name == nullptr || !name->is_string()) continue;
    if (auto s = parse_mcp_server_config(name->as_string(), obj))
      own.insert_or_assign(name->as_string(), std::move(*s));
  }
  return McpServers(pack_servers, std::move(own));
}

// Splits at the first colon. For example, "anthropic:claude" under runtime sorn-agent gives
// SORN_AGENT_MODEL=claude, then SORN_AGENT_PROVIDER=anthropic. Any other runtime gives
// OSTRA_PROVIDER=anthropic, then OSTRA_MODEL=claude. The pair order differs between the two
// branches.
std::vector<EnvPair> env_of(const LoadedPersona& p) {
  std::vector<EnvPair> env;
  if (p.model) {
    const std::string& text = *p.model;
    const std::size_t colon = text.find(':');
    const bool has_provider = colon != std::string::npos;
    const std::string model_part = has_provider ? text.substr(colon + 1) : text;
    const std::string provider_part = has_provider ? text.substr(0, colon) : std::string();
    if (p.runtime && *p.runtime == "sorn-agent") {
      env.emplace_back("SORN_AGENT_MODEL", model_part);
      if (has_provider) env.emplace_back("SORN_AGENT_PROVIDER", provider_part);
    } else {
      if (has_provider) env.emplace_back("OSTRA_PROVIDER", provider_part);
      env.emplace_back("OSTRA_MODEL", model_part);
    }
  }
  if (p.temperature) env.emplace_back("OSTRA_TEMPERATURE", format_decimal(*p.temperature));
  if (p.max_context_tokens) env.emplace_back("OSTRA_CONTEXT_LIMIT", std::to_string(*p.max_context_tokens));
  return env;
}

ResolvedPersona resolve_one(const LoadedPack& pack, const LoadedPersona& p,
                            const std::shared_ptr<const std::string>& instructions,
                            const std::shared_ptr<const McpServers::Map>& pack_servers) {
  ResolvedPersona r;
  r.name = p.name;
  r.display_name = p.display_name;
  r.description = p.description;
  r.prompt = p.prompt;
  r.avatar = p.avatar;
  r.runtime = p.runtime;
  r.skills = p.skills;
  r.subscribe = p.subscribe.value_or_empty();
  r.temperature = p.temperature;
  r.max_context_tokens = p.max_context_tokens;
  r.thread_replies = p.thread_replies;
  r.broadcast_replies = p.broadcast_replies;
  r.pack_version = pack.manifest.version;
  r.instructions = instructions;
  // A model of only whitespace leaves both model and provider unset. "claude" gives a model only.
  // ":claude" gives model "claude" with no provider. "a:b:c" gives provider "a" and model "b:c".
  if (p.model && !unicode::trim(*p.model).empty()) {
    const std::size_t colon = p.model->find(':');
    if (colon == std::string::npos) {
      r.model = *p.model;
    } else {
      r.model = p.model->substr(colon + 1);
      if (colon > 0) r.provider = p.model->substr(0, colon);
    }
  }
  if (p.triggers)
    r.triggers = ResolvedTriggers{p.triggers->mentions, p.triggers->keywords, p.triggers->all_messages};
  r.mcp_servers = mcp_servers_of(pack_servers, p);
  // A hooks mapping with none of the three commands leaves r.hooks unset.
  if (p.hooks && (p.hooks->on_start || p.hooks->on_stop || p.hooks->on_message)) {
    r.hooks = ResolvedHooks{p.hooks->on_start, p.hooks->on_stop, p.hooks->on_message};
  }
  r.env = env_of(p);
  return r;
}

}  // namespace

McpServers::McpServers(std::shared_ptr<const Map> pack, Map own)
    : pack_(std::move(pack)), own_(std::move(own)) {
  // Counts the pack's servers plus each own name the pack lacks. For example, pack {a,b} and own
  // {b,c} give 2 + 1 = 3.
  size_ = pack_ ? pack_->size() : 0;
  for (const auto& [name, s] : own_) {
    if (!pack_ || pack_->find(name) == pack_->end()) ++size_;
  }
}

// Merges the two sorted maps in one pass. With pack {a,b} and own {b,c} it yields a (pack), b
// (own), c (own). The pointers point into the maps, so they stay valid only while this object
// lives.
std::vector<const ResolvedMcpServer*> McpServers::list() const {
  std::vector<const ResolvedMcpServer*> out;
  out.reserve(size_);
  static const Map none;
  const Map& pack = pack_ ? *pack_ : none;
  auto a = pack.begin();
  auto b = own_.begin();
  while (a != pack.end() || b != own_.end()) {
    if (b == own_.end() || (a != pack.end() && a->first < b->first)) {
      out.push_back(&(a++)->second);
    } else {
      if (a != pack.end() && a->first == b->first) ++a;  // the persona's own wins
      out.push_back(&(b++)->second);
    }
  }
  return out;
}

// Allows ASCII only, so any byte of a multibyte UTF-8 character fails. An empty name passes, since
// all_of over an empty range is true.
bool name_chars_valid(const std::string& name) {
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::string format_decimal(double v) {
  // The shortest round-trip digits in fixed form need at most 309 integer digits, or "0." and about
  // 325 fraction digits for the smallest subnormals.
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  // When to_chars reports an error, the fixed text "NaN" is returned instead of partial digits.
  if (res.ec != std::errc()) return "NaN";
  return std::string(buf, res.ptr);
}

std::optional<ResolvedMcpServer> parse_mcp_server_config(const std::string& name, const json::Value& value) {
  // The server's name comes from the caller, never from the value. Entries that are not objects,
  // or lack a string command, give nullopt.
  if (!value.is_object()) return std::nullopt;
  const json::Value* command = value.find("command");
  if (command == nullptr || !command->is_string()) return std::nullopt;
  ResolvedMcpServer s;
  s.name = name;
  s.command = command->as_string();
  s.args = strings_of(value.find("args"));
  if (const json::Value* env = value.find("env"); env != nullptr && env->is_object()) {
    // std::map sorts the keys and keeps one value per key. For example, {B: "2", A: "x", B:
    // "three"} gives A=x, B=three. A non-object env is ignored.
    std::map<std::string, std::string> sorted;
    for (const auto& [k, v] : env->as_object()) {
      if (v.is_string()) {
        sorted.insert_or_assign(k, v.as_string());
      } else {
        sorted.erase(k);  // the last value of a repeated key decides
      }
    }
    s.env.assign(sorted.begin(), sorted.end());
  }
  return s;
}

Expected<void, PackError> resolve_each(const LoadedPack& pack,
                                       const std::function<void(const ResolvedPersona&)>& each) {
  // Zero personas is a Manifest error with an empty path.
  if (pack.personas.empty()) {
    return unexpected(PackError{PackError::Kind::Manifest, {}, "pack contains zero personas"});
  }
  // All names are checked before any persona is resolved, so `each` is never called on a pack that
  // fails. The duplicate check runs first, and errors carry the persona file's path.
  std::set<std::string> seen;
  for (const auto& shared : pack.personas) {
    const LoadedPersona& p = *shared;
    const auto invalid = [&](std::string text) {
      return unexpected(PackError{PackError::Kind::InvalidFile, p.path, std::move(text)});
    };
    if (!seen.insert(p.name).second) return invalid("duplicate persona name \"" + p.name + "\"");
    if (!name_chars_valid(p.name)) {
      return invalid("persona name \"" + p.name + "\" contains invalid characters (allowed: [a-zA-Z0-9_-])");
    }
    // The length is counted in bytes via size(); with the ASCII-only rule, bytes and characters
    // agree.
    if (p.name.size() > kMaxPersonaNameBytes) {
      return invalid("persona name \"" + p.name + "\" exceeds 64 characters (got " +
                     std::to_string(p.name.size()) + ")");
    }
  }
  std::shared_ptr<const std::string> instructions;
  // Whitespace-only instructions leave the pointer null, so personas see no instructions rather
  // than an empty string.
  if (pack.instructions) {
    std::string_view t = unicode::trim(*pack.instructions);
    if (!t.empty()) instructions = std::make_shared<const std::string>(t);
  }
  const auto pack_servers = pack_mcp_servers(pack);
  // Each resolved persona is a temporary that lives only during its callback, so `each` must copy
  // whatever it keeps.
  for (const auto& p : pack.personas) each(resolve_one(pack, *p, instructions, pack_servers));
  return {};
}

Expected<ResolvedPack, PackError> resolve_loaded_pack(const LoadedPack& pack) {
  ResolvedPack out;
  out.id = pack.manifest.id;
  out.name = pack.manifest.name;
  out.version = pack.manifest.version;
  // A pack without a description gets an empty string. On a failed check, the partly filled result
  // is discarded.
  out.description = pack.manifest.description.value_or("");
  out.personas.reserve(pack.personas.size());
  auto done = resolve_each(pack, [&](const ResolvedPersona& p) { out.personas.push_back(p); });
  if (!done) return unexpected(std::move(done).error());
  return out;
}

Expected<ResolvedPack, PackError> resolve_pack(const std::string& path) {
  LoadedPack pack = SORN_TRY(load_pack(path));
  return resolve_loaded_pack(pack);
}

}  // namespace sorn::persona
