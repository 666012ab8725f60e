#pragma once

#include <string>
#include <string_view>

namespace sorn {

// The quoted form messages use for values: "..." with \" \\ \t \r \n \0 escaped and \u{hex} (lower-case,
// no leading zeros) for every other character that is not printable (see unicode::is_printable) and
// for combining characters (unicode::is_grapheme_extend), so that a mark never joins the character
// before it. Bytes that are not valid UTF-8 are shown as \x{hh}, one escape per byte.
std::string debug_quote(std::string_view s);

}  // namespace sorn
