// Fixtures and a case table shared by the git builder tests.
#pragma once

// g++ 12 at -O3 reports a false -Wrestrict inside std::string when a short literal is assigned to a
// member of a record built in a lambda (GCC bug 105651); the tables do that on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <optional>
#include <string>
#include <vector>

#include "sdk/builders/git_common.h"
#include "sdk/builders/test_support.h"

namespace sorn::sdk::testing {

inline const std::string kCommit40 = "0123456789abcdef0123456789ABCDEF01234567";
inline const std::string kCommit64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789ABCDEF";
inline const std::string kCommit40b = "89abcdef0123456789abcdef0123456789abcdef";
inline const std::string kId1 = std::string(64, '1');
inline const std::string kIdUpper = std::string(32, 'A') + std::string(32, 'b');
inline const std::string kIdUpperLowered = std::string(32, 'a') + std::string(32, 'b');

inline GitRepoCoord repo(std::string owner = kKeyLower, std::string id = "sorn") { return {owner, id}; }
inline std::string coord(std::string id = "sorn") { return "30617:" + kKeyLower + ":" + id; }

// One row of a builder table: the result, and either the expected error text or the expected tags.
struct BuildCase {
  const char* name;
  SdkResult<UnsignedEvent> result;
  std::string error;  // "" when the build must succeed
  Tags tags = {};     // checked on success
};

inline void run_cases(const std::vector<BuildCase>& cases, std::uint16_t kind) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text(c.result), c.error);
    if (c.error.empty() && c.result) {
      EXPECT_EQ(c.result->kind, kind);
      EXPECT_EQ(c.result->tags, c.tags);
    }
  }
}

}  // namespace sorn::sdk::testing
