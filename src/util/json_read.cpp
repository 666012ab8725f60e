// The strict JSON reader. nlohmann-json does the lexing and the grammar through its SAX interface;
// this file builds our Value, keeps duplicate keys (or refuses them), bounds the depth, refuses a
// byte-order mark unless asked, checks that nothing follows the value, and words the errors.
#include <nlohmann/json.hpp>

#include <iterator>
#include <unordered_set>

#include "util/json.h"
#include "util/quote.h"
#include "util/utf8.h"

namespace sorn::json {

namespace {

// A char iterator that records how far the lexer has read, so that errors raised from our own SAX
// callbacks (depth, duplicate keys) and the end of the value can be placed in the text.
class CountingIter {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIter() = default;
  CountingIter(const char* p, const char** high) : p_(p), high_(high) {}
  reference operator*() const { return *p_; }
  CountingIter& operator++() {
    ++p_;
    if (high_ != nullptr && p_ > *high_) *high_ = p_;
    return *this;
  }
  CountingIter operator++(int) {
    CountingIter t = *this;
    ++*this;
    return t;
  }
  bool operator==(const CountingIter& o) const { return p_ == o.p_; }
  bool operator!=(const CountingIter& o) const { return p_ != o.p_; }

 private:
  const char* p_ = nullptr;
  const char** high_ = nullptr;
};

struct Location {
  std::size_t line = 1;
  std::size_t column = 0;
};

// Line and column after `consumed` bytes: lines are counted from 1, the column is the number of
// bytes read on the current line (0 at the start of a line, 1 on its first byte).
Location locate(std::string_view text, std::size_t consumed) {
  consumed = std::min(consumed, text.size());
  Location loc;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (text[i] == '\n') {
      ++loc.line;
      line_start = i + 1;
    }
  }
  loc.column = consumed - line_start;
  return loc;
}

ParseError make_error(std::string_view text, std::size_t consumed, const std::string& what) {
  Location loc = locate(text, consumed);
  ParseError e;
  e.line = loc.line;
  e.column = loc.column;
  e.message = what + " at line " + std::to_string(loc.line) + " column " + std::to_string(loc.column);
  return e;
}

bool is_json_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

enum class Frame { Array, Object };

class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  Builder(std::string_view text, std::size_t offset, const ParseOptions& opts, const char** high)
      : text_(text), offset_(offset), opts_(opts), high_(high) {}

  bool null() override { return add(Value()); }
  bool boolean(bool v) override { return add(Value(v)); }
  bool number_integer(number_integer_t v) override {
    root_is_number_ = stack_.empty();
    return add(Value(static_cast<std::int64_t>(v)));
  }
  bool number_unsigned(number_unsigned_t v) override {
    root_is_number_ = stack_.empty();
    if (v <= static_cast<std::uint64_t>(INT64_MAX)) return add(Value(static_cast<std::int64_t>(v)));
    return add(Value(static_cast<std::uint64_t>(v)));
  }
  bool number_float(number_float_t v, const string_t&) override {
    root_is_number_ = stack_.empty();
    return add(Value(static_cast<double>(v)));
  }
  bool string(string_t& v) override { return add(Value(std::move(v))); }
  bool binary(binary_t&) override { return false; }  // not produced by the JSON lexer

  bool start_object(std::size_t) override { return open(Value::object(), Frame::Object); }
  bool key(string_t& k) override {
    Open& top = stack_.back();
    if (opts_.reject_duplicate_keys) {
      if (!top.keys.insert(k).second) {
        // The key can be anything a peer sent: the message shows at most its first 1,024 characters.
        const std::string_view shown = utf8::truncate_chars(k, 1024);
        fail_here("duplicate key " + debug_quote(shown) + (shown.size() < k.size() ? "\xE2\x80\xA6" : ""));
        return false;
      }
    }
    top.pending_key = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::array(), Frame::Array); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    // nlohmann counts from where we started it (after a byte-order mark) and counts the end of input
    // as one more character read.
    const std::size_t pos = position + offset_;
    const std::string_view what = ex.what();
    std::string message = describe(pos, what);
    std::size_t at = std::min(pos, text_.size());
    if (what.find("unexpected") != std::string_view::npos && pos <= text_.size()) at = token_start(pos) + 1;
    error_ = make_error(text_, at, message);
    return false;
  }

  const std::optional<ParseError>& error() const { return error_; }
  bool root_is_number() const { return root_is_number_; }
  Value take_root() { return std::move(root_); }

 private:
  struct Open {
    Value value;
    Frame frame;
    std::string pending_key;
    std::unordered_set<std::string> keys;
  };

  std::size_t consumed() const { return static_cast<std::size_t>(*high_ - text_.data()); }

  void fail_here(const std::string& what) { error_ = make_error(text_, consumed(), what); }

  bool add(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Open& top = stack_.back();
    if (top.frame == Frame::Array) {
      top.value.as_array().push_back(std::move(v));
    } else {
      top.value.as_object().emplace_back(std::move(top.pending_key), std::move(v));
    }
    return true;
  }

  bool open(Value v, Frame f) {
    if (stack_.size() >= opts_.max_depth) {
      fail_here("recursion limit exceeded");
      return false;
    }
    stack_.push_back(Open{std::move(v), f, {}, {}});
    return true;
  }

  bool close() {
    Value v = std::move(stack_.back().value);
    stack_.pop_back();
    return add(std::move(v));
  }

  // nlohmann reports where the lexer stopped, which for an unexpected token is its end; other readers
  // point at its start. Returns the index of the token's first byte, given the index one past its end.
  std::size_t token_start(std::size_t end) const {
    if (end == 0) return 0;
    std::size_t i = end - 1;
    const auto structural = [](char c) { return std::string_view("[]{},:").find(c) != std::string_view::npos; };
    if (structural(text_[i])) return i;
    if (text_[i] == '"') {
      // Back to the opening quote: the first quote before this one that no backslash escapes.
      while (i > 0) {
        --i;
        if (text_[i] != '"') continue;
        std::size_t slashes = 0;
        while (i > slashes && text_[i - 1 - slashes] == '\\') ++slashes;
        if (slashes % 2 == 0) return i;
      }
      return 0;
    }
    while (i > 0 && !is_json_ws(text_[i - 1]) && !structural(text_[i - 1])) --i;
    return i;
  }

  std::string context() const {
    if (stack_.empty()) return "a value";
    return stack_.back().frame == Frame::Array ? "a list" : "an object";
  }

  // Our wording for nlohmann's errors, close to what serde_json says. pos is one past the byte where
  // the error was found; beyond the end of the text means the input ended too early.
  std::string describe(std::size_t pos, std::string_view what) const {
    auto has = [&](std::string_view s) { return what.find(s) != std::string_view::npos; };
    const bool at_eof = pos > text_.size();
    const char offending = pos >= 1 && pos <= text_.size() ? text_[pos - 1] : '\0';
    if (has("invalid string")) {
      if (has("control character")) return "control character (\\u0000-\\u001F) found while parsing a string";
      if (has("ill-formed UTF-8")) return at_eof ? "EOF while parsing a string" : "invalid UTF-8 in string";
      if (has("missing closing quote") || at_eof) return "EOF while parsing a string";
      if (has("surrogate")) return "lone surrogate in hex escape";
      return "invalid escape";
    }
    if (has("number overflow")) return "number out of range";
    if (at_eof) return "EOF while parsing " + context();
    if (has("invalid number")) return "invalid number";
    if (has("invalid literal")) return "expected value";
    if (has("while parsing object key")) return offending == '}' ? "trailing comma" : "key must be a string";
    if (has("while parsing object separator")) return "expected `:`";
    if (has("while parsing object")) return "expected `,` or `}`";
    if (has("while parsing array")) return "expected `,` or `]`";
    if (has("while parsing value")) {
      if (offending == ']' && !stack_.empty() && stack_.back().frame == Frame::Array &&
          !stack_.back().value.as_array().empty()) {
        return "trailing comma";
      }
      return "expected value";
    }
    return "invalid JSON";
  }

  std::string_view text_;
  std::size_t offset_;
  const ParseOptions& opts_;
  const char** high_;
  std::vector<Open> stack_;
  Value root_;
  bool root_is_number_ = false;
  std::optional<ParseError> error_;
};

// Length of the JSON number at the start of s (already checked by the lexer).
std::size_t number_length(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else {
    digits();
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    digits();
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    digits();
  }
  return i;
}

}  // namespace

Expected<Value, ParseError> parse(std::string_view text, const ParseOptions& opts) {
  std::size_t start = 0;
  if (!text.empty() && static_cast<unsigned char>(text[0]) == 0xEF) {
    // nlohmann skips a byte-order mark on its own; whether one is allowed is our call.
    if (!opts.allow_bom || text.substr(0, 3) != "\xEF\xBB\xBF") {
      return unexpected(make_error(text, 1, "expected value"));
    }
    start = 3;
  }
  const char* high = text.data() + start;
  Builder builder(text, start, opts, &high);
  CountingIter first(text.data() + start, &high);
  CountingIter last(text.data() + text.size(), nullptr);
  const bool ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                                            /*strict=*/false, /*ignore_comments=*/false);
  if (!ok || builder.error()) {
    if (builder.error()) return unexpected(*builder.error());
    return unexpected(make_error(text, static_cast<std::size_t>(high - text.data()), "invalid JSON"));
  }
  // Where the value ends: the lexer has read exactly to the end of it, except after a number, where it
  // looked one byte further.
  std::size_t end = static_cast<std::size_t>(high - text.data());
  if (builder.root_is_number()) {
    std::size_t i = start;
    while (i < text.size() && is_json_ws(text[i])) ++i;
    end = i + number_length(text.substr(i));
  }
  while (end < text.size() && is_json_ws(text[end])) ++end;
  if (end < text.size()) return unexpected(make_error(text, end + 1, "trailing characters"));
  return builder.take_root();
}

}  // namespace sorn::json
