#include "cli/commands/pack.h"

#include <cstdio>
#include <filesystem>

#include "cli/output.h"
#include "persona/resolve.h"
#include "persona/validate.h"
#include "util/quote.h"
#include "util/utf8.h"

namespace sorn::cli::commands::pack {

namespace {

CliResult<void> check_path(const std::string& path) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) return unexpected(CliError::usage("path does not exist: " + path));
  if (!std::filesystem::is_directory(st)) return unexpected(CliError::usage("not a directory: " + path));
  return {};
}

void write_all(std::FILE* f, const std::string& s) {
  if (!s.empty()) std::fwrite(s.data(), 1, s.size(), f);
  std::fflush(f);
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

std::string keyword_list(const std::vector<std::string>& keywords) {
  std::string out = "[";
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_quote(keywords[i]);
  }
  return out + "]";
}

// At most 80 characters: longer prompts show their first 77 and "...". Line feeds become spaces so the
// preview stays on its line.
std::string prompt_preview(const std::string& prompt) {
  std::string shown;
  if (utf8::count_chars(prompt) <= 80) {
    shown = prompt;
  } else {
    shown = std::string(utf8::truncate_chars(prompt, 77)) + "...";
  }
  for (char& c : shown) {
    if (c == '\n') c = ' ';
  }
  return shown;
}

void render_persona(const persona::ResolvedPersona& p, std::string& out) {
  const auto line = [&](std::string_view label, const std::string& value) {
    out += "    ";
    out += label;
    out += ": ";
    out += value;
    out += '\n';
  };
  out += "  " + p.name + "\n";
  line("Display", p.display_name);
  line("Description", p.description);
  if (p.provider && p.model) {
    line("Model", *p.provider + ":" + *p.model);
  } else if (p.provider) {
    line("Provider", *p.provider);
  } else if (p.model) {
    line("Model", *p.model);
  }
  if (p.temperature) line("Temperature", persona::format_decimal(*p.temperature));
  if (p.max_context_tokens) line("Max context tokens", std::to_string(*p.max_context_tokens));
  if (!p.subscribe.empty()) line("Subscribe", join(p.subscribe, ", "));
  std::vector<std::string> parts;
  if (p.triggers.mentions) parts.emplace_back("mentions");
  if (!p.triggers.keywords.empty()) parts.push_back("keywords " + keyword_list(p.triggers.keywords));
  if (p.triggers.all_messages) parts.emplace_back("all_messages");
  if (!parts.empty()) line("Triggers", join(parts, " + "));
  line("Thread replies", p.thread_replies ? "true" : "false");
  line("Broadcast replies", p.broadcast_replies ? "true" : "false");
  if (!p.mcp_servers.empty()) line("MCP servers", std::to_string(p.mcp_servers.size()));
  if (!p.skills.empty()) line("Skills", join(p.skills, ", "));
  if (p.avatar) line("Avatar", *p.avatar);
  line("System prompt", std::to_string(p.prompt.size()) + " chars (" + prompt_preview(p.prompt) + ")");
  if (!p.env.empty()) {
    std::vector<std::string> assignments;
    assignments.reserve(p.env.size());
    for (const auto& [name, value] : p.env) assignments.push_back(name + "=" + value);
    line("Env vars", join(assignments, ", "));
  }
  out += '\n';
}

}  // namespace

std::string render_inspect(const persona::ResolvedPack& pack) {
  std::string out;
  out += "Pack: " + pack.name + " (" + pack.id + ")\n";
  out += "Version: " + pack.version + "\n";
  out += "Personas: " + std::to_string(pack.personas.size()) + "\n";
  out += '\n';
  for (const auto& p : pack.personas) render_persona(p, out);
  return out;
}

CliResult<void> run_validate(const std::string& path, std::string& out, std::string& err) {
  if (auto checked = check_path(path); !checked) return unexpected(std::move(checked).error());
  const persona::ValidationReport report = persona::validate_pack(path);
  for (const auto& issue : report.issues) {
    err += issue.severity == persona::Severity::Error ? "  ERROR: " : "  WARN:  ";
    err += issue.message;
    err += '\n';
  }
  if (report.has_errors()) return unexpected(CliError::usage("Validation failed."));
  out += report.has_warnings() ? "Valid (with warnings).\n" : "Valid.\n";
  return {};
}

CliResult<void> run_inspect(const std::string& path, std::string& out) {
  if (auto checked = check_path(path); !checked) return unexpected(std::move(checked).error());
  auto resolved = persona::resolve_pack(path);
  if (!resolved) return unexpected(CliError::other("failed to resolve pack: " + resolved.error().text()));
  out += render_inspect(*resolved);
  return {};
}

CliResult<void> cmd_validate(const std::string& path) {
  std::string out;
  std::string err;
  auto result = run_validate(path, out, err);
  write_all(stderr, err);
  write_stdout(out);
  return result;
}

CliResult<void> cmd_inspect(const std::string& path) {
  std::string out;
  auto result = run_inspect(path, out);
  write_stdout(out);
  return result;
}

}  // namespace sorn::cli::commands::pack
