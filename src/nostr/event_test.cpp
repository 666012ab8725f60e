#include "nostr/event.h"

#include <gtest/gtest.h>

#include <utility>

#include "nostr/test_support.h"
#include "util/hex.h"
#include "util/json_doc.h"

namespace sorn::nostr {
namespace {

using testing::str;

// The event read back where it stands in its JSON text, as a reply's events are checked.
struct InPlace {
  json::Doc doc;
  Expected<EventRef, std::string> ref;
};
InPlace in_place(const Event& ev) {
  auto doc = json::Doc::parse(json::dump(to_json(ev), json::KeyOrder::Insertion));
  EXPECT_TRUE(doc.has_value());
  InPlace out{std::move(*doc), unexpected(std::string())};
  out.ref = event_ref_from_json(out.doc.root());
  return out;
}

Tags tags_of(const json::Value& v) {
  Tags out;
  for (const json::Value& t : v.as_array()) {
    Tag tag;
    for (const json::Value& s : t.as_array()) tag.push_back(s.as_string());
    out.push_back(std::move(tag));
  }
  return out;
}

// Cases made with nostr-tools over awkward content and tags: the exact text that is hashed, the id,
// and a signature that must verify.
TEST(Nip01Events, SerialisationIdsAndSignaturesMatchTheVectors) {
  const json::Value doc = testing::load_json("nip01-events.json");
  const json::Value* cases = doc.find("cases");
  ASSERT_TRUE(cases != nullptr && cases->is_array());
  ASSERT_FALSE(cases->as_array().empty());
  for (const json::Value& c : cases->as_array()) {
    Event ev;
    ev.pubkey = str(c, "pubkey");
    ev.created_at = c.find("created_at")->as_int();
    ev.kind = static_cast<std::uint16_t>(c.find("kind")->as_uint());
    ev.tags = tags_of(*c.find("tags"));
    ev.content = str(c, "content");
    ev.id = str(c, "id");
    ev.sig = str(c, "sig");
    SCOPED_TRACE(str(c, "serialized"));

    EXPECT_EQ(serialize_for_id(ev.pubkey, ev.created_at, ev.kind, ev.tags, ev.content), str(c, "serialized"));
    EXPECT_EQ(compute_id(ev.pubkey, ev.created_at, ev.kind, ev.tags, ev.content), ev.id);
    EXPECT_EQ(verify_event(ev), c.find("valid")->as_bool());
    EXPECT_TRUE(has_valid_id(ev));
    // Hashed where the fields stand in the text, without the serialisation being gathered.
    const InPlace view = in_place(ev);
    ASSERT_TRUE(view.ref.has_value()) << view.ref.error();
    EXPECT_EQ(hex::encode(id_hash(*view.ref)), ev.id);
    EXPECT_TRUE(has_valid_id(*view.ref));
    EXPECT_EQ(verify_event(*view.ref), c.find("valid")->as_bool());

    // Our own signature over the same data has the same id and verifies; fresh auxiliary randomness
    // makes it differ from the vector's.
    auto key = SecretKey::parse(str(c, "secret_key"));
    ASSERT_TRUE(key.has_value());
    const Event mine = sign_event(*key, ev.created_at, ev.kind, ev.tags, ev.content);
    EXPECT_EQ(mine.pubkey, ev.pubkey);
    EXPECT_EQ(mine.id, ev.id);
    EXPECT_TRUE(verify_event(mine));
    EXPECT_NE(mine.sig, ev.sig);
  }
}

TEST(Nip01Events, EscapingOfEveryControlCharacter) {
  std::string all;
  for (int c = 0; c < 0x20; ++c) all += static_cast<char>(c);
  all += "\x7f\"\\/\xe2\x80\xa8";
  const std::string s = serialize_for_id("ab", 5, 7, {{"t", all}}, all);
  const std::string esc =
      R"("\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f)"
      R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f)"
      "\x7f\\\"\\\\/\xe2\x80\xa8\"";
  EXPECT_EQ(s, "[0,\"ab\",5,7,[[\"t\"," + esc + "]]," + esc + "]");

  // Written piece by piece into the hash, across the hasher's buffer, the same text is hashed: short
  // fields, no tags, empty tags and values, and fields far longer than the buffer.
  std::string long_text;
  while (long_text.size() < 70000) long_text += all + "caf\xc3\xa9 \xf0\x9f\x98\x80 ";
  struct Case {
    std::int64_t created_at;
    std::uint16_t kind;
    Tags tags;
    std::string content;
  };
  const Case cases[] = {
      {5, 7, {{"t", all}}, all},
      {0, 0, {}, ""},
      {-1, 65535, {{}, {""}, {"a", "", "b"}}, "x"},
      {1700000000, 9, {{"p", long_text}, {"e", "x"}}, long_text},
  };
  for (const auto& c : cases) {
    IdHasher h("ab", c.created_at, c.kind);
    for (const auto& t : c.tags) {
      h.begin_tag();
      for (const auto& v : t) h.value(v);
      h.end_tag();
    }
    EXPECT_EQ(hex::encode(h.finish(c.content)), compute_id("ab", c.created_at, c.kind, c.tags, c.content))
        << c.content.size();
  }
}

TEST(Nip01Events, TamperingBreaksVerification) {
  auto key = SecretKey::parse("b2ccf6f8a900b3e13188c6b70cd9fdb6a9b37cd254c95ab618242b0c53c0f9c2");
  ASSERT_TRUE(key.has_value());
  const Event ev = sign_event(*key, 1700000000, 1, {{"p", "x"}}, "hello");
  ASSERT_TRUE(verify_event(ev));

  ASSERT_TRUE(has_valid_id(ev));

  // id_breaks: the id no longer matches the fields (has_valid_id fails too); otherwise only the
  // signature check notices.
  struct Case {
    const char* what;
    void (*change)(Event&);
    bool id_breaks;
  };
  const Case cases[] = {
      {"content", [](Event& e) { e.content += "!"; }, true},
      {"tags", [](Event& e) { e.tags[0][1].push_back('y'); }, true},
      {"kind", [](Event& e) { e.kind = 2; }, true},
      {"created_at", [](Event& e) { e.created_at += 1; }, true},
      {"sig", [](Event& e) { e.sig[0] = e.sig[0] == '0' ? '1' : '0'; }, false},
      {"upper-case id",
       [](Event& e) {
         for (char& c : e.id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       true},
      {"upper-case pubkey",
       [](Event& e) {
         for (char& c : e.pubkey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       true},
      {"short sig", [](Event& e) { e.sig.pop_back(); }, false},
      {"other pubkey",
       [](Event& e) { e.pubkey = "0db3a83801eb8931cba9dd2864d0726a1b0f665a625d227af225bd90926e2d7e"; }, true},
      // The relay re-hashes an altered event: its id is sound, only the author's signature is not.
      {"re-hashed after a change",
       [](Event& e) {
         e.content += "!";
         e.id = compute_id(e.pubkey, e.created_at, e.kind, e.tags, e.content);
       },
       false},
  };
  for (const auto& c : cases) {
    Event changed = ev;
    c.change(changed);
    EXPECT_FALSE(verify_event(changed)) << c.what;
    EXPECT_EQ(has_valid_id(changed), !c.id_breaks) << c.what;
    // Read where it stands, the same (a change the reader refuses, such as an upper-case id, never
    // reaches the check).
    const InPlace view = in_place(changed);
    if (!view.ref) continue;
    EXPECT_FALSE(verify_event(*view.ref)) << c.what;
    EXPECT_EQ(has_valid_id(*view.ref), !c.id_breaks) << c.what;
  }
}

TEST(EventJson, WritesFieldsInOrderAndReadsThemBack) {
  auto key = SecretKey::parse("b2ccf6f8a900b3e13188c6b70cd9fdb6a9b37cd254c95ab618242b0c53c0f9c2");
  ASSERT_TRUE(key.has_value());
  const Event ev = sign_event(*key, 1700000000, 30023, {{"d", "x"}, {"-"}}, "a \"b\"\n");
  const std::string text = json::dump(to_json(ev), json::KeyOrder::Insertion);
  EXPECT_EQ(text, "{\"id\":\"" + ev.id + "\",\"pubkey\":\"" + ev.pubkey +
                      "\",\"created_at\":1700000000,\"kind\":30023,\"tags\":[[\"d\",\"x\"],[\"-\"]],"
                      "\"content\":\"a \\\"b\\\"\\n\",\"sig\":\"" +
                      ev.sig + "\"}");
  auto parsed = json::parse(text);
  ASSERT_TRUE(parsed.has_value());
  auto back = event_from_json(*parsed);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->id, ev.id);
  EXPECT_EQ(back->pubkey, ev.pubkey);
  EXPECT_EQ(back->created_at, ev.created_at);
  EXPECT_EQ(back->kind, ev.kind);
  EXPECT_EQ(back->tags, ev.tags);
  EXPECT_EQ(back->content, ev.content);
  EXPECT_EQ(back->sig, ev.sig);
  EXPECT_TRUE(verify_event(*back));
}

TEST(EventJson, RefusesIllTypedFields) {
  const std::string id(64, 'a');
  const std::string pk(64, 'b');
  const std::string sig(128, 'c');
  // Builds an event object with one field's JSON replaced (or removed when the text is empty).
  auto make = [&](std::string_view field, std::string_view value) {
    const std::pair<std::string_view, std::string> fields[] = {
        {"id", "\"" + id + "\""}, {"pubkey", "\"" + pk + "\""}, {"created_at", "1"},        {"kind", "1"},
        {"tags", "[]"},           {"content", "\"\""},          {"sig", "\"" + sig + "\""},
    };
    std::string out = "{";
    for (const auto& [name, v] : fields) {
      const std::string text = name == field ? std::string(value) : v;
      if (text.empty()) continue;
      if (out.size() > 1) out += ',';
      out.append(1, '"').append(name).append("\":").append(text);
    }
    return out + "}";
  };
  struct Case {
    std::string_view field, value, error;
  };
  const Case cases[] = {
      {"id", "", "missing field `id`"},
      {"id", "\"abc\"", "invalid `id`: expected 64 lower-case hex characters"},
      {"id", "\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"",
       "invalid `id`: expected 64 lower-case hex characters"},
      {"id", "5", "invalid `id`: expected 64 lower-case hex characters"},
      {"pubkey", "", "missing field `pubkey`"},
      {"pubkey", "null", "invalid `pubkey`: expected 64 lower-case hex characters"},
      {"created_at", "", "missing field `created_at`"},
      {"created_at", "1.5", "invalid `created_at`: expected an integer"},
      {"created_at", "\"1\"", "invalid `created_at`: expected an integer"},
      {"created_at", "18446744073709551615", "invalid `created_at`: expected an integer"},
      {"created_at", "9007199254740994", "invalid `created_at`: expected an integer"},
      {"created_at", "1e400", "invalid `created_at`: expected an integer"},
      {"kind", "", "missing field `kind`"},
      {"kind", "-1", "invalid `kind`: expected an integer from 0 to 65535"},
      {"kind", "65536", "invalid `kind`: expected an integer from 0 to 65535"},
      {"kind", "1.5", "invalid `kind`: expected an integer from 0 to 65535"},
      {"kind", "65536.0", "invalid `kind`: expected an integer from 0 to 65535"},
      {"kind", "-1e0", "invalid `kind`: expected an integer from 0 to 65535"},
      {"tags", "", "missing field `tags`"},
      {"tags", "{}", "invalid `tags`: expected an array of arrays of strings"},
      {"tags", "[\"p\"]", "invalid `tags`: expected an array of arrays of strings"},
      {"tags", "[[1]]", "invalid `tags`: expected an array of arrays of strings"},
      {"content", "", "missing field `content`"},
      {"content", "[]", "invalid `content`: expected a string"},
      {"sig", "", "missing field `sig`"},
      {"sig", "\"cc\"", "invalid `sig`: expected 128 lower-case hex characters"},
  };
  for (const auto& c : cases) {
    const std::string text = make(c.field, c.value);
    auto v = json::parse_carried(text);
    ASSERT_TRUE(v.has_value()) << text;
    auto ev = event_from_json(*v);
    ASSERT_FALSE(ev.has_value()) << text;
    EXPECT_EQ(ev.error(), c.error) << text;
    auto doc = json::Doc::parse(text, false, json::Reading::Carried);
    ASSERT_TRUE(doc.has_value()) << text;
    auto ref = event_ref_from_json(doc->root());
    ASSERT_FALSE(ref.has_value()) << text;
    EXPECT_EQ(ref.error(), c.error) << text;
  }
  EXPECT_EQ(event_from_json(json::Value(json::Array{})).error(), "expected an event object");

  // Boundaries that pass.
  for (std::string_view kind : {"0", "65535"}) {
    auto v = json::parse(make("kind", kind));
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(event_from_json(*v).has_value()) << kind;
  }
}

// A number is its value, whatever its spelling, as JSON.parse reads it: nostr-tools verifies an event whose
// created_at or kind is written 1765001000.0 or 401e2 (its id is hashed over the integer as JSON.stringify
// writes it), and so does every reading here: the value reader, and the Doc in every reading of a reply.
TEST(Nip01Events, ANumberIsItsValueWhateverItsSpelling) {
  const Event ev = sign_event(*SecretKey::parse(std::string(63, '0') + "7"), 1765001000, 40100, {{"h", "c"}}, "x");
  const std::string text = json::dump(to_json(ev), json::KeyOrder::Insertion);
  const auto spelled = [&](std::string_view created_at, std::string_view kind) {
    std::string t = text;
    t.replace(t.find("1765001000"), 10, created_at);
    t.replace(t.find("40100"), 5, kind);
    return t;
  };
  const std::pair<const char*, const char*> spellings[] = {
      {"1765001000", "40100"},       {"1765001000.0", "40100.0"}, {"1765001000e0", "401e2"},
      {"1.765001e9", "4.01E4"},      {"17650010000e-1", "40100.000"}, {"1765001000.000E+0", "4010e+1"},
      {"176500100000E-2", "40100"},
  };
  for (const auto& [created_at, kind] : spellings) {
    const std::string t = spelled(created_at, kind);
    SCOPED_TRACE(t);
    auto value = json::parse(t);
    ASSERT_TRUE(value);
    auto typed = event_from_json(*value);
    ASSERT_TRUE(typed) << typed.error();
    EXPECT_EQ(typed->created_at, 1765001000);
    EXPECT_EQ(typed->kind, 40100);
    EXPECT_TRUE(verify_event(*typed));
    for (const json::Reading reading : {json::Reading::Reply, json::Reading::Events, json::Reading::Carried}) {
      auto doc = json::Doc::parse("[" + t + "]", false, reading);
      ASSERT_TRUE(doc);
      auto ref = event_ref_from_json(doc->root().at(0));
      ASSERT_TRUE(ref) << ref.error();
      EXPECT_EQ(ref->created_at, 1765001000);
      EXPECT_EQ(ref->kind, 40100);
      EXPECT_TRUE(verify_event(*ref));
    }
  }
  // A fraction, or a value beyond 2^53 (where JSON.parse holds no exact integer), is no integer.
  for (const auto& [created_at, kind] : {std::pair{"1765001000.5", "40100"}, std::pair{"1765001000", "40100.5"},
                                         std::pair{"9007199254740994", "40100"}, std::pair{"1765001000", "1e400"}}) {
    auto value = json::parse_carried(spelled(created_at, kind));
    ASSERT_TRUE(value);
    EXPECT_FALSE(event_from_json(*value)) << created_at << " " << kind;
  }
}

// A string of a relay's reply that holds an unpaired surrogate escape holds the surrogate's three-byte
// form; written back, it is the escape, as JSON.stringify writes it: the ids below are nostr-tools' own
// (getEventHash) for the same fields.
TEST(Nip01Events, AnUnpairedSurrogateIsSerialisedAsItsEscape) {
  const std::string pk = "5cbdf0646e5db4eaa398f365f2ea7a0e3d419b7e0330e39ce92bddedcac4f9bc";
  EXPECT_EQ(serialize_for_id(pk, 2000, 1, {{"t", "x"}}, "a\xED\xA0\x80"),
            "[0,\"" + pk + R"(",2000,1,[["t","x"]],"a\ud800"])");
  EXPECT_EQ(compute_id(pk, 2000, 1, {{"t", "x"}}, "a\xED\xA0\x80"),
            "8cf0b9a29676868271d2a99898ece687f65d58bb7dd8d5014294a9dedf440ada");
  EXPECT_EQ(compute_id(pk, 2000, 1, {{"t", "\xED\xB0\x80"}}, "b"),
            "069a202dfd9829b869a9ffd76813ab9f0115d40d3243fb29e6c743cdfc451df7");
  // Read from a reply, such an event is an event like any other: its id and signature hold.
  const Event ev = sign_event(*SecretKey::parse(std::string(63, '0') + "7"), 2000, 1, {{"t", "\xED\xB0\x80"}},
                              "a\xED\xA0\x80");
  const std::string text = json::dump(to_json(ev), json::KeyOrder::Insertion);
  EXPECT_NE(text.find(R"(["t","\udc00"])"), std::string::npos) << text;
  for (const json::Reading reading : {json::Reading::Reply, json::Reading::Events}) {
    auto doc = json::Doc::parse("[" + text + "]", false, reading);
    ASSERT_TRUE(doc);
    auto ref = event_ref_from_json(doc->root().at(0));
    ASSERT_TRUE(ref) << ref.error();
    EXPECT_EQ(ref->content, "a\xED\xA0\x80");
    EXPECT_TRUE(verify_event(*ref));
    EXPECT_TRUE(verify_event(to_event(*ref)));
  }
}

TEST(UnixNow, IsRecent) {
  const std::int64_t now = unix_now();
  EXPECT_GT(now, 1700000000);
  EXPECT_LT(now, 4102444800);  // 2100-01-01
}

}  // namespace
}  // namespace sorn::nostr
