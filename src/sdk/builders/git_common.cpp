/*
 * Validates git repository ids and full commit ids, and formats a repository coordinate as an a
 * tag value, returning the first rule an input breaks as an invalid input error.
 */
#include "sdk/builders/git_common.h"

#include "sdk/builders/common.h"
#include "sdk/unsigned_event.h"
#include "util/hex.h"
#include "util/quote.h"

namespace sorn::sdk {

namespace {

// Allows only ASCII letters, digits, dot, underscore and hyphen, so any byte of a multibyte
// character fails.
bool is_repo_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

}  // namespace

// Rules run in order: empty, length, characters, leading dot, double dot. So ".." reports the
// leading dot, and "a..b" reports the double dot.
SdkResult<void> check_repo_id(std::string_view repo_id) {
  if (repo_id.empty()) return unexpected(SdkError::invalid_input("repo_id must not be empty"));
  if (repo_id.size() > 64) {
    return unexpected(SdkError::invalid_input("repo_id exceeds 64 characters (got " +
                                              std::to_string(repo_id.size()) + ")"));
  }
  for (char c : repo_id) {
    if (!is_repo_id_char(c))
      return unexpected(SdkError::invalid_input("repo_id may only contain [a-zA-Z0-9._-]"));
  }
  if (repo_id.front() == '.') return unexpected(SdkError::invalid_input("repo_id must not start with a dot"));
  if (repo_id.find("..") != std::string_view::npos) {
    return unexpected(SdkError::invalid_input("repo_id must not contain '..'"));
  }
  return {};
}

// Length and hex must both hold. The rejected value appears in the message quoted, with escapes.
SdkResult<void> check_commit_hex(std::string_view value, std::string_view field) {
  if ((value.size() == 40 || value.size() == 64) && hex::is_hex(value)) return {};
  return unexpected(SdkError::invalid_input(
      std::string(field) +
      " must be a full 40-character (SHA-1) or 64-character (SHA-256) hex commit id (got " +
      debug_quote(value) + ")"));
}

SdkResult<std::string> GitRepoCoord::to_a_tag_value() const {
  // The owner is checked and normalised before repo_id, whose case is kept as given.
  std::string owner_hex = SORN_TRY(check_pubkey_hex(owner, "repo owner"));
  SORN_SDK_CHECK(check_repo_id(repo_id));
  return "30617:" + owner_hex + ":" + repo_id;
}

}  // namespace sorn::sdk
