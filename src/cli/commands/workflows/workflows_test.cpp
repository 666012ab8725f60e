#include <gtest/gtest.h>

#include "cli/commands/workflows/internal.h"

namespace sorn::cli::commands {
namespace {

TEST(WorkflowsTrigger, InputsContent) {
  struct Case {
    const char* input;
    const char* want;  // content, or the error message
    bool ok;
  };
  const Case cases[] = {
      {"{\"b\":1,\"a\":2}", "{\"a\":2,\"b\":1}", true},
      {"{\"a\":1,\"a\":{\"y\":[{\"k\":1,\"k\":2}],\"x\":0}}", "{\"a\":{\"x\":0,\"y\":[{\"k\":2}]}}", true},
      {" {} ", "{}", true},
      {"[]", "--inputs must be a JSON object", false},
      {"\"s\"", "--inputs must be a JSON object", false},
  };
  for (const auto& c : cases) {
    auto r = workflows::trigger_content(c.input);
    if (c.ok) {
      ASSERT_TRUE(r.has_value()) << c.input;
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r.has_value()) << c.input;
      EXPECT_EQ(r.error().message, c.want);
    }
  }
  EXPECT_EQ(workflows::trigger_content("{").error().message.rfind("--inputs is not valid JSON: ", 0), 0u);
  EXPECT_EQ(workflows::token_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace sorn::cli::commands
