// Everything wrong with a pack in one run, as errors and warnings; loading alone stops at the first problem.
#pragma once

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

}  // namespace sorn::persona
