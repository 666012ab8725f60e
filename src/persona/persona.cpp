/*
 * Persona markdown is parsed into a PersonaConfig here, and persona settings are turned back into
 * JSON. parse_persona_md splits the text with split_frontmatter, applies the frontmatter and body
 * size limits, reads the YAML through detail::read_frontmatter, checks the required fields and
 * moves every field across, with the body as the prompt. The to_json overloads build objects for
 * triggers, hooks, MCP servers and whole personas; each object goes through sorted so keys come
 * out in byte order, and unset optional fields are left out.
 */
#include "persona/persona.h"

#include <algorithm>
#include <cmath>

#include "util/unicode.h"

namespace sorn::persona {

// The switch names every kind; the empty return after it is reached only by a value outside the
// enum.
std::string PersonaError::text() const {
  switch (kind) {
    case Kind::MissingDelimiters:
      return "missing `---` frontmatter delimiters";
    case Kind::FrontmatterTooLarge:
      return "frontmatter exceeds " + std::to_string(kMaxFrontmatterBytes) + " bytes";
    case Kind::BodyTooLarge:
      return "body exceeds " + std::to_string(kMaxBodyBytes) + " bytes";
    case Kind::Yaml:
      return "failed to parse YAML frontmatter: " + detail;
    case Kind::MissingField:
      return "missing required field: " + detail;
  }
  return {};
}

// Worked example: "---\nname: a\n---\nbody" gives start 4, tail "name: a\n---\nbody", a match at 7
// and after 11 pointing at "\n", so the frontmatter is "name: a" and the body is "body".
Expected<Split, PersonaError> split_frontmatter(std::string_view text) {
  const auto missing = [] { return unexpected(PersonaError{PersonaError::Kind::MissingDelimiters, {}}); };
  // The opening line must be exactly "---" ended by "\n" or "\r\n"; "---" alone or "----" counts
  // as missing delimiters.
  if (text.size() < 4 || text.substr(0, 3) != "---") return missing();
  std::size_t start = 0;
  if (text[3] == '\r') {
    if (text.size() < 5 || text[4] != '\n') return missing();
    start = 5;
  } else if (text[3] == '\n') {
    start = 4;
  } else {
    return missing();
  }
  const std::string_view tail = text.substr(start);
  std::size_t from = 0;
  for (;;) {
    // A "\n---" followed by anything but a line end or the end of text, such as "\n----" or
    // "\n---x", is not the closing line; the search resumes after it.
    const std::size_t p = tail.find("\n---", from);
    if (p == std::string_view::npos) return missing();
    const std::size_t after = p + 4;
    if (after == tail.size() || tail[after] == '\r' || tail[after] == '\n') {
      std::string_view rest = tail.substr(after);
      // Only one line ending after the closing "---" is removed; further blank lines stay in the
      // body, and in CRLF text the frontmatter keeps the "\r" before the closing line.
      if (rest.substr(0, 2) == "\r\n") {
        rest.remove_prefix(2);
      } else if (!rest.empty() && rest[0] == '\n') {
        rest.remove_prefix(1);
      }
      return Split{tail.substr(0, p), rest};
    }
    from = after;
  }
}

Expected<PersonaConfig, PersonaError> parse_persona_md(std::string_view text) {
  Split parts = SORN_TRY(split_frontmatter(text));
  // The frontmatter limit is checked before the body limit, so a file over both reports the
  // frontmatter.
  if (parts.frontmatter.size() > kMaxFrontmatterBytes) {
    return unexpected(PersonaError{PersonaError::Kind::FrontmatterTooLarge, {}});
  }
  if (parts.body.size() > kMaxBodyBytes)
    return unexpected(PersonaError{PersonaError::Kind::BodyTooLarge, {}});

  // The frontmatter starts on the file's second line, after the opening "---".
  auto read = detail::read_frontmatter(parts.frontmatter, 2);
  // The reader's error text becomes the detail.
  if (!read) return unexpected(PersonaError{PersonaError::Kind::Yaml, std::move(read.error())});
  detail::Frontmatter& fm = *read;

  const auto missing = [](std::string what) {
    return unexpected(PersonaError{PersonaError::Kind::MissingField, std::move(what)});
  };
  // Every presence check runs before any emptiness check.
  if (!fm.name) return missing("name");
  if (!fm.display_name) return missing("display_name");
  if (!fm.description) return missing("description");
  // Whitespace-only values count as empty; a blank name together with a missing description
  // reports "description", because presence is checked first.
  if (unicode::trim(*fm.name).empty()) return missing("name (empty)");
  if (unicode::trim(*fm.display_name).empty()) return missing("display_name (empty)");
  if (unicode::trim(*fm.description).empty()) return missing("description (empty)");

  PersonaConfig p;
  p.name = std::move(*fm.name);
  p.display_name = std::move(*fm.display_name);
  p.avatar = std::move(fm.avatar);
  p.description = std::move(*fm.description);
  p.version = std::move(fm.version);
  p.author = std::move(fm.author);
  p.skills = std::move(fm.skills);
  p.mcp_servers = std::move(fm.mcp_servers);
  p.subscribe = std::move(fm.subscribe);
  p.triggers = std::move(fm.triggers);
  p.model = std::move(fm.model);
  p.runtime = std::move(fm.runtime);
  p.temperature = fm.temperature;
  p.max_context_tokens = fm.max_context_tokens;
  p.thread_replies = fm.thread_replies;
  p.broadcast_replies = fm.broadcast_replies;
  p.hooks = std::move(fm.hooks);
  // The body is copied out of the view, so the config does not depend on the input text outliving
  // it.
  p.prompt = std::string(parts.body);
  return p;
}

namespace {

json::Value text_array(const std::vector<std::string>& items) {
  json::Array a;
  a.reserve(items.size());
  for (const auto& s : items) a.emplace_back(s);
  return json::Value(std::move(a));
}

// Generic objects keep their keys in ascending byte order.
json::Value sorted(json::Object o) {
  // Stable, so members with equal keys keep their insertion order.
  std::stable_sort(o.begin(), o.end(),
                   [](const json::Member& a, const json::Member& b) { return a.first < b.first; });
  return json::Value(std::move(o));
}

}  // namespace

// Objects are reserved whole before they are filled (this also keeps g++ 12's bounds analysis quiet).
json::Value to_json(const RespondTo& r) {
  json::Object o;
  o.reserve(3);
  // keywords is always written, as an empty array when there are none, while the two flags appear
  // only when set.
  if (r.all_messages) o.emplace_back("all_messages", *r.all_messages);
  o.emplace_back("keywords", text_array(r.keywords));
  if (r.mentions) o.emplace_back("mentions", *r.mentions);
  return sorted(std::move(o));
}

json::Value to_json(const Hooks& h) {
  json::Object o;
  o.reserve(3);
  if (h.on_message) o.emplace_back("on_message", *h.on_message);
  if (h.on_start) o.emplace_back("on_start", *h.on_start);
  if (h.on_stop) o.emplace_back("on_stop", *h.on_stop);
  return sorted(std::move(o));
}

json::Value to_json(const McpServerConfig& m) {
  json::Object env;
  env.reserve(m.env.size());
  // Environment pairs are put through sorted like any other object, so they come out ordered by
  // name.
  for (const auto& [k, v] : m.env) env.emplace_back(k, v);
  json::Object o;
  o.reserve(4);
  o.emplace_back("args", text_array(m.args));
  o.emplace_back("command", m.command);
  o.emplace_back("env", sorted(std::move(env)));
  o.emplace_back("name", m.name);
  return sorted(std::move(o));
}

json::Value to_json(const PersonaConfig& p) {
  json::Object o;
  // 18 is the member count when every optional field is set.
  o.reserve(18);
  o.emplace_back("name", p.name);
  o.emplace_back("display_name", p.display_name);
  if (p.avatar) o.emplace_back("avatar", *p.avatar);
  o.emplace_back("description", p.description);
  if (p.version) o.emplace_back("version", *p.version);
  if (p.author) o.emplace_back("author", *p.author);
  o.emplace_back("skills", text_array(p.skills));
  json::Array servers;
  for (const auto& s : p.mcp_servers) servers.push_back(to_json(s));
  o.emplace_back("mcp_servers", json::Value(std::move(servers)));
  if (p.subscribe) o.emplace_back("subscribe", text_array(*p.subscribe));
  if (p.triggers) o.emplace_back("triggers", to_json(*p.triggers));
  if (p.model) o.emplace_back("model", *p.model);
  if (p.runtime) o.emplace_back("runtime", *p.runtime);
  if (p.temperature) {
    // JSON has no infinities or NaN.
    o.emplace_back("temperature",
                   std::isfinite(*p.temperature) ? json::Value(*p.temperature) : json::Value());
  }
  if (p.max_context_tokens) o.emplace_back("max_context_tokens", detail::u64_value(*p.max_context_tokens));
  // Both reply flags are optional here and are written whenever the frontmatter set them, false
  // included.
  if (p.thread_replies) o.emplace_back("thread_replies", *p.thread_replies);
  if (p.broadcast_replies) o.emplace_back("broadcast_replies", *p.broadcast_replies);
  if (p.hooks) o.emplace_back("hooks", to_json(*p.hooks));
  o.emplace_back("prompt", p.prompt);
  return sorted(std::move(o));
}

}  // namespace sorn::persona
