// Everything wrong with a pack in one run, as errors and warnings; loading alone stops at the first problem.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sorn::persona {

enum class Severity { Error, Warning };

struct ValidationIssue {
  Severity severity = Severity::Error;
  std::string message;
};

struct ValidationReport {
  std::vector<ValidationIssue> issues;

  bool has_errors() const;
  bool has_warnings() const;
};

// Never fails: every problem becomes an issue.
ValidationReport validate_pack(const std::string& path);
// The same issues, each handed over as it is found instead of kept: a pack that lists one file many
// times has as many issues, and the report would hold them all.
void validate_pack(const std::string& path, const std::function<void(const ValidationIssue&)>& each);

}  // namespace sorn::persona
