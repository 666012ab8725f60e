/*
 * Implements the pack validate and inspect commands for a pack directory, both starting with
 * check_path. Validate passes each issue from persona::validate_pack to standard error and sets an
 * error or warning flag; only errors fail the command. Inspect loads the pack, then renders each
 * persona as resolve_each yields it, with the header sent along with the first one. Chunks gathers
 * the text into writes of about 64 KiB and flushes the rest when destroyed; render_inspect builds
 * the same report as one string.
 */
#include "cli/commands/pack.h"

#include <filesystem>

#include "cli/output.h"
#include "persona/pack.h"
#include "persona/resolve.h"
#include "persona/validate.h"
#include "util/quote.h"
#include "util/utf8.h"

namespace sorn::cli::commands::pack {

namespace {

CliResult<void> check_path(const std::string& path) {
  std::error_code ec;
  // The error_code overload throws nothing; any stat failure, permission errors included, is
  // reported as a path that does not exist.
  const auto st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) return unexpected(CliError::usage("path does not exist: " + path));
  if (!std::filesystem::is_directory(st)) return unexpected(CliError::usage("not a directory: " + path));
  return {};
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

// Each keyword is quoted with debug_quote, giving e.g. ["a", "b"].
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
  // Counted in characters, not bytes, so multibyte text is never cut inside a character; 77 plus
  // "..." is 80.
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

// One block per persona: name indented two spaces, fields four, optional fields left out, a blank
// line after. Model reads provider:model when both exist.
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
  // The count is prompt.size(), bytes, while the preview is limited in characters.
  line("System prompt", std::to_string(p.prompt.size()) + " chars (" + prompt_preview(p.prompt) + ")");
  if (!p.env.empty()) {
    std::vector<std::string> assignments;
    assignments.reserve(p.env.size());
    for (const auto& [name, value] : p.env) assignments.push_back(name + "=" + value);
    line("Env vars", join(assignments, ", "));
  }
  out += '\n';
}

// Lines gathered into chunks of about 64 KiB before they are handed on: one write per chunk, not per line.
class Chunks {
 public:
  using Sink = void (*)(std::string_view);
  explicit Chunks(Sink sink) : sink_(sink) {}
  // Flushing on destruction writes the last partial chunk when a Chunks leaves scope.
  ~Chunks() { flush(); }
  std::string& buffer() { return buf_; }
  void maybe_flush() {
    // Checked after a whole append, so a chunk can pass 64 KiB by one line or one persona.
    if (buf_.size() >= kChunk) flush();
  }
  void flush() {
    if (!buf_.empty()) sink_(buf_);
    buf_.clear();
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  Sink sink_;
  std::string buf_;
};

std::string header(const std::string& name, const std::string& id, const std::string& version,
                   std::size_t personas) {
  return "Pack: " + name + " (" + id + ")\nVersion: " + version + "\nPersonas: " + std::to_string(personas) +
         "\n\n";
}

}  // namespace

std::string render_inspect(const persona::ResolvedPack& pack) {
  std::string out = header(pack.name, pack.id, pack.version, pack.personas.size());
  for (const auto& p : pack.personas) render_persona(p, out);
  return out;
}

CliResult<void> cmd_validate(const std::string& path) {
  if (auto checked = check_path(path); !checked) return unexpected(std::move(checked).error());
  bool errors = false;
  bool warnings = false;
  {
    // In its own scope so the destructor flushes every issue line to standard error before the
    // verdict goes out.
    Chunks lines(write_stderr);
    persona::validate_pack(path, [&](const persona::ValidationIssue& issue) {
      const bool is_error = issue.severity == persona::Severity::Error;
      (is_error ? errors : warnings) = true;
      lines.buffer() += is_error ? "  ERROR: " : "  WARN:  ";
      lines.buffer() += issue.message;
      lines.buffer() += '\n';
      lines.maybe_flush();
    });
  }
  // Warnings alone still pass; any error fails as a usage error after all issues are printed.
  if (errors) return unexpected(CliError::usage("Validation failed."));
  write_stdout(warnings ? "Valid (with warnings).\n" : "Valid.\n");
  return {};
}

CliResult<void> cmd_inspect(const std::string& path) {
  if (auto checked = check_path(path); !checked) return unexpected(std::move(checked).error());
  // Load and resolve failures share one message form.
  const auto failed = [](const persona::PackError& e) {
    return unexpected(CliError::other("failed to resolve pack: " + e.text()));
  };
  auto pack = persona::load_pack(path);
  if (!pack) return failed(pack.error());
  // The report is written a persona at a time as each is resolved; the pack's checks all come first, so
  // a pack that fails prints nothing.
  Chunks text(write_stdout);
  bool started = false;
  // The buffer is empty on the first call, so assigning the header puts it first; if the callback
  // never runs, no header is printed.
  auto done = persona::resolve_each(*pack, [&](const persona::ResolvedPersona& p) {
    if (!started) {
      text.buffer() =
          header(pack->manifest.name, pack->manifest.id, pack->manifest.version, pack->personas.size());
      started = true;
    }
    render_persona(p, text.buffer());
    text.maybe_flush();
  });
  // Returning runs text's destructor, which writes whatever is still buffered.
  if (!done) return failed(done.error());
  return {};
}

}  // namespace sorn::cli::commands::pack
