/*
 * Tests the JSON merge, the settings read from it, and PackDefaults. Merge rows compare dumped
 * output text. Each resolve row runs the same check against resolve_persona_config and
 * PackDefaults::resolve, which holds the two paths to one result. The last test compares addresses
 * to show that inherited settings are a single shared value.
 */
#include "persona/merge.h"

#include <gtest/gtest.h>

#include <functional>

namespace sorn::persona {
namespace {

// A text that does not parse fails the test and yields a default-constructed Value.
json::Value parse(const std::string& s) {
  auto v = json::parse(s);
  EXPECT_TRUE(v.has_value()) << s;
  return v ? *v : json::Value();
}

TEST(MergeBehavioralConfig, Table) {
  struct Case {
    const char* persona;
    const char* defaults;
    const char* merged;
  };
  // Values are replaced whole, never merged inside: a persona's empty subscribe beats the
  // defaults' list, and a persona's triggers object drops the defaults' mentions false. When the
  // defaults are not an object, the persona comes back with its nulls; a string persona gives the
  // defaults.
  const Case cases[] = {
      {R"({"a":null,"b":1})", R"({"a":2,"c":null})", R"({"a":2,"b":1,"c":null})"},
      {R"({"a":null,"b":1})", R"([1])", R"({"a":null,"b":1})"},
      {R"("text")", R"({"a":1})", R"({"a":1})"},
      {R"("text")", R"([1])", R"([1])"},
      {R"({"subscribe":[]})", R"({"subscribe":["x"]})", R"({"subscribe":[]})"},
      {R"({"triggers":{"keywords":["k"]}})", R"({"triggers":{"keywords":[],"mentions":false}})",
       R"({"triggers":{"keywords":["k"]}})"},
      {R"({"name":"n","prompt":"p"})", R"({"model":"m"})", R"({"model":"m","name":"n","prompt":"p"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::dump(merge_behavioral_config(parse(c.persona), parse(c.defaults))), c.merged)
        << c.persona;
  }
}

struct ResolveCase {
  const char* persona;
  const char* defaults;  // nullptr: no defaults
  std::function<void(const MergedBehavior&)> check;
};

TEST(ResolvePersonaConfig, Table) {
  const ResolveCase cases[] = {
      {R"({})", R"({"model":"d"})", [](const MergedBehavior& m) { EXPECT_EQ(m.model, "d"); }},
      {R"({"model":"own"})", R"({"model":"d"})", [](const MergedBehavior& m) { EXPECT_EQ(m.model, "own"); }},
      {R"({"triggers":{"keywords":["w"]}})", R"({"triggers":{"keywords":[],"mentions":false}})",
       [](const MergedBehavior& m) {
         ASSERT_TRUE(m.triggers);
         // True although the defaults set mentions false: the persona's triggers object replaced
         // theirs whole, and a fresh TriggerSettings has mentions true.
         EXPECT_TRUE(m.triggers->mentions);
         EXPECT_EQ(m.triggers->keywords, std::vector<std::string>{"w"});
         EXPECT_FALSE(m.triggers->all_messages);
       }},
      {R"({})", R"({"triggers":{"keywords":[],"all_messages":true}})",
       [](const MergedBehavior& m) {
         ASSERT_TRUE(m.triggers);
         // The defaults' triggers object lacks mentions, so mentions falls back to true while
         // all_messages comes from the defaults.
         EXPECT_TRUE(m.triggers->mentions);
         EXPECT_TRUE(m.triggers->keywords.empty());
         EXPECT_TRUE(m.triggers->all_messages);
       }},
      {R"({})", R"({})", [](const MergedBehavior& m) { EXPECT_FALSE(m.triggers); }},
      {R"({"subscribe":[]})", R"({"subscribe":["general"]})",
       [](const MergedBehavior& m) {
         ASSERT_TRUE(m.subscribe);
         EXPECT_TRUE(m.subscribe->empty());
       }},
      {R"({"subscribe":["a",1,"b"]})", nullptr,
       [](const MergedBehavior& m) {
         // Shared's == is false when the value is empty and otherwise compares the held value; the
         // 1 in the list was dropped.
         EXPECT_EQ(m.subscribe, (std::vector<std::string>{"a", "b"}));
       }},
      {R"({"temperature":0.2})", R"({"temperature":0.9})",
       [](const MergedBehavior& m) { EXPECT_EQ(m.temperature, 0.2); }},
      {R"({})", R"({"temperature":1})", [](const MergedBehavior& m) { EXPECT_EQ(m.temperature, 1.0); }},
      {R"({"temperature":null})", R"({"temperature":0.5})",
       [](const MergedBehavior& m) { EXPECT_EQ(m.temperature, 0.5); }},
      {R"({"temperature":null})", nullptr, [](const MergedBehavior& m) { EXPECT_FALSE(m.temperature); }},
      {R"({})", nullptr,
       [](const MergedBehavior& m) {
         EXPECT_FALSE(m.model);
         EXPECT_FALSE(m.temperature);
         EXPECT_FALSE(m.max_context_tokens);
         EXPECT_FALSE(m.subscribe);
         EXPECT_FALSE(m.triggers);
         // thread_replies is a plain bool that defaults to true, so an unset one reads true,
         // unlike the optional fields.
         EXPECT_TRUE(m.thread_replies);
         EXPECT_FALSE(m.broadcast_replies);
       }},
      {R"({"broadcast_replies":true})", R"({"thread_replies":false})",
       [](const MergedBehavior& m) {
         EXPECT_FALSE(m.thread_replies);
         EXPECT_TRUE(m.broadcast_replies);
       }},
      {R"({"max_context_tokens":18446744073709551615})", nullptr,
       [](const MergedBehavior& m) { EXPECT_EQ(m.max_context_tokens, 18446744073709551615ull); }},
      {R"({"max_context_tokens":-1})", nullptr,
       [](const MergedBehavior& m) { EXPECT_FALSE(m.max_context_tokens); }},
      {R"({"max_context_tokens":1.0})", nullptr,
       [](const MergedBehavior& m) { EXPECT_FALSE(m.max_context_tokens); }},
      {R"({"model":5,"triggers":"x","thread_replies":"no"})", nullptr,
       [](const MergedBehavior& m) {
         // Each wrong-typed value falls back on its own, without affecting the others.
         EXPECT_FALSE(m.model);
         EXPECT_FALSE(m.triggers);
         EXPECT_TRUE(m.thread_replies);
       }},
      {R"({"triggers":{"mentions":"yes","keywords":"k","all_messages":1}})", nullptr,
       [](const MergedBehavior& m) {
         ASSERT_TRUE(m.triggers);
         // Wrong types inside triggers fall back one sub-key at a time, and the triggers object
         // itself still counts as set.
         EXPECT_TRUE(m.triggers->mentions);
         EXPECT_TRUE(m.triggers->keywords.empty());
         EXPECT_FALSE(m.triggers->all_messages);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.persona) + " / " + (c.defaults ? c.defaults : "none"));
    // d is parsed, and its address passed, only when the row has defaults. It must stay alive
    // across both checks, since PackDefaults keeps the pointer.
    json::Value d = c.defaults ? parse(c.defaults) : json::Value();
    c.check(resolve_persona_config(parse(c.persona), c.defaults ? &d : nullptr));
    // The pack's one reading of its defaults gives the same settings.
    c.check(PackDefaults(c.defaults ? &d : nullptr).resolve(parse(c.persona)));
  }
}

// a takes everything from the defaults, and so does b despite its explicit null model. own
// overrides subscribe while still inheriting model.
TEST(PackDefaults, InheritedSettingsAreOneSharedValue) {
  const json::Value d = parse(R"({"model":"m","subscribe":["a","b"],"triggers":{"keywords":["k"]}})");
  const PackDefaults defaults(&d);
  const MergedBehavior a = defaults.resolve(parse(R"({"name":"a"})"));
  const MergedBehavior b = defaults.resolve(parse(R"({"name":"b","model":null})"));
  const MergedBehavior own = defaults.resolve(parse(R"({"name":"c","subscribe":["x"]})"));
  ASSERT_TRUE(a.model && b.model && a.subscribe && a.triggers && b.triggers);
  // Equal addresses mean both Shared fields point at the one value PackDefaults read, not at
  // copies.
  EXPECT_EQ(&*a.model, &*b.model);
  EXPECT_EQ(&*a.subscribe, &*b.subscribe);
  EXPECT_EQ(&*a.triggers, &*b.triggers);
  EXPECT_EQ(own.subscribe, std::vector<std::string>{"x"});
  EXPECT_EQ(&*own.model, &*a.model);
}

}  // namespace
}  // namespace sorn::persona
