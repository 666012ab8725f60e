#include "cli/output.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace sorn::cli {
namespace {

TEST(Output, StreamsStaySeparate) {
  CapturedOutput output;
  write_stdout("result\n");
  write_stderr("note\n");
  write_stdout(std::string_view("\0x", 2));
  EXPECT_EQ(output.take_stdout(), std::string("result\n\0x", 9));
  EXPECT_EQ(output.take_stderr(), "note\n");
  EXPECT_EQ(output.take_stdout(), "");
  EXPECT_TRUE(finish_stdout());
}

TEST(Output, FirstLostWriteIsTheOneReported) {
  CapturedOutput output;
  output.fail_stdout(EPIPE);
  write_stdout("lost");
  output.fail_stdout(ENOSPC);
  write_stdout("lost too");
  output.fail_stdout(0);
  write_stdout("written");  // a later write that works does not make up for the lost one
  EXPECT_EQ(output.take_stdout(), "written");
  for (int i = 0; i < 2; ++i) {  // asked again at the run's end, the same answer
    auto r = finish_stdout();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CliError::Kind::Other);
    EXPECT_EQ(r.error().text(), "could not write stdout: Broken pipe (os error 32)");
  }
  // A lost standard output does not stop notes on standard error.
  write_stderr("still here\n");
  EXPECT_EQ(output.take_stderr(), "still here\n");
}

TEST(Output, CaptureGivesBackWhatItSetAside) {
  CapturedOutput outer;
  outer.fail_stdout(ENOSPC);
  write_stdout("lost");
  {
    CapturedOutput inner;
    write_stdout("inner");
    EXPECT_TRUE(finish_stdout());
    EXPECT_EQ(inner.take_stdout(), "inner");
  }
  EXPECT_EQ(outer.take_stdout(), "");
  EXPECT_FALSE(finish_stdout());
}

TEST(Output, ErrorLineGoesToStandardError) {
  CapturedOutput output;
  print_error(CliError::usage("bad\nvalue"));
  EXPECT_EQ(output.take_stdout(), "");
  EXPECT_EQ(output.take_stderr(),
            "{\"error\":\"user_error\",\"message\":\"bad\\nvalue\",\"retryable\":false}\n");
}

}  // namespace
}  // namespace sorn::cli
