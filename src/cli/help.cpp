// Help and usage texts of the argument parser, and the colour decision for them.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "cli/args.h"

namespace sorn::cli::args {

namespace {

// With on false both methods return the text unchanged, so plain and styled widths agree. With on
// true they wrap the text in terminal escape sequences ending in a reset, which add bytes but take
// no columns.
struct Style {
  bool on = false;
  std::string heading(std::string_view s) const {
    return on ? "\x1b[1m\x1b[4m" + std::string(s) + "\x1b[0m" : std::string(s);
  }
  std::string literal(std::string_view s) const {
    return on ? "\x1b[1m" + std::string(s) + "\x1b[0m" : std::string(s);
  }
};

// Uses the getenv supplied in the options when there is one, else the process environment, so
// callers can fix the values shown in [env: ...].
const char* lookup_env(const ParseOptions& o, const char* name) {
  return o.getenv ? o.getenv(name) : std::getenv(name);
}

const char* kHelpCommandAbout = "Print this message or the help of the given subcommand(s)";

// Whether --help would show more than -h: a long about, or a visible argument with long help or a
// possible value carrying help. Hidden arguments never count. Both the long layout and the hint on
// the help flag depend on this answer.
bool has_long_help(const Command& c) {
  if (!c.long_about_.empty()) return true;
  return std::any_of(c.args_.begin(), c.args_.end(), [](const Arg& a) {
    if (a.hidden_) return false;
    if (!a.long_help_.empty()) return true;
    return std::any_of(a.possible_.begin(), a.possible_.end(),
                       [](const PossibleValue& p) { return !p.help.empty(); });
  });
}

// "[env: X=v]", "[default: v]", "[possible values: a, b]".
std::vector<std::string> spec_values(const Arg& a, bool list_possible, const ParseOptions& opts) {
  std::vector<std::string> out;
  if (!a.env_.empty()) {
    std::string s = "[env: " + a.env_;
    // The current value follows '=', passed through shown_as_ when that is set; an unset variable
    // leaves nothing after the '=', as in [env: X=].
    if (a.show_env_value_) {
      const char* v = lookup_env(opts, a.env_.c_str());
      s += "=";
      if (v) s += a.shown_as_ ? a.shown_as_(v) : std::string(v);
    }
    s += "]";
    out.push_back(std::move(s));
  }
  if (a.default_) out.push_back("[default: " + (a.shown_as_ ? a.shown_as_(*a.default_) : *a.default_) + "]");
  // The long layout passes false when the values already have their own block with help, so they
  // are not listed twice.
  if (list_possible && !a.possible_.empty()) {
    std::string s = "[possible values: ";
    for (std::size_t i = 0; i < a.possible_.size(); ++i) {
      if (i) s += ", ";
      s += a.possible_[i].name;
    }
    s += "]";
    out.push_back(std::move(s));
  }
  return out;
}

// The literal part of an argument's line and its plain width.
std::pair<std::string, std::size_t> arg_spec(const Arg& a, const Style& st) {
  // plain is built beside styled only to measure columns, since escape sequences would inflate
  // styled.size(). Positionals come back unstyled, so their text is their width.
  std::string plain;
  std::string styled;
  if (a.positional_) {
    plain = "<" + a.value_name_ + ">";
    if (a.repeatable_) plain += "...";
    return {plain, plain.size()};
  }
  if (a.short_) {
    plain += std::string("-") + a.short_;
    styled += st.literal(std::string("-") + a.short_);
    if (!a.long_.empty()) {
      plain += ", ";
      styled += ", ";
    }
  } else {
    // Four spaces match the width of '-x, ', so long flags line up whether or not a short one
    // exists: '-l, --limit <N>' and '    --json' both put '--' at column 4.
    plain += "    ";
    styled += "    ";
  }
  if (!a.long_.empty()) {
    plain += "--" + a.long_;
    styled += st.literal("--" + a.long_);
  }
  if (a.takes_value_) {
    plain += " <" + a.value_name_ + ">";
    styled += " <" + a.value_name_ + ">";
  }
  return {styled, plain.size()};
}

// spec is styled and width is its plain column count. arg is set for argument rows, which build
// their help from the Arg; command rows and the help flag leave it null and use help.
struct Row {
  std::string spec;
  std::size_t width = 0;
  const Arg* arg = nullptr;
  std::string help;  // for commands and the help flag
};

void render_rows_short(std::string& out, const std::vector<Row>& rows, const ParseOptions& opts) {
  std::size_t w = 0;
  // Help starts two columns after the widest spec. With widths 15 and 10, w is 15 and the narrower
  // row gets 7 spaces of padding.
  for (const auto& r : rows) w = std::max(w, r.width);
  for (const auto& r : rows) {
    std::string help = r.help;
    if (r.arg) {
      help = r.arg->help_;
      const auto specs = spec_values(*r.arg, true, opts);
      for (const auto& s : specs) {
        if (!help.empty()) help += ' ';
        help += s;
      }
    }
    out += "  " + r.spec;
    if (!help.empty()) {
      out += std::string(w - r.width + 2, ' ');
      out += help;
    }
    out += '\n';
  }
}

// Each row puts its spec on a line of its own and its text below, in blocks indented by ten
// spaces, with blank lines between blocks and between rows. The blocks are the long help (or else
// the short one), a possible-values list when any value has help, then the env and default notes.
void render_rows_long(std::string& out, const std::vector<Row>& rows, const ParseOptions& opts) {
  const std::string indent(10, ' ');
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const auto& r = rows[k];
    if (k) out += '\n';
    out += "  " + r.spec + '\n';
    std::vector<std::string> blocks;
    if (r.arg) {
      const Arg& a = *r.arg;
      const std::string& text = a.long_help_.empty() ? a.help_ : a.long_help_;
      if (!text.empty()) blocks.push_back(text);
      const bool possible_with_help = std::any_of(a.possible_.begin(), a.possible_.end(),
                                                  [](const PossibleValue& p) { return !p.help.empty(); });
      if (possible_with_help) {
        std::size_t pw = 0;
        // Pads after each name so the helps align: names 'json' and 'table' give pw 5, so 'json:'
        // is followed by two spaces and 'table:' by one.
        for (const auto& p : a.possible_) pw = std::max(pw, p.name.size());
        std::string b = "Possible values:";
        for (const auto& p : a.possible_) {
          b += "\n- " + p.name;
          if (!p.help.empty()) {
            b += ':';
            b.append(pw - p.name.size() + 1, ' ');
            b += p.help;
          }
        }
        blocks.push_back(b);
      }
      std::string specs;
      for (const auto& s : spec_values(a, !possible_with_help, opts)) {
        if (!specs.empty()) specs += '\n';
        specs += s;
      }
      if (!specs.empty()) blocks.push_back(specs);
    } else if (!r.help.empty()) {
      blocks.push_back(r.help);
    }
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      if (b) out += '\n';  // a blank line between blocks
      std::size_t start = 0;
      const std::string& text = blocks[b];
      // The <= also emits the piece after a final newline, so a text ending in '\n' adds a blank
      // line. Empty lines get no indent, which leaves no trailing spaces.
      while (start <= text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(start, nl - start);
        out += line.empty() ? "" : indent + line;
        out += '\n';
        start = nl + 1;
      }
    }
  }
}

void section(std::string& out, const Style& st, std::string_view title) {
  out += '\n';
  out += st.heading(title);
  out += '\n';
}

}  // namespace

// Joins the command names along path, then describes the last command: [OPTIONS] when a visible
// optional flag exists, each required flag spelled out, positionals as <X> when required and [X]
// when not, with '...' when repeatable, and <COMMAND> or [COMMAND] when it has subcommands. An
// empty path gives an empty string.
std::string render_usage(const std::vector<const Command*>& path) {
  std::string out;
  for (std::size_t k = 0; k < path.size(); ++k) {
    if (k) out += ' ';
    out += path[k]->name_;
  }
  if (path.empty()) return out;
  const Command& c = *path.back();
  const bool any_optional = std::any_of(c.args_.begin(), c.args_.end(), [](const Arg& a) {
    return !a.positional_ && !a.hidden_ && !a.required_;
  });
  if (any_optional) out += " [OPTIONS]";
  for (const auto& a : c.args_) {
    if (a.positional_ || !a.required_) continue;
    out += " --" + a.long_;
    if (a.takes_value_) out += " <" + a.value_name_ + ">";
  }
  for (const auto& a : c.args_) {
    if (!a.positional_ || a.hidden_) continue;
    out += a.required_ ? " <" + a.value_name_ + ">" : " [" + a.value_name_ + "]";
    if (a.repeatable_) out += "...";
  }
  if (!c.subs_.empty()) out += c.subcommand_required_ ? " <COMMAND>" : " [COMMAND]";
  return out;
}

std::string render_help(const std::vector<const Command*>& path, bool long_form, bool color,
                        const ParseOptions& opts) {
  if (path.empty()) return {};
  const Command& c = *path.back();
  const Style st{color};
  const bool distinct_long = has_long_help(c);
  std::string out;

  const std::string& about = long_form && !c.long_about_.empty() ? c.long_about_ : c.about_;
  if (!about.empty()) out += about + "\n\n";

  out += st.heading("Usage:") + " " + render_usage(path) + "\n";

  if (!c.subs_.empty()) {
    std::vector<Row> rows;
    for (const auto& s : c.subs_) rows.push_back(Row{st.literal(s.name_), s.name_.size(), nullptr, s.about_});
    rows.push_back(Row{st.literal("help"), 4, nullptr, kHelpCommandAbout});
    section(out, st, "Commands:");
    render_rows_short(out, rows, opts);
  }

  std::vector<Row> positionals;
  std::vector<Row> options;
  for (const auto& a : c.args_) {
    if (a.hidden_) continue;
    auto [spec, width] = arg_spec(a, st);
    (a.positional_ ? positionals : options).push_back(Row{spec, width, &a, {}});
  }
  std::string help_text = "Print help";
  if (distinct_long) help_text += long_form ? " (see a summary with '-h')" : " (see more with '--help')";
  // 10 is the plain width of '-h, --help'. This row is always added, so the Options section is
  // never empty.
  options.push_back(Row{st.literal("-h") + ", " + st.literal("--help"), 10, nullptr, help_text});

  if (!positionals.empty()) {
    section(out, st, "Arguments:");
    // The long layout is used only when it would differ; otherwise --help prints the same text as
    // -h.
    if (long_form && distinct_long) {
      render_rows_long(out, positionals, opts);
    } else {
      render_rows_short(out, positionals, opts);
    }
  }
  section(out, st, "Options:");
  if (long_form && distinct_long) {
    render_rows_long(out, options, opts);
  } else {
    render_rows_short(out, options, opts);
  }
  if (!c.after_help_.empty()) out += "\n" + c.after_help_ + "\n";
  return out;
}

// The first decisive check wins. A non-empty NO_COLOR turns colour off. A CLICOLOR_FORCE that is
// non-empty and not '0' turns it on even off a terminal. CLICOLOR=0 turns it off, and so does a
// stdout that is not a terminal. On a terminal, colour is on when TERM is non-empty and not
// 'dumb', when CLICOLOR is non-empty, or when CI is set at all; TERM=dumb alone gives none.
bool stdout_color_enabled(const char* (*getenv_fn)(const char*)) {
  auto get = [&](const char* n) { return getenv_fn ? getenv_fn(n) : std::getenv(n); };
  const char* no_color = get("NO_COLOR");
  if (no_color && *no_color) return false;
  const char* force = get("CLICOLOR_FORCE");
  if (force && *force && std::string_view(force) != "0") return true;
  const char* clicolor = get("CLICOLOR");
  if (clicolor && std::string_view(clicolor) == "0") return false;
  if (!isatty(STDOUT_FILENO)) return false;
  const char* term = get("TERM");
  const bool term_ok = term && *term && std::string_view(term) != "dumb";
  const bool clicolor_on = clicolor && *clicolor;
  return term_ok || clicolor_on || get("CI") != nullptr;
}

// Jaro similarity from 0 to 1, built from matches (equal characters within a window) and
// transpositions (matched pairs out of order). For 'martha' and 'marhta' all 6 characters match
// and two pairs are swapped, counted as 1, giving (1 + 1 + 5/6) / 3, about 0.944.
double jaro(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  // The window half-width is half the longer length minus one, never below zero: lengths 4 and 6
  // give 2. For 'ab' and 'ba' it is 0, so nothing matches and the result is 0.
  const std::size_t range = std::max<std::size_t>(std::max(a.size(), b.size()) / 2, 1) - 1;
  std::vector<bool> a_hit(a.size(), false);
  std::vector<bool> b_hit(b.size(), false);
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t lo = i > range ? i - range : 0;
    const std::size_t hi = std::min(i + range + 1, b.size());
    for (std::size_t j = lo; j < hi; ++j) {
      // Each character of a takes the first unused equal character of b inside its window, so no
      // character of b is counted twice.
      if (b_hit[j] || a[i] != b[j]) continue;
      a_hit[i] = b_hit[j] = true;
      ++matches;
      break;
    }
  }
  if (matches == 0) return 0.0;
  std::size_t transpositions = 0;
  std::size_t j = 0;
  // Walks the matched characters of both strings in order; each pair that differs counts as one
  // transposition.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a_hit[i]) continue;
    while (!b_hit[j]) ++j;
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  const double m = static_cast<double>(matches);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
          (m - static_cast<double>(transpositions) / 2.0) / m) /
         3.0;
}

}  // namespace sorn::cli::args
