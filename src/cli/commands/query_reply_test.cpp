// One table of relay replies through every kind of reader of events: a list printed from the reply, a
// reply printed as sent, the typed reading of listings and lookups, and the picks (in place, and from the
// compact records). A reply that cannot be read as a whole is each reader's error and never an empty
// answer; inside a reply that reads, each element is what JSON.parse makes of it: one that is not a
// well-typed event never makes the others unreadable, and one that is (an unpaired surrogate in a string, a
// member no field uses however deep or large, a repeated member whose first copy is flawed) is read as any
// other event by every reader.
#include "cli/commands/query_reply.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "cli/commands/checked.h"
#include "cli/output.h"
#include "client/event_check.h"
#include "client/event_list.h"
#include "nostr/event.h"
#include "nostr/keys.h"

namespace sorn::cli::commands {
namespace {

const nostr::SecretKey& key() {
  static const nostr::SecretKey k = *nostr::SecretKey::parse(std::string(63, '0') + "7");
  return k;
}

std::string text_of(const nostr::Event& ev) {
  return json::dump(nostr::to_json(ev), json::KeyOrder::Insertion);
}

// The sound event every reply holds, and elements beside it that are newer, so that a reader that took
// them would pick them.
const nostr::Event& sound() {
  static const nostr::Event ev = nostr::sign_event(key(), 1000, 1, {{"t", "x"}}, "sound");
  return ev;
}

std::string with(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

struct Element {
  const char* name;
  std::string text;
};

const nostr::Event& newer() {
  static const nostr::Event ev = nostr::sign_event(key(), 2000, 1, {{"t", "x"}}, "newer");
  return ev;
}

// Elements that read as JSON but not as a well-typed event.
std::vector<Element> ill_typed() {
  const std::string text = text_of(newer());
  nostr::Event upper = newer();
  for (char& c : upper.id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return {
      {"a wrong type", with(text, R"("content":"newer")", R"("content":5)")},
      {"upper-case hex", text_of(upper)},
      {"a fractional number", with(text, R"("created_at":2000)", R"("created_at":2000.5)")},
      {"an out-of-range number", with(text, R"("created_at":2000)", R"("created_at":18446744073709551616)")},
      {"an integer beyond 2^53", with(text, R"("created_at":2000)", R"("created_at":9007199254740994)")},
      {"a kind with a fraction", with(text, R"("kind":1)", R"("kind":1.5)")},
      {"a number beyond a double", with(text, R"("created_at":2000)", R"("created_at":1e400)")},
      {"a string of a tag nested too deep",
       with(text, R"("tags":[["t","x"]])",
            R"("tags":[["t",)" + std::string(600, '[') + std::string(600, ']') + "]]")},
      {"not an object", "[5]"},
  };
}

// Events as JSON.parse reads them, newer than the sound one, whose id and signature hold: every reader
// that checks events takes them.
std::vector<Element> genuine() {
  const std::string text = text_of(newer());
  // Signed as nostr-tools signs it: the serialisation holds the escape, so id and signature hold.
  const nostr::Event lone = nostr::sign_event(key(), 2000, 1, {{"t", "x"}}, "a\xED\xA0\x80");
  const nostr::Event lone_tag = nostr::sign_event(key(), 2000, 1, {{"t", "\xED\xB0\x80"}}, "b");
  return {
      // A number is its value, whatever its spelling: the id is hashed over the integer as JSON.stringify
      // writes it.
      {"created_at spelled with a zero fraction", with(text, R"("created_at":2000)", R"("created_at":2000.0)")},
      {"created_at spelled with an exponent", with(text, R"("created_at":2000)", R"("created_at":2e3)")},
      {"created_at spelled with a negative exponent",
       with(text, R"("created_at":2000)", R"("created_at":20000E-1)")},
      {"kind spelled with an exponent", with(text, R"("kind":1)", R"("kind":1e0)")},
      {"kind spelled with a zero fraction", with(text, R"("kind":1)", R"("kind":1.000)")},
      {"an unpaired surrogate escape", text_of(lone)},
      {"an unpaired surrogate escape in a tag", text_of(lone_tag)},
      {"a member no field uses, nested past the depth bound",
       with(text, R"("content":)",
            R"("x":)" + std::string(600, '[') + std::string(600, ']') + R"(,"content":)")},
      {"a member no field uses, beyond a double", with(text, R"("content":)", R"("x":-1e400,"content":)")},
      {"a repeated member whose first copy holds an unpaired surrogate",
       with(text, R"("content":)", R"("content":"\ud800","content":)")},
      {"a repeated member whose first copy is nested past the depth bound",
       with(text, R"("tags":)",
            R"("tags":)" + std::string(600, '[') + std::string(600, ']') + R"(,"tags":)")},
  };
}

const std::vector<std::string>& unreadable_replies() {
  static const std::vector<std::string> replies = {"not json at all", "[{\"id\":", "{\"events\":[]}", "",
                                                   "[1] x"};
  return replies;
}

std::string reply_of(const std::string& element) { return "[" + element + "," + text_of(sound()) + "]"; }

const json::Value& filter() {
  static const json::Value f = *json::parse(R"({"kinds":[1]})");
  return f;
}

TEST(ReplyReaders, AnUnreadableReplyIsEveryReadersError) {
  for (const std::string& reply : unreadable_replies()) {
    SCOPED_TRACE(reply);
    auto printed = ReplyEvents::read(reply);
    ASSERT_FALSE(printed);
    EXPECT_EQ(printed.error().kind, CliError::Kind::Other);
    EXPECT_EQ(printed.error().message.rfind("failed to parse query response: ", 0), 0u)
        << printed.error().message;

    CapturedOutput out;
    auto as_sent = print_reply_as_sent(reply);
    ASSERT_FALSE(as_sent);
    EXPECT_EQ(as_sent.error().message.rfind("failed to parse query response: ", 0), 0u);
    EXPECT_EQ(out.take_stdout(), "");

    auto typed = typed_events(reply, kTypedReplyErrors);
    ASSERT_FALSE(typed);
    EXPECT_EQ(typed.error().message.rfind("failed to parse relay response: ", 0), 0u);

    auto pick = newest_checked_event(reply, filter(), Signature::Verified);
    ASSERT_FALSE(pick);
    EXPECT_EQ(pick.error().message.rfind("failed to parse relay response: ", 0), 0u);

    EXPECT_FALSE(client::EventList::parse(reply));
    EXPECT_FALSE(client::passing_events(reply, client::EventCheck({filter()}, Signature::Verified)));
  }
  // JSON of another kind carries the command's own words.
  auto other = ReplyEvents::read("{}", {"p: ", "not a list"});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "not a list");
}

TEST(ReplyReaders, OneElementSpoilsNothing) {
  for (const bool taken : {false, true}) {
    for (const Element& e : taken ? genuine() : ill_typed()) {
      SCOPED_TRACE(e.name);
      const std::string reply = reply_of(e.text);
      // Only tags nested too deep spoil a row that prints them; a deep value in a member no row prints, or
      // in an overridden copy, spoils nothing.
      const bool deep = std::string(e.name) == "a string of a tag nested too deep";

      // Printed: kept as sent where the output can carry it; one nested too deep is left out and counted.
      auto printed = ReplyEvents::read(reply);
      ASSERT_TRUE(printed) << printed.error().message;
      EXPECT_EQ(printed->size(), deep ? 1u : 2u);
      EXPECT_EQ(printed->left_out(), deep ? 1u : 0u);
      EXPECT_EQ((*printed)[printed->size() - 1].find("content").as_string(), "sound");
      // Rows that print no value whole print every element.
      auto scalars = ReplyEvents::read(reply, kQueryReplyErrors, RowCarries::Scalars);
      ASSERT_TRUE(scalars);
      EXPECT_EQ(scalars->size(), 2u);
      EXPECT_EQ(scalars->left_out(), 0u);

      // Printed as sent: every byte.
      {
        CapturedOutput out;
        ASSERT_TRUE(print_reply_as_sent(reply));
        EXPECT_EQ(out.take_stdout(), reply + "\n");
      }

      // Listings and lookups: an ill-typed element is counted, a genuine event read like the sound one.
      auto typed = typed_events(reply, kTypedReplyErrors);
      ASSERT_TRUE(typed) << typed.error().message;
      ASSERT_EQ(typed->events.size(), taken ? 2u : 1u);
      EXPECT_EQ(typed->events.back().find("content").as_string(), "sound");
      EXPECT_EQ(typed->unreadable, taken ? 0u : 1u);
      if (taken) EXPECT_TRUE(nostr::verify_event(typed->ref(0)));

      // Picks, in place and from the compact records: the newer element wins when it is an event, and
      // counts as absent when it is not.
      const std::string expected =
          taken ? nostr::event_from_json(*json::parse_carried(e.text))->id : sound().id;
      auto pick = newest_checked_event(reply, filter(), Signature::Verified);
      ASSERT_TRUE(pick) << pick.error().message;
      ASSERT_TRUE(pick->has_value());
      EXPECT_EQ((*pick)->id, expected);

      auto list = client::EventList::parse(reply);
      ASSERT_TRUE(list) << list.error().message;
      const auto newest = client::newest_passing(*list, client::EventCheck({filter()}, Signature::Verified));
      ASSERT_TRUE(newest);
      EXPECT_EQ(newest->id, expected);
      EXPECT_EQ(newest->content, (*pick)->content);
      EXPECT_EQ(newest->tags, (*pick)->tags);
      auto passing = client::passing_events(reply, client::EventCheck({filter()}, Signature::Verified));
      ASSERT_TRUE(passing);
      ASSERT_EQ(passing->size(), taken ? 2u : 1u);
    }
  }
}

TEST(ReplyReaders, AnUnpairedSurrogateIsPrintedAsItsEscape) {
  const std::string reply = R"([{"content":"a\uD800b","id":"i","tags":[["t","\udc00"]]}])";
  auto printed = ReplyEvents::read(reply);
  ASSERT_TRUE(printed);
  std::string text;
  json::Out out([&](std::string_view piece) { text.append(piece); });
  write_event_list(out, *printed, EventOrder::AsReceived, OutputFormat::Json);
  out.flush();
  EXPECT_EQ(
      text,
      R"([{"content":"a\ud800b","created_at":0,"id":"i","kind":0,"pubkey":"","tags":[["t","\udc00"]]}])");
}

// Rows print a number by its value, as JSON.parse reads it, and order by it: an integer whatever its
// spelling, 0 for a fraction, a value beyond 2^53 or beyond a double, and for anything that is no number.
TEST(ReplyReaders, NumbersArePrintedAndOrderedByTheirValue) {
  struct Case {
    const char* created_at;
    const char* kind;
    const char* row;  // as printed
  };
  const Case cases[] = {
      {"1765001000", "1", R"("created_at":1765001000,"id":"","kind":1,)"},
      {"1765001000.0", "40100.0", R"("created_at":1765001000,"id":"","kind":40100,)"},
      {"1765001000e0", "401e2", R"("created_at":1765001000,"id":"","kind":40100,)"},
      {"1.765001e9", "4.01E+4", R"("created_at":1765001000,"id":"","kind":40100,)"},
      {"17650010000e-1", "-0.0", R"("created_at":1765001000,"id":"","kind":0,)"},
      {"9007199254740992", "0", R"("created_at":9007199254740992,"id":"","kind":0,)"},
      {"9007199254740994", "1.5", R"("created_at":0,"id":"","kind":0,)"},
      {"18446744073709551615", "1e400", R"("created_at":0,"id":"","kind":0,)"},
      {"-5", "\"1\"", R"("created_at":0,"id":"","kind":0,)"},
  };
  for (const Case& c : cases) {
    const std::string reply =
        std::string(R"([{"content":"","created_at":)") + c.created_at + R"(,"kind":)" + c.kind + "}]";
    auto printed = ReplyEvents::read(reply);
    ASSERT_TRUE(printed) << reply;
    std::string text;
    json::Out out([&](std::string_view piece) { text.append(piece); });
    write_event_list(out, *printed, EventOrder::AsReceived, OutputFormat::Json);
    out.flush();
    EXPECT_NE(text.find(c.row), std::string::npos) << reply << " printed " << text;
  }
  // Ordered by the value: 2e3 is newer than 1999, and a fraction counts as no time at all.
  const std::string reply =
      R"([{"id":"a","created_at":2e3},{"id":"b","created_at":1999},{"id":"c","created_at":1999.5},{"id":"d"}])";
  auto printed = ReplyEvents::read(reply);
  ASSERT_TRUE(printed);
  const auto ids = [&](EventOrder order) {
    std::string out;
    for_each_ordered(*printed, order, [&](json::View e) { out += e.find("id").as_string(); });
    return out;
  };
  EXPECT_EQ(ids(EventOrder::AsReceived), "abcd");
  EXPECT_EQ(ids(EventOrder::OldestFirst), "cdba");
  EXPECT_EQ(ids(EventOrder::NewestFirst), "abcd");
}

TEST(ReplyReaders, OfARepeatedMemberTheLastCounts) {
  // The first copies are ill-typed, the last ones sound: every reader reads the sound event.
  const std::string reply =
      "[" + with(text_of(sound()), "{", R"({"id":5,"created_at":"x","kind":-1,"tags":{},"content":null,)") +
      "]";
  auto typed = typed_events(reply, kTypedReplyErrors);
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->events.size(), 1u);
  auto pick = newest_checked_event(reply, filter(), Signature::Verified);
  ASSERT_TRUE(pick && pick->has_value());
  EXPECT_EQ((*pick)->id, sound().id);
  auto list = client::EventList::parse(reply);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].id, sound().id);
  const auto newest = client::newest_passing(*list, client::EventCheck({filter()}, Signature::Verified));
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->content, "sound");
}

}  // namespace
}  // namespace sorn::cli::commands
