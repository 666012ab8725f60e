/*
 * Entry point; passes the arguments to the command-line application.
 */
#include "cli/app.h"

int main(int argc, char** argv) { return sorn::cli::main(argc, argv); }
