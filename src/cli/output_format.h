#pragma once

namespace sorn::cli {

// The root option --format: "json" (full normalised fields, the default) or "compact" (reduced fields
// for agents scanning output). Only the messages, channels, users, feed and moderation handlers see it.
enum class OutputFormat { Json, Compact };

}  // namespace sorn::cli
