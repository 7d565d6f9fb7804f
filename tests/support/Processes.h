// Child processes for tests, without a shell and without Qt, so the plain C++
// tests and the Qt ones run programs the same way.
#pragma once

#include <string>
#include <vector>

struct TRun {
  int exitCode = -1;  // -1: it did not start, was killed by a signal or timed out
  std::string out, err;
};

// Runs argv[0] (looked up in PATH) with the rest as its arguments, standard
// input from /dev/null, and waits up to timeoutMs before killing it. Standard
// output goes into stdoutFile when one is named, else into out; workingDir,
// when given, is the folder it starts in.
TRun RunProgram(const std::vector<std::string>& argv, int timeoutMs = 60000,
                const std::string& stdoutFile = {}, const std::string& workingDir = {});
