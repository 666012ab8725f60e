// The one error type of the event builders and validators.
#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "util/expected.h"

namespace sorn::sdk {

struct SdkError {
  enum class Kind { ContentTooLarge, InvalidTag, EmojiTooLong, TooManyMentions, InvalidDiffMetadata, InvalidInput };
  Kind kind = Kind::InvalidInput;
  std::string text;      // payload of InvalidTag / InvalidDiffMetadata / InvalidInput
  std::size_t max = 0;   // ContentTooLarge
  std::size_t got = 0;   // ContentTooLarge

  static SdkError content_too_large(std::size_t max, std::size_t got);
  static SdkError invalid_tag(std::string t);
  static SdkError emoji_too_long();
  static SdkError too_many_mentions();
  static SdkError invalid_diff_metadata(std::string t);
  static SdkError invalid_input(std::string t);

  // The displayed text, e.g. "invalid input: {}".
  std::string display() const;
};

template <class T>
using SdkResult = Expected<T, SdkError>;

}  // namespace sorn::sdk
