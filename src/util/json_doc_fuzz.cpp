// The tape reader against the value reader on arbitrary bytes: both accept the same texts, refuse the
// rest with the same error (message, line and column), and give the same values and the same compact form.
// The readings of outside JSON accept all of that too and read it the same, and what they alone accept they
// write back in a form that reads the same again; each accepts what the value reader accepts once what it
// takes is made plain, and refuses the rest with that error (json_doc_oracle.h); the reading of events
// accepts and refuses what the reading of a reply does, with the same error; the check without a tape
// agrees with each reading. Every number reads as the same integer from the tape and from the tree.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/json.h"
#include "util/json_doc.h"
#include "util/json_doc_oracle.h"
#include "util/json_out.h"
#include "util/utf8.h"

namespace {

using sorn::json::Doc;
using sorn::json::ParseError;
using sorn::json::Reading;

// What a reply reading keeps of a value json::parse read: each object element of a root array only with the
// members a NIP-01 field names.
sorn::json::Value as_reply_keeps(sorn::json::Value v) {
  if (!v.is_array()) return v;
  for (sorn::json::Value& e : v.as_array()) {
    if (!e.is_object()) continue;
    std::erase_if(e.as_object(), [](const sorn::json::Member& m) {
      const std::string& k = m.first;
      return k != "id" && k != "pubkey" && k != "created_at" && k != "kind" && k != "tags" && k != "content" &&
             k != "sig";
    });
  }
  return v;
}

bool same(const ParseError& a, const ParseError& b) {
  return a.message == b.message && a.line == b.line && a.column == b.column;
}

void check_agrees(const std::string& text, bool checked, Reading reading, const sorn::Expected<Doc, ParseError>& doc) {
  auto type = Doc::check(text, checked, reading);
  if (type.has_value() != doc.has_value()) std::abort();
  if (!doc) {
    if (!same(type.error(), doc.error())) std::abort();
  } else if (*type != doc->root().type()) {
    std::abort();
  }
}

// A reading accepts what its reference accepts, and refuses the rest with its error.
void check_reference(const std::string& text, Reading reading, const sorn::Expected<Doc, ParseError>& doc) {
  auto reference = sorn::json::oracle::reference(text, reading);
  if (reference.has_value() != doc.has_value()) std::abort();
  if (!doc && !same(doc.error(), reference.error())) std::abort();
}

// Every number reads as the same integer, or as none, from the tape and from the value reader's tree: its
// value, whatever its spelling (json::integer_value).
void check_integers(sorn::json::View v, const sorn::json::Value& value) {
  if (sorn::json::integer_value(v) != sorn::json::integer_value(value)) std::abort();
  if (v.is_array()) {
    std::size_t i = 0;
    for (const sorn::json::View e : v.elements()) check_integers(e, value.as_array()[i++]);
  } else if (v.is_object()) {
    std::size_t i = 0;
    for (const sorn::json::View::Member m : v.members()) check_integers(m.value, value.as_object()[i++].second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto value = sorn::json::parse(text);
  // A relay reply reaches the reader checked for UTF-8; other text is checked by the reader itself.
  const bool checked = size > 0 && (data[0] & 1) != 0 && sorn::utf8::is_valid(text);
  auto doc = Doc::parse(text, checked);
  auto reply = Doc::parse(text, checked, Reading::Reply);
  check_agrees(text, checked, Reading::Strict, doc);
  check_agrees(text, checked, Reading::Reply, reply);
  check_reference(text, Reading::Reply, reply);
  auto events = Doc::parse(text, checked, Reading::Events);
  check_agrees(text, checked, Reading::Events, events);
  if (events.has_value() != reply.has_value()) std::abort();
  if (!events && !same(events.error(), reply.error())) std::abort();
  if (events) {
    const std::string written = sorn::json::to_text(events->root());
    auto again = Doc::parse(written, false, Reading::Events);
    if (!again || sorn::json::to_text(again->root()) != written) std::abort();
  }
  auto carried = Doc::parse(text, checked, Reading::Carried);
  check_agrees(text, checked, Reading::Carried, carried);
  check_reference(text, Reading::Carried, carried);
  if (reply && !carried) std::abort();
  if (carried) {
    const std::string written = sorn::json::to_text(carried->root());
    auto again = Doc::parse(written, false, Reading::Carried);
    if (!again || sorn::json::to_text(again->root()) != written) std::abort();
  }
  if (value.has_value() != doc.has_value()) std::abort();
  if (!value) {
    if (!same(doc.error(), value.error())) std::abort();
    if (reply) {
      // Read again, what the reply reading wrote is the same text.
      const std::string written = sorn::json::to_text(reply->root());
      auto again = Doc::parse(written, false, Reading::Reply);
      if (!again || sorn::json::to_text(again->root()) != written) std::abort();
    }
    return 0;
  }
  if (sorn::json::to_text(doc->root()) != sorn::json::dump(*value)) std::abort();
  if (!(doc->root().to_value() == *value)) std::abort();
  check_integers(doc->root(), *value);
  if (!reply || reply->left_out_deep() || sorn::json::to_text(reply->root()) != sorn::json::dump(as_reply_keeps(*value)))
    std::abort();
  if (!carried || sorn::json::to_text(carried->root()) != sorn::json::dump(*value)) std::abort();
  return 0;
}
