#include "util/unified_diff.h"

#include <limits>

#include "util/utf8.h"

namespace sorn::unified_diff {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

// The first old line a hunk touches, 0-based; a hunk without old lines inserts after its start line.
std::uint64_t old_begin(const Hunk& h) {
  return h.old_start > 0 && h.old_count > 0 ? h.old_start - 1 : h.old_start;
}

struct Failure {
  std::optional<std::size_t> offset;  // none: the error is the end of the text
  const char* reason;
};

std::string message(const Failure& f) {
  if (!f.offset) return std::string("error parsing patch: ") + f.reason;
  return "error parsing patch at byte " + std::to_string(*f.offset) + ": " + f.reason;
}

// A line without its terminator ("\n" or "\r\n").
std::string_view bare(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

bool parse_number(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (kMax - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

// "start" or "start,count"; a missing count is 1.
bool parse_range(std::string_view s, std::uint64_t& start, std::uint64_t& count) {
  const auto comma = s.find(',');
  if (comma == std::string_view::npos) {
    count = 1;
    return parse_number(s, start);
  }
  return parse_number(s.substr(0, comma), start) && parse_number(s.substr(comma + 1), count);
}

// "@@ -a[,b] +c[,d] @@" and anything after it (a section heading).
Expected<Hunk, const char*> parse_hunk_header(std::string_view line) {
  if (!line.starts_with("@@ -")) return unexpected("unable to parse hunk header");
  std::string_view rest = line.substr(4);
  const auto plus = rest.find(" +");
  if (plus == std::string_view::npos) return unexpected("unable to parse hunk header");
  const std::string_view old_range = rest.substr(0, plus);
  rest = rest.substr(plus + 2);
  const auto close = rest.find(" @@");
  if (close == std::string_view::npos) return unexpected("hunk header unterminated");
  const std::string_view new_range = rest.substr(0, close);
  Hunk h;
  if (!parse_range(old_range, h.old_start, h.old_count) || !parse_range(new_range, h.new_start, h.new_count))
    return unexpected("can't parse range");
  return h;
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// A file name after "--- " or "+++ ": C-style quoted, or plain up to a tab (a timestamp may follow).
Expected<std::string, Failure> parse_filename(std::string_view s, std::size_t offset) {
  if (s.empty()) return unexpected(Failure{offset, "unable to parse filename"});
  std::string out;
  if (s[0] != '"') {
    const std::string_view name = s.substr(0, s.find('\t'));
    if (name.empty()) return unexpected(Failure{offset, "unable to parse filename"});
    for (std::size_t i = 0; i < name.size(); ++i) {
      const auto c = static_cast<unsigned char>(name[i]);
      if (c == '"' || is_control(c))
        return unexpected(Failure{offset + i, "invalid char in unquoted filename"});
    }
    out.assign(name);
  } else {
    std::size_t i = 1;
    for (;;) {
      if (i >= s.size()) return unexpected(Failure{offset + i, "filename unterminated"});
      const auto c = static_cast<unsigned char>(s[i]);
      if (c == '"') break;
      if (c != '\\') {
        if (is_control(c)) return unexpected(Failure{offset + i, "invalid unescaped character"});
        out.push_back(static_cast<char>(c));
        ++i;
        continue;
      }
      if (i + 1 >= s.size()) return unexpected(Failure{offset + i, "expected escaped character"});
      const char e = s[i + 1];
      static constexpr std::string_view kFrom = "abfnrtv\\\"";
      static constexpr std::string_view kTo = "\a\b\f\n\r\t\v\\\"";
      if (const auto k = kFrom.find(e); k != std::string_view::npos) {
        out.push_back(kTo[k]);
        i += 2;
      } else if (e >= '0' && e <= '7') {
        // Up to three octal digits: one byte of the name.
        unsigned v = 0;
        std::size_t j = i + 1;
        for (; j < s.size() && j < i + 4 && s[j] >= '0' && s[j] <= '7'; ++j) v = v * 8 + unsigned(s[j] - '0');
        if (v > 0xFF) return unexpected(Failure{offset + i, "invalid escaped character"});
        out.push_back(static_cast<char>(v));
        i = j;
      } else {
        return unexpected(Failure{offset + i, "invalid escaped character"});
      }
    }
    const std::string_view after = s.substr(i + 1);
    if (!after.empty() && after[0] != '\t')
      return unexpected(Failure{offset + i + 1, "unable to parse filename"});
  }
  if (!utf8::is_valid(out)) return unexpected(Failure{offset, "filename is not valid UTF-8"});
  return out;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Expected<Patch, Failure> run() {
    Patch patch;
    bool trailer = false;       // after a mail signature separator ("-- "): ignored to the end
    bool ended_at_eof = false;  // the last hunk reached the end of a side ("\ No newline")
    std::uint64_t prev_end = 0;
    while (pos_ < text_.size()) {
      const std::size_t start = pos_;
      const std::string_view line = next_line();
      if (line.starts_with("@@")) {
        if (trailer) return unexpected(Failure{start, "orphaned hunk header after trailing content"});
        auto header = parse_hunk_header(bare(line));
        if (!header) return unexpected(Failure{start, header.error()});
        Hunk h = std::move(*header);
        if (!patch.hunks.empty() && (ended_at_eof || old_begin(h) < prev_end))
          return unexpected(Failure{start, "hunks not in order or overlap"});
        if (auto body = parse_body(h, ended_at_eof); !body) return unexpected(body.error());
        prev_end = saturating_add(old_begin(h), h.old_count);
        patch.hunks.push_back(std::move(h));
        continue;
      }
      if (patch.hunks.empty()) {
        if (auto ok = header_line(patch, line, start); !ok) return unexpected(ok.error());
        continue;
      }
      if (trailer) continue;
      // Past the first hunk every line belongs to a hunk: a line that does not (a mistyped header, stray
      // text) would otherwise hide the hunks after it, so the whole patch is refused. Two endings carry
      // nothing and pass: the signature of a mailed patch, and blank lines at the very end.
      // "-- " is also the deletion of a line "- ": it opens a signature only when signature text follows,
      // as `git format-patch` writes it. Otherwise it is a hunk line past the header's counts, refused as
      // any other; dropping it would lose that deletion in silence.
      if (bare(line) == "-- " && signature_follows()) {
        trailer = true;
        continue;
      }
      if (bare(line).empty() && only_blank_lines_left()) break;
      switch (line[0]) {
        case ' ':
        case '+':
        case '-':
          return unexpected(Failure{start, "expected end of hunk"});
        case '\\':
          return unexpected(Failure{start, "unexpected 'No newline at end of file' line"});
        case '@':
          return unexpected(Failure{start, "unable to parse hunk header"});
        default:
          return unexpected(Failure{start, "unexpected line in hunk body"});
      }
    }
    if (patch.hunks.empty()) return unexpected(Failure{std::nullopt, "unexpected EOF"});
    return patch;
  }

 private:
  std::string_view next_line() {
    const auto nl = text_.find('\n', pos_);
    const std::size_t end = nl == std::string_view::npos ? text_.size() : nl + 1;
    const std::string_view line = text_.substr(pos_, end - pos_);
    pos_ = end;
    return line;
  }

  // The next line is signature text: there is one, it is not blank, and it could not stand in or start a
  // hunk (no context, deletion, insertion or no-newline line, no hunk header).
  bool signature_follows() const {
    const std::string_view next = bare(text_.substr(pos_, text_.find('\n', pos_) - pos_));
    if (next.empty() || next.starts_with("@@")) return false;
    switch (next[0]) {
      case ' ':
      case '+':
      case '-':
      case '\\':
        return false;
      default:
        return true;
    }
  }

  bool only_blank_lines_left() const {
    return text_.find_first_not_of("\r\n", pos_) == std::string_view::npos;
  }

  Expected<void, Failure> header_line(Patch& patch, std::string_view line, std::size_t start) {
    const bool old_name = line.starts_with("--- ");
    if (!old_name && !line.starts_with("+++ ")) return {};  // "diff --git", "index ..." and the like
    auto& slot = old_name ? patch.original : patch.modified;
    if (slot) return unexpected(Failure{start, old_name ? "multiple '---' lines" : "multiple '+++' lines"});
    auto name = parse_filename(bare(line).substr(4), start + 4);
    if (!name) return unexpected(name.error());
    slot = std::move(*name);
    return {};
  }

  // Reads the hunk's lines until both declared counts are met, then an optional no-newline marker.
  Expected<void, Failure> parse_body(Hunk& h, bool& ended_at_eof) {
    std::uint64_t old_left = h.old_count, new_left = h.new_count;
    bool old_eof = false, new_eof = false, marked = false;
    auto mark = [&](std::size_t at) -> Expected<void, Failure> {
      if (h.lines.empty() || marked)
        return unexpected(Failure{at, "unexpected 'No newline at end of file' line"});
      Line& last = h.lines.back();
      last.text.remove_suffix(1);  // every body line ends with "\n" (checked when read)
      if (last.kind != LineKind::Insert) old_eof = true;
      if (last.kind != LineKind::Delete) new_eof = true;
      marked = true;
      return {};
    };
    while (old_left > 0 || new_left > 0) {
      if (pos_ >= text_.size()) return unexpected(Failure{std::nullopt, "unexpected EOF"});
      const std::size_t start = pos_;
      const std::string_view line = next_line();
      const char c = line[0];
      if ((c == ' ' || c == '-' || c == '+') && !line.ends_with('\n'))
        return unexpected(Failure{start, "missing newline"});
      const char* mismatch = "hunk header does not match hunk";
      switch (c) {
        case ' ':
          if (old_eof || new_eof) return unexpected(Failure{start, "expected end of hunk"});
          if (old_left == 0 || new_left == 0) return unexpected(Failure{start, mismatch});
          --old_left;
          --new_left;
          h.lines.push_back({LineKind::Context, line.substr(1)});
          marked = false;
          break;
        case '-':
          if (old_eof) return unexpected(Failure{start, "expected no more deleted lines"});
          if (old_left == 0) return unexpected(Failure{start, mismatch});
          --old_left;
          h.lines.push_back({LineKind::Delete, line.substr(1)});
          marked = false;
          break;
        case '+':
          if (new_eof) return unexpected(Failure{start, "expected no more inserted lines"});
          if (new_left == 0) return unexpected(Failure{start, mismatch});
          --new_left;
          h.lines.push_back({LineKind::Insert, line.substr(1)});
          marked = false;
          break;
        case '\\':
          if (auto ok = mark(start); !ok) return ok;
          break;
        default:
          if (line.starts_with("@@")) return unexpected(Failure{start, mismatch});
          return unexpected(Failure{start, "unexpected line in hunk body"});
      }
    }
    if (pos_ < text_.size() && text_[pos_] == '\\') {
      const std::size_t start = pos_;
      next_line();
      if (auto ok = mark(start); !ok) return ok;
    }
    ended_at_eof = old_eof || new_eof;
    return {};
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

Expected<Patch, std::string> parse(std::string_view text) {
  auto r = Parser(text).run();
  if (!r) return unexpected(message(r.error()));
  return std::move(*r);
}

std::vector<std::string_view> split_lines(std::string_view value) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < value.size()) {
    const auto nl = value.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? value.size() : nl + 1;
    lines.push_back(value.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

Expected<std::string, std::string> apply(std::string_view value, const Patch& patch) {
  const auto lines = split_lines(value);
  const std::uint64_t total = lines.size();
  std::size_t extra = 0;
  for (const auto& h : patch.hunks)
    for (const auto& l : h.lines)
      if (l.kind == LineKind::Insert) extra += l.text.size();
  std::string out;
  out.reserve(value.size() + extra);
  std::size_t hunk_no = 0;
  auto fail = [&] { return unexpected("error applying hunk #" + std::to_string(hunk_no)); };
  // A piece after a line that has no terminator would join the two lines.
  auto append = [&](std::string_view piece) {
    if (piece.empty()) return true;
    if (!out.empty() && out.back() != '\n') return false;
    out.append(piece);
    return true;
  };

  std::uint64_t cursor = 0;
  for (const auto& h : patch.hunks) {
    ++hunk_no;
    const std::uint64_t begin = old_begin(h);
    if (begin < cursor || begin > total || h.old_count > total - begin) return fail();
    std::uint64_t at = begin;
    for (const auto& l : h.lines) {
      if (l.kind == LineKind::Insert) continue;
      if (at >= begin + h.old_count || lines[at] != l.text) return fail();
      ++at;
    }
    if (at != begin + h.old_count) return fail();
    for (std::uint64_t i = cursor; i < begin; ++i)
      if (!append(lines[i])) return fail();
    for (const auto& l : h.lines)
      if (l.kind != LineKind::Delete && !append(l.text)) return fail();
    cursor = begin + h.old_count;
  }
  for (std::uint64_t i = cursor; i < total; ++i)
    if (!append(lines[i])) return fail();
  return out;
}

}  // namespace sorn::unified_diff
