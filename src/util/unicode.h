// Unicode character properties the tool needs: White_Space (for trimming) and the printable set used
// by the quoted form of values in messages.
#pragma once

#include <string_view>

namespace sorn::unicode {

// The White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t cp);

// Trimming of White_Space characters at either or both ends. Invalid UTF-8 is never trimmed.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// Printable: every assigned character except the general categories Cc, Cf, Cs, Co, Zl, Zp and the
// space separators other than U+0020 (Zs). Unassigned code points (Cn) are not printable.
bool is_printable(char32_t cp);

// The Grapheme_Extend property (combining marks and the like), which the quoted form also escapes
// so that a mark never attaches to the quote or backslash before it.
bool is_grapheme_extend(char32_t cp);

}  // namespace sorn::unicode
