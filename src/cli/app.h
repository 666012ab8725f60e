#pragma once

namespace sorn::cli {

// Parses the command line, runs one command and returns the process exit code.
int main(int argc, char** argv);

}  // namespace sorn::cli
