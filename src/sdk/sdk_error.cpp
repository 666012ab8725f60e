/*
 * Builds SdkError values with one factory per kind and renders them through display. Each factory
 * sets the kind and only the fields that kind reads. ContentTooLarge reads max and got, and the
 * three text-carrying kinds read text. EmojiTooLong and TooManyMentions have fixed messages.
 */
#include "sdk/sdk_error.h"

#include <utility>

namespace sorn::sdk {

SdkError SdkError::content_too_large(std::size_t max, std::size_t got) {
  SdkError e;
  e.kind = Kind::ContentTooLarge;
  e.max = max;
  e.got = got;
  return e;
}

SdkError SdkError::invalid_tag(std::string t) {
  SdkError e;
  e.kind = Kind::InvalidTag;
  e.text = std::move(t);
  return e;
}

SdkError SdkError::emoji_too_long() {
  SdkError e;
  e.kind = Kind::EmojiTooLong;
  return e;
}

SdkError SdkError::too_many_mentions() {
  SdkError e;
  e.kind = Kind::TooManyMentions;
  return e;
}

SdkError SdkError::invalid_diff_metadata(std::string t) {
  SdkError e;
  e.kind = Kind::InvalidDiffMetadata;
  e.text = std::move(t);
  return e;
}

SdkError SdkError::invalid_input(std::string t) {
  SdkError e;
  e.kind = Kind::InvalidInput;
  e.text = std::move(t);
  return e;
}

// The limits in the two fixed messages are literal text, not read from any field.
std::string SdkError::display() const {
  switch (kind) {
    case Kind::ContentTooLarge:
      return "content exceeds maximum size of " + std::to_string(max) + " bytes (got " + std::to_string(got) +
             ")";
    case Kind::InvalidTag:
      return "invalid tag: " + text;
    case Kind::EmojiTooLong:
      return "emoji exceeds maximum length of 64 characters";
    case Kind::TooManyMentions:
      return "too many mentions (max 50)";
    case Kind::InvalidDiffMetadata:
      return "invalid diff metadata: " + text;
    case Kind::InvalidInput:
      return "invalid input: " + text;
  }
  // Reached only for a kind value outside the enumerators; it falls back to the InvalidInput
  // wording.
  return "invalid input: " + text;
}

}  // namespace sorn::sdk
