#include "sdk/mentions.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <variant>

#include "nostr/nip19.h"
#include "util/hex.h"
#include "util/text.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace sorn::sdk {

namespace {

// Space, tab, line feed, form feed, carriage return; not the vertical tab.
bool is_ascii_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// True when only ASCII white space lies between the start of pos's line and pos. Walks back over
// white space only, so the scans of different fences never overlap.
bool at_line_start(std::string_view text, std::size_t pos) {
  while (pos > 0) {
    const char c = text[pos - 1];
    if (c == '\n') return true;
    if (!is_ascii_ws(c)) return false;
    --pos;
  }
  return true;
}

bool starts_fence(std::string_view text, std::size_t pos) { return text.substr(pos, 3) == "```"; }

// End (exclusive) of a fenced region opened at `open`: past the line feed of the closing fence's line,
// or the end of the text when no closing fence follows.
std::size_t fenced_region_end(std::string_view text, std::size_t open) {
  std::size_t from = open + 3;
  for (;;) {
    const std::size_t close = text.find("```", from);
    if (close == std::string_view::npos) return text.size();
    if (at_line_start(text, close)) {
      const std::size_t lf = text.find('\n', close + 3);
      return lf == std::string_view::npos ? text.size() : lf + 1;
    }
    from = close + 3;
  }
}

}  // namespace

std::string strip_code_regions(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t tick = text.find('`', i);
    if (tick == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, tick - i));
    if (starts_fence(text, tick) && at_line_start(text, tick)) {
      out.push_back(' ');
      i = fenced_region_end(text, tick);
      continue;
    }
    // An inline span needs a partner backtick before the end of the line.
    const std::size_t partner = text.find_first_of("`\n", tick + 1);
    if (partner != std::string_view::npos && text[partner] == '`') {
      out.push_back(' ');
      i = partner + 1;
      continue;
    }
    out.push_back('`');
    i = tick + 1;
  }
  return out;
}

std::vector<std::string> extract_nostr_uris(std::string_view text) {
  constexpr std::string_view kPrefix = "nostr:npub1";
  constexpr std::size_t kSchemeLen = 6;   // "nostr:"
  constexpr std::size_t kEntityLen = 63;  // "npub1" + 58
  std::vector<std::string> keys;
  std::unordered_set<std::string> seen;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(kPrefix, from);
    if (at == std::string_view::npos) break;
    from = at + kPrefix.size();
    const std::size_t start = at + kSchemeLen;
    if (text.size() - start < kEntityLen) continue;
    std::string_view candidate = text.substr(start, kEntityLen);
    bool alnum = true;
    for (char c : candidate) alnum = alnum && is_ascii_alnum(c);
    if (!alnum) continue;  // an all-ASCII candidate also ends on a character boundary
    auto entity = nip19::decode(text::ascii_lower(candidate));
    if (!entity) continue;
    const auto* npub = std::get_if<nip19::Npub>(&*entity);
    if (npub == nullptr) continue;
    std::string key = hex::encode(npub->pubkey);
    if (seen.insert(key).second) keys.push_back(std::move(key));
  }
  return keys;
}

namespace {

// The known names sorted by their ASCII-folded bytes. Narrowing the sorted range one byte of the
// text at a time finds every known name that the text after an "@" starts with, in time that grows
// with the names' length and only logarithmically with their number; building it allocates once.
class KnownNames {
 public:
  explicit KnownNames(std::span<const std::string> known) {
    names_.reserve(known.size());
    for (const std::string& name : known) {
      std::string_view trimmed = unicode::trim(name);
      if (!trimmed.empty()) names_.push_back(trimmed);
    }
    std::sort(names_.begin(), names_.end(), [](std::string_view a, std::string_view b) {
      const std::size_t n = std::min(a.size(), b.size());
      for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(text::ascii_lower(a[i]));
        const auto y = static_cast<unsigned char>(text::ascii_lower(b[i]));
        if (x != y) return x < y;
      }
      return a.size() < b.size();
    });
  }

  // Byte length of the longest known name that `rest` starts with and that ends at a mention boundary,
  // or 0 when none does.
  std::size_t longest_match(std::string_view rest) const {
    std::size_t best = 0;
    auto lo = names_.begin();
    auto hi = names_.end();
    for (std::size_t depth = 0; lo != hi; ++depth) {
      // Every name in [lo, hi) starts with rest[0, depth) folded; those of exactly that length come first.
      while (lo != hi && lo->size() == depth) {
        if (depth > 0 && ends_mention(rest, depth)) best = depth;
        ++lo;
      }
      if (depth == rest.size()) break;
      const auto c = static_cast<unsigned char>(text::ascii_lower(rest[depth]));
      auto at = [depth](std::string_view name) {
        return static_cast<unsigned char>(text::ascii_lower(name[depth]));
      };
      lo = std::partition_point(lo, hi, [&](std::string_view name) { return at(name) < c; });
      hi = std::partition_point(lo, hi, [&](std::string_view name) { return at(name) == c; });
    }
    return best;
  }

 private:
  static bool ends_mention(std::string_view rest, std::size_t len) {
    if (len == rest.size()) return true;
    if (!utf8::is_char_boundary(rest, len)) return false;
    switch (rest[len]) {
      case '\t':
      case '\n':
      case '\f':
      case '\r':
      case ' ':
      case '!':
      case ')':
      case ',':
      case '.':
      case ':':
      case ';':
      case '?':
      case ']':
      case '}':
        return true;
      default:
        return false;
    }
  }

  std::vector<std::string_view> names_;
};

bool is_run_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; }

}  // namespace

std::vector<std::string> extract_at_mentions_with_known(std::string_view text,
                                                        std::span<const std::string> known) {
  std::vector<std::string> mentions;
  if (text.find('@') == std::string_view::npos) return mentions;

  const KnownNames names(known);

  std::unordered_set<std::string> seen;
  for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    if (at > 0 && !is_ascii_ws(text[at - 1])) continue;
    std::string_view rest = text.substr(at + 1);
    if (rest.empty()) continue;
    std::size_t len = names.longest_match(rest);
    if (len == 0) {
      while (len < rest.size() && is_run_char(rest[len])) ++len;
      if (len == 0) continue;
    }
    std::string mention = text::ascii_lower(rest.substr(0, len));
    if (seen.insert(mention).second) mentions.push_back(std::move(mention));
  }
  return mentions;
}

}  // namespace sorn::sdk
