// The `projects` command family: multi-repository projects (kind 30621) changed under optimistic
// concurrency: every change reads the head, writes a complete successor dated after it, and reports a
// write that a rival superseded as a conflict.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/commands/family.h"

namespace sorn::cli::commands::projects {

enum class ProjectVisibility { Listed, Unlisted };
const char* to_wire(ProjectVisibility v);

struct CreateArgs {
  std::string slug;
  std::vector<std::string> repo;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> channel;
  std::optional<ProjectVisibility> visibility;
};
struct GetArgs {
  std::string slug;
  std::optional<std::string> owner;
};
struct ListArgs {
  std::optional<std::string> owner;
  std::optional<std::uint32_t> limit;
};
struct AddRepoArgs {
  std::string slug;
  std::vector<std::string> repo;
};
struct RemoveRepoArgs {
  std::string slug;
  std::vector<std::string> repo;
};
struct UpdateArgs {
  std::string slug;
  std::optional<std::string> name;
  bool clear_name = false;
  std::optional<std::string> description;
  bool clear_description = false;
  std::optional<std::string> channel;
  bool clear_channel = false;
  std::optional<ProjectVisibility> visibility;
  bool clear_visibility = false;
};
struct DeleteArgs {
  std::string slug;
};

using ProjectsCmd =
    std::variant<CreateArgs, GetArgs, ListArgs, AddRepoArgs, RemoveRepoArgs, UpdateArgs, DeleteArgs>;

const Family<ProjectsCmd>& family();

}  // namespace sorn::cli::commands::projects
