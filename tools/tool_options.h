// The options every command-line tool of ours answers, whatever else it takes: --help
// prints what the tool does and how to call it on standard output, --version its name and
// the program's version; both end with status 0. Wrong use stays the tool's own business:
// a message on standard error and status 2.
#pragma once

#include <cstdio>
#include <cstring>

#ifndef ORVENNE_VERSION
#define ORVENNE_VERSION "unknown"
#endif

// The status to end with when an argument was --help or --version, else -1.
inline int ToolStandardOption(int argc, char** argv, const char* name, const char* help) {
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(help, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s (Orvenne Labs) %s\n", name, ORVENNE_VERSION);
      return 0;
    }
  }
  return -1;
}
