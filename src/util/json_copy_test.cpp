// Copies of JSON values when memory runs out: every allocation of a copy is made to fail in turn, and
// each failure must leave as one std::bad_alloc, the source intact.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "util/expected.h"
#include "util/json.h"

namespace {
// The number of allocations to let through before one fails; -1: none fails.
thread_local long g_allocations_before_failure = -1;
}  // namespace

void* operator new(std::size_t n) {
  if (g_allocations_before_failure == 0) {
    g_allocations_before_failure = -1;
    throw std::bad_alloc();
  }
  if (g_allocations_before_failure > 0) --g_allocations_before_failure;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n == 0 ? 1 : n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace sorn::json {
namespace {

// Runs `copy` with the k-th allocation failing, for k = 0, 1, ... until a run needs no more than k:
// the number of runs that ended in std::bad_alloc.
template <class F>
int fail_each_allocation(F&& copy) {
  for (int k = 0;; ++k) {
    g_allocations_before_failure = k;
    try {
      copy();
      g_allocations_before_failure = -1;
      return k;
    } catch (const std::bad_alloc&) {
      g_allocations_before_failure = -1;
    }
  }
}

Value sample() {
  const std::string text(40, 'x');  // longer than a string keeps inline
  Object inner{{"b" + text, Value(text)}, {"n", Value(1)}};
  Array list{Value(text), Value(Array{Value(text), Value(true)}), Value(std::move(inner)), Value()};
  return Value(Object{{"a" + text, Value(std::move(list))}, {"c", Value(text)}});
}

TEST(JsonValueCopy, OutOfMemoryLeavesAsBadAlloc) {
  const Value source = sample();
  const std::string before = dump(source);
  const int failures = fail_each_allocation([&] {
    Value copy = source;
    EXPECT_EQ(copy, source);
  });
  EXPECT_GT(failures, 5);
  Value target = Value(Array{Value(std::string(40, 'y'))});
  fail_each_allocation([&] {
    target = source;
    EXPECT_EQ(target, source);
  });
  EXPECT_EQ(dump(source), before);
}

TEST(ExpectedCopy, OutOfMemoryLeavesAsBadAlloc) {
  const Expected<std::string, std::string> value(std::string(40, 'v'));
  const Expected<std::string, std::string> error(unexpected(std::string(40, 'e')));
  EXPECT_EQ(fail_each_allocation([&] {
              Expected<std::string, std::string> copy = value;
              EXPECT_EQ(*copy, *value);
            }),
            1);
  EXPECT_EQ(fail_each_allocation([&] {
              Expected<std::string, std::string> copy = error;
              EXPECT_EQ(copy.error(), error.error());
            }),
            1);
}

}  // namespace
}  // namespace sorn::json
