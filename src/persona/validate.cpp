/*
 * Collects every problem in a pack instead of stopping at the first. validate_pack loads the pack,
 * and a failed load is then the only issue. Otherwise it checks persona names, gathers the skill
 * folders the personas name and releases the loaded pack. It then reads plugin.json again for
 * unknown keys and trigger types, and compares each SKILL.md's declared name with its folder.
 * Issues go through Report to the caller's callback as they are found, grouped as names, manifest,
 * then skills, with errors and warnings interleaved.
 */
#include "persona/validate.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <set>

#include "persona/pack.h"
#include "persona/persona.h"
#include "persona/resolve.h"
#include "util/json.h"
#include "util/utf8.h"

namespace sorn::persona {

namespace fs = std::filesystem;

// True if any issue is an error; an empty report has neither errors nor warnings.
bool ValidationReport::has_errors() const {
  return std::any_of(issues.begin(), issues.end(),
                     [](const ValidationIssue& i) { return i.severity == Severity::Error; });
}

bool ValidationReport::has_warnings() const {
  return std::any_of(issues.begin(), issues.end(),
                     [](const ValidationIssue& i) { return i.severity == Severity::Warning; });
}

namespace {

// Keys plugin.json may use at top level; any other key is warned about, not refused.
constexpr std::array<std::string_view, 16> kTopKeys = {
    "$schema",      "id",         "name",     "version", "description", "author",   "license",
    "homepage",     "repository", "keywords", "engines", "personas",    "defaults", "pack_instructions",
    "hooks_config", "mcp_config"};
// respond_to sits beside triggers because check_manifest reads either one as the trigger settings.
constexpr std::array<std::string_view, 8> kDefaultsKeys = {
    "subscribe",   "triggers",           "respond_to",     "model",
    "temperature", "max_context_tokens", "thread_replies", "broadcast_replies"};
constexpr std::array<std::string_view, 3> kTriggerKeys = {"mentions", "keywords", "all_messages"};

// All three JSON number kinds print as "number"; the return after the switch only covers a value
// outside the enum.
const char* type_word(const json::Value& v) {
  switch (v.type()) {
    case json::Type::Null:
      return "null";
    case json::Type::Bool:
      return "bool";
    case json::Type::Int:
    case json::Type::UInt:
    case json::Type::Double:
      return "number";
    case json::Type::String:
      return "string";
    case json::Type::Array:
      return "array";
    case json::Type::Object:
      return "object";
  }
  return "null";
}

// Turns the caller's callback into error and warn calls. It keeps a reference, so it must not
// outlive the callback; in validate_pack both live for one call.
class Report {
 public:
  explicit Report(const std::function<void(const ValidationIssue&)>& each) : each_(each) {}
  void error(std::string m) { each_({Severity::Error, std::move(m)}); }
  void warn(std::string m) { each_({Severity::Warning, std::move(m)}); }

 private:
  const std::function<void(const ValidationIssue&)>& each_;
};

// Warns once per unknown key in ascending byte order, not document order: "personna" is reported
// before "zeta".
template <std::size_t N>
void unknown_keys(const json::Value& obj, const std::array<std::string_view, N>& known,
                  const std::string& prefix, Report& report) {
  std::set<std::string> unknown;  // ascending byte order, a repeated key once
  for (const auto& [key, val] : obj.as_object()) {
    if (std::find(known.begin(), known.end(), key) == known.end()) unknown.insert(key);
  }
  for (const auto& key : unknown) report.warn(prefix + "unknown key \"" + key + "\"");
}

// Every rule is checked for every persona, so one name can yield both a length and a character
// error, length first. Length counts bytes: 33 two-byte letters make 66 and exceed 64. A name is
// reported again on each repeat after its first use. Zero personas is reported after the loop,
// which then did nothing.
void check_names(const LoadedPack& pack, Report& report) {
  std::set<std::string> seen;
  for (const auto& shared : pack.personas) {
    const LoadedPersona& p = *shared;
    if (!seen.insert(p.name).second) report.error("duplicate persona name \"" + p.name + "\"");
    if (p.name.size() > kMaxPersonaNameBytes) {
      report.error("persona name \"" + p.name + "\" exceeds 64 characters (got " +
                   std::to_string(p.name.size()) + ")");
    }
    if (!name_chars_valid(p.name)) {
      report.error("persona name \"" + p.name + "\" contains invalid characters (allowed: [a-zA-Z0-9_-])");
    }
  }
  if (pack.personas.empty()) report.error("pack contains zero personas");
}

// A non-object yields one error and stops. Otherwise each present field is type-checked, keywords
// item by item with its index; an absent field is fine.
void check_trigger_types(const json::Value& triggers, Report& report) {
  const std::string label = "defaults.triggers";
  if (!triggers.is_object()) {
    report.error(label + ": expected object, got " + type_word(triggers));
    return;
  }
  if (const auto* v = triggers.find("mentions"); v != nullptr && !v->is_bool()) {
    report.error(label + ".mentions: expected bool, got " + type_word(*v));
  }
  if (const auto* v = triggers.find("keywords"); v != nullptr) {
    if (v->is_array()) {
      const auto& items = v->as_array();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].is_string()) {
          report.error(label + ".keywords[" + std::to_string(i) + "]: expected string, got " +
                       type_word(items[i]));
        }
      }
    } else {
      report.error(label + ".keywords: expected array, got " + type_word(*v));
    }
  }
  if (const auto* v = triggers.find("all_messages"); v != nullptr && !v->is_bool()) {
    report.error(label + ".all_messages: expected bool, got " + type_word(*v));
  }
}

void check_manifest(const fs::path& root, Report& report) {
  // Each early return adds no issue: a manifest outside the root, unreadable, over
  // kMaxManifestBytes or not a JSON object is simply not checked for keys here.
  auto file = fs_util::confined(root, root / ".plugin" / "plugin.json");
  if (!file) return;
  auto text = read_bounded_file(*file, kMaxManifestBytes);
  if (!text) return;
  auto value = json::parse(*text);
  if (!value || !value->is_object()) return;

  unknown_keys(*value, kTopKeys, "plugin.json ", report);
  const json::Value* defaults = value->find("defaults");
  if (defaults == nullptr || !defaults->is_object()) return;
  unknown_keys(*defaults, kDefaultsKeys, "plugin.json defaults: ", report);
  const json::Value* triggers = defaults->find("triggers");
  // triggers wins when both are present; respond_to is read only when triggers is absent.
  if (triggers == nullptr) triggers = defaults->find("respond_to");
  if (triggers == nullptr) return;
  if (triggers->is_object()) unknown_keys(*triggers, kTriggerKeys, "plugin.json defaults.triggers: ", report);
  // Runs for non-objects too, so a value that is not an object is reported as such.
  check_trigger_types(*triggers, report);
}

// The last path component of a persona's skill entry: trailing slashes dropped, "." components ignored;
// nothing for an empty entry or one that ends in "..".
std::optional<std::string> skill_component(std::string_view entry) {
  // Splits on every slash, keeping the last part that is neither empty nor ".". Tracing
  // "tools/review/": parts "tools", "review" and "" give "review". "x/.." ends in ".." and gives
  // nothing, and "/" and "" have no kept part. The loop runs while start is at most the size, so a
  // trailing empty part is visited; it ends once start passes the size.
  std::optional<std::string> last;
  std::size_t start = 0;
  while (start <= entry.size()) {
    std::size_t end = entry.find('/', start);
    if (end == std::string_view::npos) end = entry.size();
    std::string_view part = entry.substr(start, end - start);
    if (!part.empty() && part != ".") last = std::string(part);
    start = end + 1;
  }
  if (last && *last == "..") return std::nullopt;
  return last;
}

// The folder names the personas' skill entries give, each once, in the order found. A persona listed
// several times names its skills once.
std::vector<std::string> persona_skill_names(const LoadedPack& pack) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  std::set<const LoadedPersona*> visited;
  for (const auto& p : pack.personas) {
    // The same shared persona can appear more than once in pack.personas; its skill entries are
    // read only the first time.
    if (!visited.insert(p.get()).second) continue;
    for (const auto& entry : p->skills) {
      auto name = skill_component(entry);
      // Two personas naming the same folder keep it once, at its first position.
      if (name && seen.insert(*name).second) names.push_back(std::move(*name));
    }
  }
  return names;
}

void check_skills(const std::string& typed, const fs::path& root, const std::vector<std::string>& named,
                  Report& report) {
  // base keeps the path as the caller typed it, while confinement is checked against the canonical
  // root.
  const fs::path base = fs::path(typed) / "skills";
  std::vector<std::string> folders;  // names inside the skills folder, in the order found
  std::set<std::string> listed;
  const auto add = [&](const std::string& name) {
    if (listed.insert(name).second) folders.push_back(name);
  };
  std::error_code ec;
  // Named folders come first. is_directory follows links, so a named link is kept only when it
  // resolves inside the root.
  for (const auto& name : named) {
    const fs::path dir = base / name;
    if (fs::is_directory(dir, ec) && fs_util::confined(root, dir)) add(name);
  }
  // Then every real directory in the listing is added; symlink_status means a link to a directory
  // is never added here. An iterator error ends the listing without an issue, and listed keeps a
  // folder found both ways once.
  if (fs::is_directory(base, ec) && fs_util::confined(root, base)) {
    fs::directory_iterator it(base, ec);
    const fs::directory_iterator end;
    while (!ec && it != end) {
      std::error_code entry_ec;
      if (it->symlink_status(entry_ec).type() == fs::file_type::directory && !entry_ec) {
        add(it->path().filename().native());
      }
      it.increment(ec);
    }
  }

  for (const auto& name : folders) {
    const fs::path dir = base / name;
    // A SKILL.md that is missing or resolves outside the root is skipped without an issue.
    auto file = fs_util::confined(root, dir / "SKILL.md");
    if (!file) continue;
    auto text = read_bounded_file(*file);
    if (!text) {
      // An unreadable or over-long SKILL.md is not skipped in silence.
      report.warn("skill skills/" + utf8::to_lossy(name) + ": " + text.error().text());
      continue;
    }
    auto split = split_frontmatter(*text);
    // No frontmatter, no name from skill_name, or a folder name that is not valid UTF-8 ends this
    // folder's check without an issue. The read warning above uses to_lossy because it comes
    // before that UTF-8 check.
    if (!split) continue;
    auto declared = skill_name(split->frontmatter);
    if (!declared || !utf8::is_valid(name)) continue;
    if (*declared != name) {
      report.warn("skill skills/" + name + ": name \"" + *declared + "\" differs from directory name \"" +
                  name + "\"");
    }
  }
}

}  // namespace

void validate_pack(const std::string& path, const std::function<void(const ValidationIssue&)>& each) {
  Report report(each);
  // A failed load is the only issue reported, since the later checks need the loaded personas.
  auto loaded = load_pack(path);
  if (!loaded) {
    report.error("pack failed to load: " + loaded.error().text());
    return;
  }
  check_names(*loaded, report);
  const std::vector<std::string> skills = persona_skill_names(*loaded);
  loaded = LoadedPack{};  // the manifest is read again below: not both at once

  std::error_code ec;
  // If the typed path cannot be made canonical, the manifest and skill checks are skipped without
  // an issue.
  const fs::path root = fs::canonical(path, ec);
  if (!ec) {
    check_manifest(root, report);
    check_skills(path, root, skills, report);
  }
}

ValidationReport validate_pack(const std::string& path) {
  ValidationReport report;
  // Keeps every issue in the order it was handed over.
  validate_pack(path, [&](const ValidationIssue& issue) { report.issues.push_back(issue); });
  return report;
}

}  // namespace sorn::persona
