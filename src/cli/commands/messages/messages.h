// The `messages` command family: sending (text, diffs), editing, deleting, reading, threads, search and
// votes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/commands/family.h"
#include "nostr/uuid.h"

namespace sorn::cli::commands::messages {

// `send`: texts as typed; "-" as content stands for standard input.
struct SendMessageParams {
  std::string channel;
  std::string content;
  std::optional<std::uint16_t> kind;
  std::optional<std::string> reply_to;
  bool broadcast = false;
  std::vector<std::string> files;     // every --file, in command-line order
  std::vector<std::string> mentions;  // every --mention, in command-line order
};

// `send-diff`: "-" as diff stands for standard input.
struct SendDiffParams {
  std::string channel;
  std::string diff;
  std::string repo;
  std::string commit;
  std::optional<std::string> file;
  std::optional<std::string> parent_commit;
  std::optional<std::string> source_branch;
  std::optional<std::string> target_branch;
  std::optional<std::uint32_t> pr;
  std::optional<std::string> lang;
  std::optional<std::string> description;
  std::optional<std::string> reply_to;
};

struct EditArgs {
  std::string event;
  std::string content;
};

struct DeleteArgs {
  std::string event;
  std::optional<Uuid> action_id;  // the parser accepts only a UUID here
  std::optional<std::string> reason_code;
  std::optional<std::string> public_reason;
};

struct GetArgs {
  std::string channel;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint64_t> before;
  std::optional<std::uint64_t> since;
  std::optional<std::string> kinds;  // comma-separated, split by the handler
};

// Either channel and event, or link (the parser enforces it).
struct ThreadArgs {
  std::optional<std::string> channel;
  std::optional<std::string> event;
  std::optional<std::string> link;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> depth_limit;
};

struct SearchArgs {
  std::optional<std::string> query;
  std::optional<std::string> author;
  std::optional<std::uint64_t> since;
  std::optional<std::uint32_t> limit;
};

struct VoteArgs {
  std::string event;
  std::string direction;  // "up" or "down", checked by the handler
};

// In the order of the subcommands' help.
using MessagesCmd = std::variant<SendMessageParams, SendDiffParams, EditArgs, DeleteArgs, GetArgs, ThreadArgs,
                                 SearchArgs, VoteArgs>;

const Family<MessagesCmd>& family();

}  // namespace sorn::cli::commands::messages
