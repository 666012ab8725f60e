// `messages send`: one message, forum post or forum comment. Everything that can be checked locally is
// checked before the first request (text, ids, kind, mentions, files), the people mentioned and the
// thread replied to are found before the first upload, and only then are files uploaded and the event
// built, signed and submitted.
#include "cli/commands/messages/send.h"

#include <string>
#include <utility>
#include <vector>

#include "cli/commands/messages/internal.h"
#include "cli/commands/messages/lookup.h"
#include "cli/commands/messages/mentions.h"
#include "cli/commands/replies.h"
#include "cli/upload_file.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "sdk/builders/message.h"
#include "sdk/mentions.h"

namespace sorn::cli::commands::messages {

namespace {

// These are the only kinds send accepts. check_kind rejects any other --kind before build runs.
constexpr std::uint16_t kMessage = 9;
constexpr std::uint16_t kForumPost = 45001;
constexpr std::uint16_t kForumComment = 45003;

// Backslash-escapes the characters that would close or nest a markdown link label, so "a[1].txt"
// becomes "a\[1\].txt". A backslash in the name gets one too and stays literal.
std::string escape_label(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (char c : label) {
    if (c == '\\' || c == '[' || c == ']') out += '\\';
    out += c;
  }
  return out;
}

// Without --kind the event is a message. A forum comment needs --reply-to because build
// dereferences the thread reference for that kind.
CliResult<void> check_kind(const SendMessageParams& p) {
  const std::uint16_t kind = p.kind.value_or(kMessage);
  if (kind != kMessage && kind != kForumPost && kind != kForumComment) {
    return unexpected(
        CliError::usage("--kind " + std::to_string(kind) + " is not supported (use 9, 45001, or 45003)"));
  }
  if (kind == kForumComment && !p.reply_to)
    return unexpected(CliError::usage("--reply-to is required for forum comments (kind 45003)"));
  return {};
}

CliResult<sdk::UnsignedEvent> build(const SendMessageParams& p, const Uuid& channel, std::string_view text,
                                    const std::optional<sdk::ThreadRef>& thread,
                                    const std::vector<std::string>& mentions,
                                    const std::vector<sdk::Tag>& attachments) {
  switch (p.kind.value_or(kMessage)) {
    // A forum post ignores --reply-to and --broadcast; neither is passed to its builder.
    case kForumPost: {
      auto ev = sdk::build_forum_post(channel, text, mentions, attachments);
      if (!ev) return unexpected(sdk_err("build_forum_post", ev.error()));
      return std::move(*ev);
    }
    case kForumComment: {
      // thread is set here: check_kind required --reply-to, and cmd_send_message resolved it
      // before calling build.
      auto ev = sdk::build_forum_comment(channel, text, *thread, mentions, attachments);
      if (!ev) return unexpected(sdk_err("build_forum_comment", ev.error()));
      return std::move(*ev);
    }
    // Only kMessage reaches this branch, since check_kind has already rejected other kinds. Only
    // this builder takes the broadcast flag.
    default: {
      auto ev = sdk::build_message(channel, text, thread, mentions, p.broadcast, attachments);
      if (!ev) return unexpected(sdk_err("build_message", ev.error()));
      return std::move(*ev);
    }
  }
}

}  // namespace

// The "attachment" disposition forces a plain link even for images and videos. The type test is a
// prefix match, so "image/png" embeds as an image.
std::string uploaded_file_markdown(const client::BlobDescriptor& blob) {
  if (blob.disposition != "attachment") {
    if (blob.type.rfind("image/", 0) == 0) return "![image](" + blob.url + ")";
    if (blob.type.rfind("video/", 0) == 0) return "![video](" + blob.url + ")";
  }
  // Appended piece by piece: g++ 12 warns (wrongly) about operator+ on a temporary here.
  std::string link = "[";
  // A blob with no filename is labelled "file".
  link += escape_label(blob.filename.value_or("file"));
  link += "](";
  link += blob.url;
  link += ')';
  return link;
}

// Steps run in a fixed order: checks that need no network, then mention lookups and the reply
// target, then uploads, then signing and submission. An error at any step returns before the next.
CliResult<void> cmd_send_message(const client::SornClient& client, const SendMessageParams& p) {
  // Local checks: nothing goes out for a command rejected for its input.
  const BoundedInput input = SORN_TRY(read_or_stdin_bounded(p.content, kMaxContentBytes));
  // An over-long input comes back with over set rather than as an error, so the size check and its
  // message are made here.
  if (input.over) {
    return unexpected(CliError::usage("content exceeds maximum size (" + std::to_string(input.size) + " > " +
                                      std::to_string(kMaxContentBytes) + " bytes)"));
  }
  const std::string& text = input.text;
  if (p.reply_to) {
    // The reply id is checked only for shape here. Whether the event exists is found later by
    // resolve_thread_ref.
    if (auto ok = validate_hex64(*p.reply_to); !ok) return ok;
  }
  const Uuid channel = SORN_TRY(parse_uuid(p.channel));
  if (auto ok = check_kind(p); !ok) return ok;
  const auto explicit_keys = SORN_TRY(normalize_explicit_mentions(p.mentions));
  // Files are checked up front so a bad one fails before any upload. The error kind matches that
  // of a failed upload.
  for (const auto& file : p.files) {
    if (auto ok = check_upload_file(file); !ok)
      return unexpected(CliError::other("upload failed for " + file + ": " + ok.error().text()));
  }
  // Mentions are searched with code regions stripped, so a nostr URI or name inside code notifies
  // no one.
  const std::string code_free = sdk::strip_code_regions(text);
  const auto uri_keys = sdk::extract_nostr_uris(code_free);

  // Who is notified.
  const bool explicit_identity = !explicit_keys.empty() || !uri_keys.empty();
  const ContentMentions content =
      SORN_TRY(resolve_content_mentions(client, p.channel, code_free, explicit_identity));
  const auto mentions = SORN_TRY(merge_message_mentions(explicit_keys, uri_keys, content.resolved));
  // The command stops if any mentioned key is missing from content.members, before the reply
  // lookup and the uploads.
  if (const auto missing = missing_members(mentions, content.members); !missing.empty())
    return unexpected(missing_members_error(p.channel, missing));

  // The thread, before anything is uploaded: a reply to a message that cannot be found leaves no blobs.
  std::optional<sdk::ThreadRef> thread;
  if (p.reply_to) thread = SORN_TRY(resolve_thread_ref(client, *p.reply_to));

  std::vector<sdk::Tag> attachments;
  std::string final_text = text;
  // Uploads run one after another. A failure stops the command, and blobs already uploaded are not
  // removed here.
  for (const auto& file : p.files) {
    auto blob = upload_file(client, file);
    if (!blob) return unexpected(CliError::other("upload failed for " + file + ": " + blob.error().text()));
    attachments.push_back(client::build_imeta_tag(*blob));
    // Each file appends a new line with its markdown to the text, and adds an imeta tag for the
    // blob.
    final_text += '\n';
    final_text += uploaded_file_markdown(*blob);
  }

  // The text sent includes the upload links, while mentions were resolved from the text as typed.
  const auto unsigned_ev = SORN_TRY(build(p, channel, final_text, thread, mentions, attachments));
  const nostr::Event signed_ev = SORN_TRY(client.sign_event(unsigned_ev));
  // The reported keys are read from the signed event, so they are what the event carries rather
  // than the list passed to build.
  const auto notified = event_mention_pubkeys(signed_ev);
  client::SubmitReply reply = SORN_TRY(client.submit_event(signed_ev));
  // A reply the relay did not accept becomes an error here, and nothing is printed.
  SORN_TRY(accepted_reply(reply));

  json::Array keys;
  keys.reserve(notified.size());
  for (const auto& k : notified) keys.emplace_back(k);
  // Output is one JSON line: the relay's acceptance flag, event id and message, plus the notified
  // keys.
  json::Value out = json::Value::object()
                        .set("accepted", reply.read.accepted)
                        .set("event_id", reply.read.event_id)
                        .set("message", reply.read.message)
                        .set("mention_pubkeys", json::Value(std::move(keys)));
  print_line(json::dump(out));
  return {};
}

}  // namespace sorn::cli::commands::messages
