// The tape reader. One pass over the text checks the grammar and writes the tape; a second, short one
// decodes in place only the strings that hold escapes. The text is left untouched until the whole of it
// has been accepted. A refusal is worded where the pass stopped: the token there is read again as
// json::parse's lexer reads it, and the error is the one json::parse gives for it, in its words and at its
// line and column (`Refusal` below), without reading the text a second time.
//
// Why a scanner of our own rather than RapidJSON's SAX reader: its accept set and its numbers are those of
// json::parse by construction (the fuzz target checks both against it); it tells without extra work which
// strings had escapes, so plain strings are written back as they stood; and it is faster on relay replies
// (bench: json_doc_bench, Doc::parse against RapidJSON's in-situ reader with an empty handler).
#include "util/json_doc.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/pages.h"
#include "util/utf8.h"

namespace sorn::json {

namespace {

// A tape word: the tag in the top 4 bits; strings and doubles hold (length, offset) of their text, 30 bits
// each; containers hold (children, index one past their last word); a Small integer holds its value in the
// low 60 bits (two's complement); Int, UInt and Double are followed by one more word with the value's bits.
// A number costs one word where it fits, so no text of numbers makes a tape more than four times its size.
enum Tag : std::uint64_t {
  kNull = 0,
  kFalse = 1,
  kTrue = 2,
  kInt = 3,
  kUInt = 4,
  kDouble = 5,
  kPlain = 6,
  kEscaped = 7,
  kArray = 8,
  kObject = 9,
  kLone = 10,  // a string with an unpaired surrogate (outside JSON), decoded like kEscaped
  kDeep = 11,  // stands for a value nested past the depth bound (outside JSON), read as null
  kHuge = 12,  // a number beyond a double's range (outside JSON): (length, offset) of its text
  kSmall = 13,  // an integer of -2^59 to 2^59 - 1, in the word itself
};

constexpr unsigned kTagShift = 60;
constexpr std::uint64_t kLow30 = (std::uint64_t{1} << 30) - 1;
constexpr std::size_t kMaxText = (std::size_t{1} << 30) - 2;
constexpr std::size_t kMaxDepth = 512;  // as json::parse's default

constexpr std::uint64_t word_of(Tag tag, std::uint64_t hi, std::uint64_t lo) {
  return (std::uint64_t{tag} << kTagShift) | (hi << 30) | lo;
}
constexpr Tag tag_of(std::uint64_t w) { return static_cast<Tag>(w >> kTagShift); }

constexpr std::int64_t kSmallMax = (std::int64_t{1} << 59) - 1;  // and -2^59 the least
constexpr std::uint64_t kPayload = (std::uint64_t{1} << kTagShift) - 1;
constexpr std::uint64_t small_word(std::int64_t v) {
  return (std::uint64_t{kSmall} << kTagShift) | (static_cast<std::uint64_t>(v) & kPayload);
}
// The value of a Small word: its 60 bits, sign-extended.
constexpr std::int64_t small_value(std::uint64_t w) {
  return static_cast<std::int64_t>(w << (64 - kTagShift)) >> (64 - kTagShift);
}
constexpr std::uint32_t hi_of(std::uint64_t w) { return static_cast<std::uint32_t>((w >> 30) & kLow30); }
constexpr std::uint32_t lo_of(std::uint64_t w) { return static_cast<std::uint32_t>(w & kLow30); }

bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The escapes of one character after the backslash: \" \\ \/ \b \f \n \r \t.
bool is_simple_escape(char e) {
  switch (e) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return true;
    default:
      return false;
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at p (the caller knows they are there and valid).
unsigned hex4(const char* p) {
  return static_cast<unsigned>(hex_value(p[0]) << 12 | hex_value(p[1]) << 8 | hex_value(p[2]) << 4 |
                               hex_value(p[3]));
}

bool hex4_valid(const char* p, const char* end) {
  if (end - p < 4) return false;
  for (int i = 0; i < 4; ++i) {
    if (hex_value(p[i]) < 0) return false;
  }
  return true;
}

// Writes the UTF-8 form of a code point; an unpaired surrogate (Reading::Reply) gets the same three-byte
// form. Its length.
std::size_t encode_utf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Decodes the escapes of a string's text in place; returns the decoded length. The text was checked by
// the scanner, and every escape is at least as long as what it stands for.
std::size_t decode_in_place(char* s, std::size_t n) {
  std::size_t r = 0, w = 0;
  while (r < n) {
    const char* bs = static_cast<const char*>(std::memchr(s + r, '\\', n - r));
    const std::size_t run = bs ? static_cast<std::size_t>(bs - (s + r)) : n - r;
    if (w != r) std::memmove(s + w, s + r, run);
    r += run;
    w += run;
    if (r >= n) break;
    const char e = s[r + 1];
    char out = 0;
    switch (e) {
      case '"':
      case '\\':
      case '/':
        out = e;
        break;
      case 'b':
        out = '\b';
        break;
      case 'f':
        out = '\f';
        break;
      case 'n':
        out = '\n';
        break;
      case 'r':
        out = '\r';
        break;
      case 't':
        out = '\t';
        break;
      case 'u': {
        char32_t cp = hex4(s + r + 2);
        r += 6;
        // A high surrogate pairs with a low one that follows at once; any other is unpaired (only a reply
        // holds those, the scanner has refused them elsewhere). Every \u the scanner let through has its
        // four hex digits.
        if (cp >= 0xD800 && cp <= 0xDBFF && n - r >= 6 && s[r] == '\\' && s[r + 1] == 'u') {
          const char32_t low = hex4(s + r + 2);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            r += 6;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
        }
        w += encode_utf8(cp, s + w);
        continue;
      }
      default:
        break;
    }
    s[w++] = out;
    r += 2;
  }
  return w;
}

// In a decoded string that holds surrogates' three-byte forms: a high one followed at once by a low one is
// the character they pair into, as two UTF-16 code units side by side are (carried JSON can put a surrogate
// as it stands before a low surrogate's escape). Returns the new length.
std::size_t join_surrogate_pairs(char* s, std::size_t n) {
  const std::string_view text(s, n);
  std::size_t r = 0, w = 0;
  while (r < n) {
    const char32_t high = utf8::surrogate_at(text, r);
    const char32_t low = high >= 0xD800 && high <= 0xDBFF ? utf8::surrogate_at(text, r + 3) : 0;
    if (low >= 0xDC00 && low <= 0xDFFF) {
      w += encode_utf8(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00), s + w);
      r += 6;
    } else {
      s[w++] = s[r++];
    }
  }
  return w;
}

// The words of the tape. A tape that does not keep its words (Doc::check) only counts them.
class Tape {
 public:
  explicit Tape(bool keep = true) : keep_(keep) {}
  ~Tape() { std::free(words_); }
  bool keeps() const { return keep_; }
  void reserve(std::size_t n) {
    if (n <= cap_) return;
    // realloc: a large block grows by remapping its pages, without a copy and without holding it twice.
    // Huge pages for the first block only, which holds the tape of a usual reply whole: a tape that kept
    // asking for them as it grew held some 60% more than its words, for a reply of many small values.
    const bool first = words_ == nullptr;
    auto* p = static_cast<std::uint64_t*>(std::realloc(words_, n * sizeof(std::uint64_t)));
    if (!p) throw std::bad_alloc();
    words_ = p;
    cap_ = n;
    if (first) pages::advise_huge(words_, cap_ * sizeof(std::uint64_t));
  }
  void push(std::uint64_t w) {
    if (!keep_) {
      ++size_;
      return;
    }
    if (size_ == cap_) reserve(cap_ + cap_ / 2 + 64);
    words_[size_++] = w;
  }
  void set(std::size_t i, std::uint64_t w) {
    if (keep_) words_[i] = w;
  }
  // Drops the words from n on.
  void truncate(std::size_t n) { size_ = n; }
  std::size_t size() const { return size_; }
  std::uint64_t& operator[](std::size_t i) { return words_[i]; }
  std::uint64_t* release(std::size_t& size, std::size_t& cap) {
    size = size_;
    cap = cap_;
    std::uint64_t* p = words_;
    words_ = nullptr;
    size_ = cap_ = 0;
    return p;
  }

 private:
  bool keep_;
  std::uint64_t* words_ = nullptr;
  std::size_t size_ = 0, cap_ = 0;
};

// The members of an event a NIP-01 field can use (Reading::Events keeps only these).
enum class EventMember : std::uint8_t { None, Scalar, Tags };

EventMember event_member(std::string_view key) {
  switch (key.size()) {
    case 2:
      return key == "id" ? EventMember::Scalar : EventMember::None;
    case 3:
      return key == "sig" ? EventMember::Scalar : EventMember::None;
    case 4:
      return key == "kind" ? EventMember::Scalar : key == "tags" ? EventMember::Tags : EventMember::None;
    case 6:
      return key == "pubkey" ? EventMember::Scalar : EventMember::None;
    case 7:
      return key == "content" ? EventMember::Scalar : EventMember::None;
    case 10:
      return key == "created_at" ? EventMember::Scalar : EventMember::None;
    default:
      return EventMember::None;
  }
}

// What the grammar pass expected where it stopped, as json::parse's parser would be expecting it there.
enum class Expect : std::uint8_t {
  Value,       // a value: the root, an element, a member's value
  Key,         // a member's key, after '{' or a ',' in an object
  Colon,       // the ':' after a key
  ArrayNext,   // ',' or ']'
  ObjectNext,  // ',' or '}'
  End,         // nothing but whitespace after the root value
  Deep,        // at a '[' or '{' past the depth bound, where the reading refuses it
};

// Where the grammar pass stopped: the first byte of the token it could not take (or whitespace before it),
// what it expected there, and the innermost container open there ('[', '{', or 0 at the root).
struct Fault {
  std::size_t at = 0;
  Expect expect = Expect::Value;
  char open = 0;
};

// The grammar pass. Returns false at the first fault, kept in fault(); the text is not changed.
class Scanner {
 public:
  Scanner(const std::string& text, Tape& tape, std::vector<std::uint32_t>& escaped, Reading reading)
      : begin_(text.data()),
        end_(text.data() + text.size()),
        p_(begin_),
        tape_(tape),
        escaped_(escaped),
        reading_(reading),
        outside_(reading != Reading::Strict),
        surrogate_bytes_(reading == Reading::Carried && std::memchr(begin_, 0xED, text.size()) != nullptr) {}

  bool run() {
    stack_.reserve(16);

  value:
    skip_ws();
    switch (*p_) {
      case '{':
      case '[': {
        if (reading_ == Reading::Events && left_out_in_events()) {
          if (!skip_kept_as_null()) return false;
          goto after_value;
        }
        if (stack_.size() >= kMaxDepth) {
          // Inside an element of a reply's array (anywhere in carried JSON), the value too deep to keep is
          // checked and stands as one word; anywhere else the text is refused, as json::parse refuses it.
          const bool in_element =
              (reading_ == Reading::Reply || reading_ == Reading::Events) && !stack_[0].object;
          if (!in_element && reading_ != Reading::Carried) return fail(p_, Expect::Deep);
          if (!skip_kept_as_null(kDeep)) return false;
          left_deep_ = true;
          goto after_value;
        }
        const bool object = *p_ == '{';
        stack_.push_back({static_cast<std::uint32_t>(tape_.size()), 0, object});
        tape_.push(0);
        ++p_;
        skip_ws();
        if (*p_ == (object ? '}' : ']')) {
          ++p_;
          goto close;
        }
        if (object) goto key;
        goto value;
      }
      default:
        if (!scalar()) return fail(token_, Expect::Value);
        break;
    }

  after_value:
    if (stack_.empty()) {
      skip_ws();
      return p_ == end_ || fail(p_, Expect::End);
    }
    ++stack_.back().count;

  separator:
    skip_ws();
    if (stack_.back().object) {
      if (*p_ == ',') {
        ++p_;
        skip_ws();
        goto key;
      }
      if (*p_ != '}') return fail(p_, Expect::ObjectNext);
    } else {
      if (*p_ == ',') {
        ++p_;
        goto value;
      }
      if (*p_ != ']') return fail(p_, Expect::ArrayNext);
    }
    ++p_;

  close : {
    const Frame f = stack_.back();
    stack_.pop_back();
    tape_.set(f.word, word_of(f.object ? kObject : kArray, f.count, tape_.size()));
    goto after_value;
  }

  key : {
    const std::size_t key_word = tape_.size();
    const std::size_t key_escapes = escaped_.size();
    if (*p_ != '"') return fail(p_, Expect::Key);
    if (!string()) return fail(token_, Expect::Key);
    skip_ws();
    if (*p_ != ':') return fail(p_, Expect::Colon);
    ++p_;
    if ((reading_ == Reading::Events || reading_ == Reading::Reply) && stack_.size() == 2 &&
        !stack_[0].object) {
      // A member of an event: one no NIP-01 field names is checked and left out, key and all. No reader
      // uses one, so it costs nothing, whatever it holds, however deep it nests.
      member_ = event_member(last_string_text());
      if (member_ == EventMember::None) {
        tape_.truncate(key_word);
        escaped_.resize(key_escapes);
        skip_ws();
        if (!skip_any()) return false;
        goto separator;
      }
    }
    goto value;
  }
  }

  const Fault& fault() const { return fault_; }
  // Some value nested past the depth bound stands as a kDeep word on the tape.
  bool left_deep() const { return left_deep_; }

 private:
  struct Frame {
    std::uint32_t word;
    std::uint32_t count;
    bool object;
  };

  void skip_ws() {
    while (is_ws(*p_)) ++p_;
  }

  // A token refused: where it began (its reader's caller says what was expected there).
  bool refuse(const char* token) {
    token_ = token;
    return false;
  }

  // Keeps where the pass stopped, in the main loop (a value read without keeping it says so itself).
  bool fail(const char* at, Expect expect) {
    const char open = stack_.empty() ? 0 : stack_.back().object ? '{' : '[';
    return fail(at, expect, open);
  }
  bool fail(const char* at, Expect expect, char open) {
    fault_ = {static_cast<std::size_t>(at - begin_), expect, open};
    return false;
  }

  // Reading::Events, at the '{' or '[' of a value: whether no NIP-01 field can use it. The open frames are
  // the root array, an event, its tags, one tag.
  bool left_out_in_events() const {
    if (stack_.empty() || stack_[0].object) return false;
    const bool object = *p_ == '{';
    switch (stack_.size()) {
      case 1:
        return !object;  // an element that is no event
      case 2:
        return member_ != EventMember::Tags || object;
      case 3:
        return object;  // a tag that is no array
      default:
        return true;  // a tag's value that is no string
    }
  }

  // The decoded text of the string read last (keys with escapes are rare: decoded into a copy).
  std::string_view last_string_text() {
    if (!last_string_escaped_) return last_string_;
    key_copy_.assign(last_string_);
    key_copy_.resize(decode_in_place(key_copy_.data(), key_copy_.size()));
    return key_copy_;
  }

  // At a value not to keep: reads it whole and puts one word in its place.
  bool skip_kept_as_null(Tag tag = kNull) {
    if (!skip_value()) return false;
    tape_.push(word_of(tag, 0, 0));
    return true;
  }

  // At any value: reads it whole, keeping nothing.
  bool skip_any() {
    if (*p_ == '{' || *p_ == '[') return skip_value();
    const std::size_t tape_mark = tape_.size();
    const std::size_t escaped_mark = escaped_.size();
    if (!scalar()) return fail(token_, Expect::Value);
    tape_.truncate(tape_mark);
    escaped_.resize(escaped_mark);
    return true;
  }

  // At the '{' or '[' of a value to read without keeping it. Reads its grammar, as the main loop does,
  // keeping only one bit per level open and no word on the tape. A fault in it is placed as json::parse,
  // bounded by no depth, would place it: in the innermost container open there.
  bool skip_value() {
    std::vector<bool> open;  // true: an object
    const auto stop = [&](const char* at, Expect expect) {
      return fail(at, expect, open.back() ? '{' : '[');
    };
    const std::size_t tape_mark = tape_.size();
    const std::size_t escaped_mark = escaped_.size();
    auto forget = [&] {
      tape_.truncate(tape_mark);
      escaped_.resize(escaped_mark);
    };
  value:
    skip_ws();
    switch (*p_) {
      case '{':
      case '[': {
        const bool object = *p_ == '{';
        ++p_;
        skip_ws();
        if (*p_ == (object ? '}' : ']')) {
          ++p_;
          goto after_value;
        }
        open.push_back(object);
        if (object) goto key;
        goto value;
      }
      default:
        if (!scalar()) return stop(token_, Expect::Value);
        break;
    }
    forget();

  after_value:
    if (open.empty()) return true;
    skip_ws();
    if (*p_ == ',') {
      ++p_;
      if (open.back()) {
        skip_ws();
        goto key;
      }
      goto value;
    }
    if (*p_ != (open.back() ? '}' : ']'))
      return stop(p_, open.back() ? Expect::ObjectNext : Expect::ArrayNext);
    ++p_;
    open.pop_back();
    goto after_value;

  key:
    if (*p_ != '"') return stop(p_, Expect::Key);
    if (!string()) return stop(token_, Expect::Key);
    forget();
    skip_ws();
    if (*p_ != ':') return stop(p_, Expect::Colon);
    ++p_;
    goto value;
  }

  // At a value that is no array or object: its word on the tape.
  bool scalar() {
    switch (*p_) {
      case '"':
        return string();
      case 't':
        return literal("true", kTrue);
      case 'f':
        return literal("false", kFalse);
      case 'n':
        return literal("null", kNull);
      default:
        return number();
    }
  }

  bool literal(std::string_view word, Tag tag) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      return refuse(p_);
    p_ += word.size();
    tape_.push(word_of(tag, 0, 0));
    return true;
  }

  // At the opening quote. Ends after the closing one with the string's word on the tape.
  bool string() {
    const char* start = ++p_;
    bool escaped = false;
    bool lone = false;
    for (;;) {
      p_ = find_special(p_);
      const char c = *p_;
      if (c == '"') break;
      if (c != '\\') return refuse(start - 1);  // a control character, or the end of the text
      escaped = true;
      if (!escape(lone)) return refuse(start - 1);
    }
    const auto len = static_cast<std::uint64_t>(p_ - start);
    const auto off = static_cast<std::uint64_t>(start - begin_);
    last_string_ = std::string_view(start, len);
    last_string_escaped_ = escaped;
    // Carried JSON may hold a surrogate's three-byte form as it stands: decoded with the escapes, so that a
    // high and a low one side by side become the character they pair into.
    if (surrogate_bytes_ && !lone && holds_surrogate(start, p_)) {
      lone = true;
      escaped = true;
    }
    if (escaped && tape_.keeps()) escaped_.push_back(static_cast<std::uint32_t>(tape_.size()));
    tape_.push(word_of(lone ? kLone : escaped ? kEscaped : kPlain, len, off));
    ++p_;
    return true;
  }

  static bool holds_surrogate(const char* from, const char* to) {
    const std::string_view s(from, static_cast<std::size_t>(to - from));
    for (std::size_t i = s.find('\xED'); i != std::string_view::npos; i = s.find('\xED', i + 1)) {
      if (utf8::surrogate_at(s, i) != 0) return true;
    }
    return false;
  }

  // The first byte at or after p that is a quote, a backslash or below 0x20 (the text's own NUL end mark
  // included).
  const char* find_special(const char* p) const {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    while (end_ - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                       _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
      const int mask = _mm_movemask_epi8(hit);
      if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
      p += 16;
    }
#endif
    for (;; ++p) {
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\' || c < 0x20) return p;
    }
  }

  // At a backslash inside a string; ends after the escape. An unpaired surrogate escape sets `lone`
  // (outside JSON) or refuses the text.
  bool escape(bool& lone) {
    const char e = p_[1];
    if (is_simple_escape(e)) {
      p_ += 2;
      return true;
    }
    switch (e) {
      case 'u': {
        if (!hex4_valid(p_ + 2, end_)) return false;
        const unsigned cp = hex4(p_ + 2);
        p_ += 6;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {  // a low surrogate must follow a high one
          if (!outside_) return false;
          lone = true;
          return true;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (end_ - p_ >= 2 && p_[0] == '\\' && p_[1] == 'u') {
            if (!hex4_valid(p_ + 2, end_)) return false;
            const unsigned low = hex4(p_ + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
              p_ += 6;
              return true;
            }
          }
          // The escape that follows, if any, is read on its own.
          if (!outside_) return false;
          lone = true;
        }
        return true;
      }
      default:
        return false;
    }
  }

  bool number() {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (is_digit(*p_)) ++p_;
    } else {
      return refuse(start);
    }
    bool integer = true;
    if (*p_ == '.') {
      ++p_;
      if (!is_digit(*p_)) return refuse(start);
      while (is_digit(*p_)) ++p_;
      integer = false;
    }
    if (*p_ == 'e' || *p_ == 'E') {
      ++p_;
      if (*p_ == '+' || *p_ == '-') ++p_;
      if (!is_digit(*p_)) return refuse(start);
      while (is_digit(*p_)) ++p_;
      integer = false;
    }
    if (integer) {
      // Whole numbers that fit int64 are Int, larger non-negative ones that fit uint64 UInt; the rest are
      // read as doubles, as json::parse does.
      std::uint64_t m = 0;
      bool overflow = false;
      for (const char* d = start + (negative ? 1 : 0); d < p_; ++d) {
        const auto digit = static_cast<std::uint64_t>(*d - '0');
        if (m > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
          overflow = true;
          break;
        }
        m = m * 10 + digit;
      }
      constexpr auto kMaxInt = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      if (!overflow && negative && m <= kMaxInt + 1) {
        const std::uint64_t bits = 0 - m;  // two's complement of the magnitude
        if (m <= static_cast<std::uint64_t>(kSmallMax) + 1) {
          tape_.push(small_word(static_cast<std::int64_t>(bits)));
          return true;
        }
        tape_.push(word_of(kInt, 0, 0));
        tape_.push(bits);
        return true;
      }
      if (!overflow && !negative && m <= static_cast<std::uint64_t>(kSmallMax)) {
        tape_.push(small_word(static_cast<std::int64_t>(m)));
        return true;
      }
      if (!overflow && !negative) {
        tape_.push(word_of(m <= kMaxInt ? kInt : kUInt, 0, 0));
        tape_.push(m);
        return true;
      }
    }
    // strtod, as json::parse reads numbers. A value too large for a double is refused there too; outside
    // JSON takes it (JSON.parse reads Infinity) as its text. The number is followed by a byte that cannot
    // continue it, so strtod stops where the grammar did.
    const std::string digits(start, p_);
    const double d = std::strtod(digits.c_str(), nullptr);
    if (!std::isfinite(d)) {
      if (!outside_) return refuse(start);
      tape_.push(
          word_of(kHuge, static_cast<std::uint64_t>(p_ - start), static_cast<std::uint64_t>(start - begin_)));
      return true;
    }
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    tape_.push(word_of(kDouble, 0, 0));
    tape_.push(bits);
    return true;
  }

  const char* begin_;
  const char* end_;
  const char* p_;
  const char* token_ = nullptr;  // the first byte of the token last refused
  Tape& tape_;
  std::vector<std::uint32_t>& escaped_;
  const Reading reading_;
  const bool outside_;          // any reading but Strict
  const bool surrogate_bytes_;  // Carried text that may hold a surrogate's three-byte form
  std::vector<Frame> stack_;
  EventMember member_ = EventMember::None;  // Reading::Events: the event member being read
  std::string_view last_string_;            // the text of the string read last, and whether it had escapes
  bool last_string_escaped_ = false;
  std::string key_copy_;
  bool left_deep_ = false;
  Fault fault_;
};

// ---- Refusals ----
//
// json::parse reads with nlohmann's lexer and parser, and json_read.cpp words their errors: a token the
// parser did not expect is placed at its first byte, an error of the lexer at the byte it stopped on (an
// input that ends early at its end), the depth bound at the bracket that passes it. The wording looks for
// words in the lexer's whole report, which quotes what the lexer read since the last string or number
// began, so words in the text count there too. The pass below reads the one token where the grammar pass
// stopped as that lexer does, and words and places it the same way.
// For outside JSON the error is the one json::parse gives on the text with what the reading takes made plain
// (an unpaired surrogate escape as an escaped NUL, a surrogate's three-byte form in a string as blanks, a
// number beyond a double's range as a 0 and blanks) and with no depth bound where the reading has none: the
// error of the fault that stopped the reading, where it stands (json_doc_oracle.h spells it out for tests).

bool is_structural(char c) { return c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == ':'; }

// No backslash escapes the byte at i: the backslashes right before it are even in number.
bool unescaped(std::string_view text, std::size_t i) {
  std::size_t slashes = 0;
  while (i > slashes && text[i - 1 - slashes] == '\\') ++slashes;
  return slashes % 2 == 0;
}

// The opening quote of the string that holds byte i (or whose closing quote stands at i), which a reading
// has passed.
std::size_t string_holding(std::string_view text, std::size_t i) {
  while (i > 0) {
    --i;
    if (text[i] == '"' && unescaped(text, i)) return i;
  }
  return 0;
}

// A byte a number's text can hold.
bool in_number(char c) { return std::string_view("0123456789+-.eE").find(c) != std::string_view::npos; }

bool beyond_double(std::string_view number) {
  const std::string digits(number);
  return !std::isfinite(std::strtod(digits.c_str(), nullptr));
}

class Refusal {
 public:
  Refusal(std::string_view text, const Fault& fault, Reading reading)
      : text_(text),
        n_(text.size()),
        fault_(fault),
        outside_(reading != Reading::Strict),
        carried_(reading == Reading::Carried) {}

  ParseError error() {
    // json::parse refuses a byte-order mark before it reads anything.
    if (n_ > 0 && static_cast<unsigned char>(text_[0]) == 0xEF) return located(1, "expected value");
    switch (fault_.expect) {
      case Expect::Deep:
        // Placed where the lexer had read to: the bracket.
        return located(fault_.at + 1, "recursion limit exceeded");
      case Expect::End:
        return located(fault_.at + 1, "trailing characters");
      default:
        break;
    }
    lex(fault_.at);
    if (token_ == Token::Error) return lexer_error();
    if (fault_.expect == Expect::Value && token_ == Token::Number &&
        beyond_double(text_.substr(start_, pos_ - start_))) {
      return located(pos_, "number out of range");  // the parser's own check, after the lexer's number
    }
    return unexpected_token();
  }

 private:
  enum class Token : std::uint8_t { Structural, Literal, String, Number, End, Error };
  // The lexer's errors, by what the wording looks for in them.
  enum class Lexed : std::uint8_t {
    Literal,
    Number,
    ControlCharacter,
    IllFormedUtf8,
    MissingQuote,
    Surrogate,
    Escape
  };

  char at(std::size_t i) const { return text_[i]; }
  unsigned byte(std::size_t i) const { return static_cast<unsigned char>(text_[i]); }

  // Reads the token that starts at or after i (whitespace first) as nlohmann's lexer does: its kind, its
  // first byte, and pos_, the lexer's count of bytes read when it stopped (n_ + 1 when it met the end).
  void lex(std::size_t i) {
    while (i < n_ && is_ws(at(i))) ++i;
    start_ = i;
    if (i >= n_) return token(Token::End, n_ + 1);
    if (is_structural(at(i))) return token(Token::Structural, i + 1);
    switch (at(i)) {
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      case '"':
        return string();
      case '\0':
        return token(Token::End, i + 1);  // the lexer takes a NUL for the end of its input
      default:
        if (at(i) == '-' || is_digit(at(i))) return number();
        return error(Lexed::Literal, i + 1);
    }
  }

  void token(Token t, std::size_t pos) {
    token_ = t;
    pos_ = pos;
  }
  void error(Lexed what, std::size_t pos) {
    token(Token::Error, pos);
    lexed_ = what;
  }
  // Reads byte i, as the lexer's get(); false at the end (pos_ is then one past it).
  bool read(std::size_t i, Lexed what) {
    if (i < n_) return true;
    error(what, n_ + 1);
    return false;
  }

  void literal(std::string_view word) {
    for (std::size_t k = 1; k < word.size(); ++k) {
      const std::size_t i = start_ + k;
      if (!read(i, Lexed::Literal)) return;
      if (at(i) != word[k]) return error(Lexed::Literal, i + 1);
    }
    token(Token::Literal, start_ + word.size());
  }

  void number() {
    std::size_t i = start_;
    const auto digits = [&] {
      while (i < n_ && is_digit(at(i))) ++i;
    };
    // One digit at i, or the error there.
    const auto digit = [&] {
      if (!read(i, Lexed::Number)) return false;
      if (!is_digit(at(i))) {
        error(Lexed::Number, i + 1);
        return false;
      }
      ++i;
      return true;
    };
    if (at(i) == '-') ++i;
    if (!digit()) return;
    if (at(i - 1) != '0') digits();
    if (i < n_ && at(i) == '.') {
      ++i;
      if (!digit()) return;
      digits();
    }
    if (i < n_ && (at(i) == 'e' || at(i) == 'E')) {
      ++i;
      if (i < n_ && (at(i) == '+' || at(i) == '-')) ++i;
      if (!digit()) return;
      digits();
    }
    token(Token::Number, i);  // the byte after it was read and given back
  }

  // Four hex digits from i: the code point, or -1 with the error where one is missing.
  int hex4_at(std::size_t i) {
    int cp = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      if (!read(i + k, Lexed::Escape)) return -1;
      const int v = hex_value(at(i + k));
      if (v < 0) {
        error(Lexed::Escape, i + k + 1);
        return -1;
      }
      cp = cp << 4 | v;
    }
    return cp;
  }

  // The code point of the "\uXXXX" at i, or -1.
  int escape_at(std::size_t i) const {
    if (i + 6 > n_ || at(i) != '\\' || at(i + 1) != 'u' ||
        !hex4_valid(text_.data() + i + 2, text_.data() + n_))
      return -1;
    return static_cast<int>(hex4(text_.data() + i + 2));
  }

  // The escape at i (a real one, not an escaped backslash's 'u') is of a surrogate that a reading of
  // outside JSON takes on its own, where json::parse reads it as an escaped NUL: a high one no low one's
  // escape follows, a low one no high one's escape comes right before.
  bool unpaired_escape_at(std::size_t i) const {
    const auto of = [&](std::size_t j, int kind) {
      const int cp = escape_at(j);
      return cp >= 0 && (cp & 0xFC00) == kind;
    };
    if (of(i, 0xD800)) return !of(i + 6, 0xDC00);
    if (of(i, 0xDC00)) return i < 6 || !of(i - 6, 0xD800) || !real_escape(i - 6);
    return false;
  }

  void string() {
    std::size_t i = start_ + 1;
    for (;;) {
      if (!read(i, Lexed::MissingQuote)) return;
      const unsigned c = byte(i);
      if (c == '"') return token(Token::String, i + 1);
      if (c == '\\') {
        if (!read(i + 1, Lexed::Escape)) return;
        if (is_simple_escape(at(i + 1))) {
          i += 2;
          continue;
        }
        if (at(i + 1) != 'u') return error(Lexed::Escape, i + 2);
        const int cp = hex4_at(i + 2);
        if (cp < 0) return;
        i += 6;
        if (cp < 0xD800 || cp > 0xDFFF) continue;
        if (outside_) {
          // Taken on its own unless a low surrogate's escape follows to pair with it.
          if (cp <= 0xDBFF && !unpaired_escape_at(i - 6)) i += 6;
          continue;
        }
        if (cp >= 0xDC00) return error(Lexed::Surrogate, i);
        // The lexer reads a backslash and a 'u', then the four digits of a low surrogate.
        if (!read(i, Lexed::Surrogate)) return;
        if (at(i) != '\\') return error(Lexed::Surrogate, i + 1);
        if (!read(i + 1, Lexed::Surrogate)) return;
        if (at(i + 1) != 'u') return error(Lexed::Surrogate, i + 2);
        const int low = hex4_at(i + 2);
        if (low < 0) return;
        i += 6;
        if (low < 0xDC00 || low > 0xDFFF) return error(Lexed::Surrogate, i);
        continue;
      }
      if (c < 0x20) return error(Lexed::ControlCharacter, i + 1);
      if (c < 0x80) {
        ++i;
        continue;
      }
      if (carried_ && utf8::surrogate_at(text_, i) != 0) {
        i += 3;
        continue;
      }
      // The bytes after a lead byte, each in its range (the lexer's table, that of UTF-8).
      unsigned lo = 0x80, hi = 0xBF;
      std::size_t more = 0;
      if (c >= 0xC2 && c <= 0xDF) {
        more = 1;
      } else if (c >= 0xE0 && c <= 0xEF) {
        more = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
      } else if (c >= 0xF0 && c <= 0xF4) {
        more = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
      } else {
        return error(Lexed::IllFormedUtf8, i + 1);
      }
      for (std::size_t k = 1; k <= more; ++k) {
        if (!read(i + k, Lexed::IllFormedUtf8)) return;
        const unsigned b = byte(i + k);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF))
          return error(Lexed::IllFormedUtf8, i + k + 1);
      }
      i += more + 1;
    }
  }

  // The byte at i as json::parse sees it in a made-plain text: a surrogate's three-byte form in a string is
  // blanks, and so is all but the first byte of a number beyond a double's range (the one right before the
  // token, the only one the way back from it can reach).
  char plain(std::size_t i) const {
    if (carried_ && byte(i) >= 0x80 &&
        (utf8::surrogate_at(text_, i) != 0 || (i >= 1 && utf8::surrogate_at(text_, i - 1) != 0) ||
         (i >= 2 && utf8::surrogate_at(text_, i - 2) != 0))) {
      return ' ';
    }
    if (i >= huge_from_ && i < huge_to_) return ' ';
    return at(i);
  }

  // The first byte of the token that ends before `end` (json_read.cpp's token_start): a string's opening
  // quote, else back over the bytes that are neither whitespace nor structural.
  std::size_t token_start(std::size_t end) {
    if (end == 0) return 0;
    std::size_t i = end - 1;
    if (is_structural(at(i))) return i;
    if (at(i) == '"') return string_holding(text_, i);
    if (outside_ && start_ > 0 && is_digit(at(start_ - 1))) {
      // The token follows a number the reading took: made plain if beyond a double's range.
      std::size_t from = start_ - 1;
      while (from > 0 && in_number(at(from - 1))) --from;
      if (beyond_double(text_.substr(from, start_ - from))) {
        huge_from_ = from + 1;
        huge_to_ = start_;
      }
    }
    while (i > 0 && !is_ws(plain(i - 1)) && !is_structural(plain(i - 1))) --i;
    return i;
  }

  // Where the lexer's report of its error begins to quote the text: the first byte of the last string or
  // number it began, which for an error in a string or a number is that token's.
  std::size_t quoted_from() const {
    if (at(start_) == '"' || at(start_) == '-' || is_digit(at(start_))) return start_;
    // Back over what can lie between tokens and the literals.
    std::size_t i = start_;
    while (i > 0) {
      const char c = at(i - 1);
      if (c == '"') return string_holding(text_, i - 1);
      if (is_digit(c)) {
        --i;
        while (i > 0 && in_number(at(i - 1))) --i;
        return i;
      }
      --i;
    }
    return 0;
  }

  // Whether the lexer's quote of the text (from quoted_from() to where it stopped) holds the words, as
  // json::parse reads them: in outside JSON, not over an unpaired surrogate's digits (made "0000").
  bool quotes(std::string_view words) {
    if (!quoted_found_) {
      const std::size_t from = quoted_from();
      quoted_ = text_.substr(from, std::min(pos_, n_) - from);
      quoted_found_ = true;
    }
    for (std::size_t k = quoted_.find(words); k != std::string_view::npos; k = quoted_.find(words, k + 1)) {
      if (!outside_ || !over_unpaired_digits(static_cast<std::size_t>(quoted_.data() - text_.data()) + k))
        return true;
    }
    return false;
  }

  // Words from i on in a string begin over the digits of an unpaired surrogate's escape (its backslash
  // comes before them: no word holds one).
  bool over_unpaired_digits(std::size_t i) const {
    for (std::size_t b = i >= 5 ? i - 5 : 0; b < i; ++b) {
      if (at(b) == '\\' && real_escape(b) && unpaired_escape_at(b)) return true;
    }
    return false;
  }

  // The backslash at b starts an escape (it is not itself escaped).
  bool real_escape(std::size_t b) const { return unescaped(text_, b); }

  std::string context() const {
    return fault_.open == '[' ? "a list" : fault_.open == '{' ? "an object" : "a value";
  }

  // json_read.cpp's Builder::describe, for an error of the lexer.
  ParseError lexer_error() {
    const bool at_eof = pos_ > n_;
    std::size_t where = std::min(pos_, n_);
    if (quotes("unexpected") && pos_ <= n_) where = token_start(pos_) + 1;
    const bool in_string = lexed_ == Lexed::ControlCharacter || lexed_ == Lexed::IllFormedUtf8 ||
                           lexed_ == Lexed::MissingQuote || lexed_ == Lexed::Surrogate ||
                           lexed_ == Lexed::Escape;
    if (in_string || quotes("invalid string")) {
      if (lexed_ == Lexed::ControlCharacter || quotes("control character")) {
        return located(where, "control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (lexed_ == Lexed::IllFormedUtf8 || quotes("ill-formed UTF-8")) {
        return located(where, at_eof ? "EOF while parsing a string" : "invalid UTF-8 in string");
      }
      if (lexed_ == Lexed::MissingQuote || quotes("missing closing quote") || at_eof) {
        return located(where, "EOF while parsing a string");
      }
      if (lexed_ == Lexed::Surrogate || quotes("surrogate"))
        return located(where, "lone surrogate in hex escape");
      return located(where, "invalid escape");
    }
    if (quotes("number overflow")) return located(where, "number out of range");
    if (at_eof) return located(where, "EOF while parsing " + context());
    if (lexed_ == Lexed::Number || quotes("invalid number")) return located(where, "invalid number");
    return located(where, "expected value");  // "invalid literal"
  }

  // json_read.cpp's Builder::describe, for a token the parser did not expect.
  ParseError unexpected_token() {
    if (pos_ > n_) return located(n_, "EOF while parsing " + context());
    const std::size_t where = token_start(pos_) + 1;
    const char offending = at(pos_ - 1);
    switch (fault_.expect) {
      case Expect::Key:
        return located(where, offending == '}' ? "trailing comma" : "key must be a string");
      case Expect::Colon:
        return located(where, "expected `:`");
      case Expect::ObjectNext:
        return located(where, "expected `,` or `}`");
      case Expect::ArrayNext:
        return located(where, "expected `,` or `]`");
      default:
        // After a ',' in a list (the only place a value is expected where a ']' can stand).
        return located(where, offending == ']' && fault_.open == '[' ? "trailing comma" : "expected value");
    }
  }

  // json::parse's position: line 1 and up, and the bytes read on that line.
  ParseError located(std::size_t consumed, const std::string& what) const {
    consumed = std::min(consumed, n_);
    ParseError e;
    e.line = 1;
    std::size_t line_start = 0;
    const char* const base = text_.data();
    for (const char* p = base; (p = static_cast<const char*>(std::memchr(
                                    p, '\n', consumed - static_cast<std::size_t>(p - base)))) != nullptr;
         ++p) {
      ++e.line;
      line_start = static_cast<std::size_t>(p - base) + 1;
    }
    e.column = consumed - line_start;
    e.message = what + " at line " + std::to_string(e.line) + " column " + std::to_string(e.column);
    return e;
  }

  std::string_view text_;
  std::size_t n_;
  Fault fault_;
  bool outside_, carried_;
  Token token_ = Token::End;
  Lexed lexed_ = Lexed::Literal;
  std::size_t start_ = 0, pos_ = 0;
  std::size_t huge_from_ = 0, huge_to_ = 0;
  std::string_view quoted_;  // the lexer's quote of the text, once found
  bool quoted_found_ = false;
};

// Kept out of line: inlined, the wording made the grammar pass measurably slower (its loop was no longer
// inlined into scan()).
[[gnu::noinline, gnu::cold]] ParseError refused(const std::string& text, const Fault& fault,
                                                Reading reading) {
  return Refusal(text, fault, reading).error();
}

// The first byte that is not UTF-8 (for carried JSON, nor part of a surrogate's three-byte form), or npos.
std::size_t first_bad_byte(const std::string& text, Reading reading) {
  const std::string_view s(text);
  if (reading != Reading::Carried) return utf8::first_invalid(s);
  for (std::size_t i = 0;;) {
    const std::size_t bad = utf8::first_invalid(s.substr(i));
    if (bad == std::string_view::npos) return bad;
    if (utf8::surrogate_at(s, i + bad) == 0) return i + bad;
    i += bad + 3;
  }
}

struct Scan {
  std::vector<std::uint32_t> escaped;
  bool left_deep = false;
};

// Reads the grammar onto the tape; the error when the text is refused.
Expected<Scan, ParseError> scan(const std::string& text, bool valid_utf8, Reading reading, Tape& tape) {
  if (text.size() > kMaxText) return unexpected(ParseError{"JSON text of 1 GiB or more", 0, 0});
  const std::size_t bad = valid_utf8 ? std::string::npos : first_bad_byte(text, reading);
  Scan out;
  Scanner scanner(text, tape, out.escaped, reading);
  const bool read = scanner.run();
  if (bad != std::string::npos && (read || bad < scanner.fault().at)) {
    // Text that is not UTF-8 is refused at the string that holds its first bad byte, if the reading passed
    // it (no such byte reads as a token outside a string): that string is where json::parse stops.
    return unexpected(refused(text, Fault{string_holding(text, bad), Expect::Value, 0}, reading));
  }
  if (!read) return unexpected(refused(text, scanner.fault(), reading));
  out.left_deep = scanner.left_deep();
  return out;
}

}  // namespace

namespace detail {

struct DocData {
  std::string text;
  std::uint64_t* tape = nullptr;
  std::size_t size = 0, cap = 0;
  bool left_deep = false;
  ~DocData() { std::free(tape); }
};

}  // namespace detail

using detail::DocData;

// ---- Doc ----

Doc::Doc() = default;
Doc::Doc(Doc&&) noexcept = default;
Doc& Doc::operator=(Doc&&) noexcept = default;
Doc::~Doc() = default;

Expected<Doc, ParseError> Doc::parse(std::string text, bool valid_utf8, Reading reading) {
  Tape tape;
  // A guess from the usual shape of relay replies; the tape grows in place when it is short.
  if (text.size() <= kMaxText) tape.reserve(text.size() / 16 + 64);
  auto scanned = scan(text, valid_utf8, reading, tape);
  if (!scanned) return unexpected(std::move(scanned).error());
  for (const std::uint32_t at : scanned->escaped) {
    const std::uint64_t w = tape[at];
    char* const s = text.data() + lo_of(w);
    std::size_t len = decode_in_place(s, hi_of(w));
    if (tag_of(w) == kLone) len = join_surrogate_pairs(s, len);
    tape[at] = word_of(tag_of(w), len, lo_of(w));
  }
  Doc doc;
  doc.d_ = std::make_unique<DocData>();
  doc.d_->text = std::move(text);
  doc.d_->tape = tape.release(doc.d_->size, doc.d_->cap);
  doc.d_->left_deep = scanned->left_deep;
  return doc;
}

Expected<Type, ParseError> Doc::check(const std::string& text, bool valid_utf8, Reading reading) {
  Tape tape(/*keep=*/false);
  auto scanned = scan(text, valid_utf8, reading, tape);
  if (!scanned) return unexpected(std::move(scanned).error());
  // The root's first byte tells its type; the grammar has been checked.
  const auto first = text.find_first_not_of(" \t\r\n");
  switch (text[first]) {
    case '[':
      return Type::Array;
    case '{':
      return Type::Object;
    case '"':
      return Type::String;
    case 't':
    case 'f':
      return Type::Bool;
    case 'n':
      return Type::Null;
    default:
      // A number: parse once more for its kind (numbers are short).
      return (*Doc::parse(text.substr(first), true, reading)).root().type();
  }
}

View Doc::root() const { return d_ && d_->size > 0 ? View(d_.get(), 0) : View(); }

View Doc::view_at(std::uint32_t index) const {
  assert(d_ && index < d_->size);
  return View(d_.get(), index);
}

bool Doc::left_out_deep() const { return d_ && d_->left_deep; }

std::string_view Doc::text() const { return d_ ? std::string_view(d_->text) : std::string_view(); }

std::string Doc::take_text() && {
  if (!d_) return {};
  std::string text = std::move(d_->text);
  d_.reset();
  return text;
}

std::size_t Doc::bytes_held() const { return d_ ? d_->text.capacity() + d_->cap * sizeof(std::uint64_t) : 0; }

// ---- View ----

namespace {

// The index one past a value's last word.
std::uint32_t next_of(const DocData* d, std::uint32_t at) {
  const std::uint64_t w = d->tape[at];
  switch (tag_of(w)) {
    case kArray:
    case kObject:
      return lo_of(w);
    case kInt:
    case kUInt:
    case kDouble:
      return at + 2;
    default:
      return at + 1;
  }
}

}  // namespace

std::uint64_t View::word() const { return doc_->tape[at_]; }

Type View::type() const {
  if (!doc_) return Type::Null;
  switch (tag_of(word())) {
    case kNull:
    case kDeep:
      return Type::Null;
    case kFalse:
    case kTrue:
      return Type::Bool;
    case kInt:
    case kSmall:
      return Type::Int;
    case kUInt:
      return Type::UInt;
    case kDouble:
      return Type::Double;
    case kPlain:
    case kEscaped:
    case kLone:
      return Type::String;
    case kHuge:
      return Type::Double;
    case kArray:
      return Type::Array;
    case kObject:
      return Type::Object;
  }
  return Type::Null;
}

bool View::as_bool() const {
  assert(is_bool());
  return tag_of(word()) == kTrue;
}

std::int64_t View::as_int() const {
  assert(type() == Type::Int);
  const std::uint64_t w = word();
  return tag_of(w) == kSmall ? small_value(w) : static_cast<std::int64_t>(doc_->tape[at_ + 1]);
}

std::uint64_t View::as_uint() const {
  assert(fits_u64());
  const std::uint64_t w = word();
  return tag_of(w) == kSmall ? static_cast<std::uint64_t>(small_value(w)) : doc_->tape[at_ + 1];
}

double View::as_double() const {
  assert(is_number());
  const std::uint64_t w = word();
  switch (tag_of(w)) {
    case kSmall:
      return static_cast<double>(small_value(w));
    case kInt:
      return static_cast<double>(static_cast<std::int64_t>(doc_->tape[at_ + 1]));
    case kUInt:
      return static_cast<double>(doc_->tape[at_ + 1]);
    case kHuge:
      return doc_->text[lo_of(w)] == '-' ? -std::numeric_limits<double>::infinity()
                                         : std::numeric_limits<double>::infinity();
    default: {
      double d = 0;
      const std::uint64_t bits = doc_->tape[at_ + 1];
      std::memcpy(&d, &bits, sizeof d);
      return d;
    }
  }
}

std::string_view View::as_string() const {
  assert(is_string());
  const std::uint64_t w = word();
  return {doc_->text.data() + lo_of(w), hi_of(w)};
}

bool View::fits_i64() const { return exists() && type() == Type::Int; }

bool View::fits_u64() const {
  if (!exists()) return false;
  const Tag t = tag_of(word());
  return t == kUInt || ((t == kInt || t == kSmall) && as_int() >= 0);
}

bool View::is_plain_string() const { return exists() && tag_of(word()) == kPlain; }

bool View::has_lone_surrogate() const { return exists() && tag_of(word()) == kLone; }

std::string_view View::out_of_range_text() const {
  if (!exists() || tag_of(word()) != kHuge) return {};
  const std::uint64_t w = word();
  return {doc_->text.data() + lo_of(w), hi_of(w)};
}

bool View::holds_deep() const {
  if (!doc_ || !doc_->left_deep) return false;
  // Every word of the value, in order: a number's second word holds its bits, not a tag.
  const std::uint32_t end = next_of(doc_, at_);
  for (std::uint32_t i = at_; i < end;) {
    switch (tag_of(doc_->tape[i])) {
      case kDeep:
        return true;
      case kInt:
      case kUInt:
      case kDouble:
        i += 2;
        break;
      default:
        ++i;
        break;
    }
  }
  return false;
}

std::string_view View::quoted_text() const {
  assert(is_plain_string());
  const std::uint64_t w = word();
  return {doc_->text.data() + lo_of(w) - 1, std::size_t{hi_of(w)} + 2};
}

std::size_t View::size() const {
  if (!is_array() && !is_object()) return 0;
  return hi_of(word());
}

View View::find(std::string_view key) const {
  View found;
  for (const Member m : members()) {
    if (m.key.as_string() == key) found = m.value;
  }
  return found;
}

View View::at(std::size_t i) const {
  assert(is_array() && i < size());
  std::uint32_t at = at_ + 1;
  for (; i > 0; --i) at = next_of(doc_, at);
  return View(doc_, at);
}

View::Iter& View::Iter::operator++() {
  at_ = next_of(doc_, at_);
  return *this;
}

View::Range View::elements() const {
  if (!is_array()) return {Iter(doc_, 0), Iter(doc_, 0)};
  return {Iter(doc_, at_ + 1), Iter(doc_, lo_of(word()))};
}

View::Member View::MemberIter::operator*() const { return {View(doc_, at_), View(doc_, at_ + 1)}; }

View::MemberIter& View::MemberIter::operator++() {
  at_ = next_of(doc_, at_ + 1);
  return *this;
}

View::MemberRange View::members() const {
  if (!is_object()) return {MemberIter(doc_, 0), MemberIter(doc_, 0)};
  return {MemberIter(doc_, at_ + 1), MemberIter(doc_, lo_of(word()))};
}

std::optional<std::int64_t> integer_value(View v) {
  if (!v.is_number()) return std::nullopt;
  return integer_value(v.as_double());
}

Expected<Value, ParseError> parse_carried(std::string_view text) {
  auto doc = Doc::parse(std::string(text), /*valid_utf8=*/false, Reading::Carried);
  if (!doc) return unexpected(std::move(doc).error());
  return doc->root().to_value();
}

Value View::to_value() const {
  switch (type()) {
    case Type::Null:
      return Value();
    case Type::Bool:
      return Value(as_bool());
    case Type::Int:
      return Value(as_int());
    case Type::UInt:
      return Value(static_cast<unsigned long long>(as_uint()));
    case Type::Double:
      return Value(as_double());
    case Type::String:
      return Value(as_string());
    case Type::Array: {
      Array a;
      a.reserve(size());
      for (const View e : elements()) a.push_back(e.to_value());
      return Value(std::move(a));
    }
    case Type::Object: {
      Object o;
      o.reserve(size());
      for (const Member m : members()) o.emplace_back(std::string(m.key.as_string()), m.value.to_value());
      return Value(std::move(o));
    }
  }
  return Value();
}

}  // namespace sorn::json
