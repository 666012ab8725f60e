// Channel templates that the desktop application keeps in "channel-templates.json": where the file is,
// how it is read, and how a template is found by name. The tool only reads the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"

namespace sorn::cli::commands::channel_templates {

// The desktop application's folder in the per-user data folder.
inline constexpr const char* kDesktopAppId = "com.sorn.desktop";
// Larger files are refused rather than read into memory.
inline constexpr std::size_t kMaxTemplatesFileBytes = 16u << 20;

struct TemplateTeamEntry {
  std::string team_id;  // "teamId"
};
struct TemplateAgentEntry {
  std::string persona_id;  // "personaId"
};
struct TemplateAgentRoster {
  std::vector<TemplateAgentEntry> personas;
  std::vector<TemplateTeamEntry> teams;
};
struct ChannelTemplateRecord {
  std::string name;
  std::optional<std::string> description;
  std::string channel_type;
  std::string visibility;
  std::optional<std::string> canvas_template;
  TemplateAgentRoster agents;
};

std::string default_channel_type();  // "stream"
std::string default_visibility();    // "open"

// Environment look-up; nullptr means the process environment.
using GetEnv = const char* (*)(const char*);

// --templates-file as given, else <data folder>/com.sorn.desktop/templates/channel-templates.json, the data
// folder being $XDG_DATA_HOME when it is an absolute path, else <home>/.local/share.
CliResult<std::string> resolve_templates_path(const std::optional<std::string>& templates_file,
                                              GetEnv getenv_fn = nullptr);

// The records of a file's text, in file order; the error is the reader's message (without the path).
Expected<std::vector<ChannelTemplateRecord>, std::string> parse_templates(std::string_view text);

CliResult<std::vector<ChannelTemplateRecord>> load_templates(const std::string& path);
// The first record whose name equals the wanted one under ASCII case folding.
CliResult<ChannelTemplateRecord> find_template(const std::string& path, std::string_view name);

}  // namespace sorn::cli::commands::channel_templates
