// The one reader of the relay's reply to a write, and of the few named members other replies are read for.
//
// A write reply needs three members ("accepted", "event_id", "message"), whatever else the relay puts in
// it. It is read in one pass of a SAX reader over the text as it is: no tree, no copy of the text, only
// the named members' values kept. The reading is strict: the text must be one JSON value, and a named
// member given twice makes the reply unreadable (which of two values would count is anybody's guess). An
// "event_id" naming another event than the one sent is told apart: an acceptance of another event says
// nothing of ours, though a refusal stays a refusal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sorn::client {

struct WriteReply {
  enum class Fault {
    None,
    NotJson,     // the text is no JSON value (syntax, encoding, nesting deeper than 512)
    Unreadable,  // JSON, but a named member is repeated
    OtherEvent,  // read whole, but "event_id" names another event than the one sent
  };
  Fault fault = Fault::None;
  // NotJson, Unreadable, OtherEvent: the reader's description ("expected value at line 1 column 1")
  std::string problem;
  // The members below are read for None and OtherEvent.
  bool object = false;  // the reply is a JSON object
  // The object holds "event_id" or "accepted" (of any type): a write reply rather than some other text.
  bool names_write = false;
  bool accepted = false;  // "accepted" is the JSON value true
  std::string event_id;   // "event_id" when a string, else ""
  std::string message;    // "message" when a string, else ""

  // A reply of the relay's WebSocket OK, already tied to our event by the connection.
  static WriteReply from_ok(std::string event_id, bool accepted, std::string message);
};

// Reads a write reply to the event whose id is own_event_id (lower-case hex). An "event_id" that differs
// from it (ignoring ASCII case) and is not empty makes the reply OtherEvent.
WriteReply read_write_reply(std::string_view body, std::string_view own_event_id);

// The message of a relay's error reply as an error line shows it: the object's "error" when present (a
// string, else none), otherwise its string "message"; none for any other text. The body may be only the
// first bytes of a longer reply (body_cut): a member whose text runs past the cut gives what arrived of
// it, and says so.
struct RelayErrorMessage {
  std::string text;
  bool cut = false;  // only the start of the member's text arrived
};
std::optional<RelayErrorMessage> relay_error_message(std::string_view body, bool body_cut = false);

// A string member of the JSON object in text (one pass, no tree); none when the text is no JSON object,
// the member is absent, not a string or given twice.
std::optional<std::string> json_string_member(std::string_view text, std::string_view name);

}  // namespace sorn::client
