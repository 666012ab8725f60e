// What every command family's header needs: the error type, the output format and forward
// declarations of the parser, the relay client and the declaration of a family's actions
// (`cli/actions.h`; their headers stay out of the families' headers).
#pragma once

#include "cli/error.h"
#include "cli/output_format.h"

namespace sorn::client {
class SornClient;
struct SubmitReply;
struct WriteReply;
}  // namespace sorn::client

namespace sorn::cli {
template <class Cmd>
class Family;
namespace args {
class Command;
class Matches;
}  // namespace args
}  // namespace sorn::cli
