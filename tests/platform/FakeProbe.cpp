// A stand-in for chimora-probe that does what the file it is given says:
//   "crash"                dies of SIGFPE, as a decoder dividing by zero does
//   "hang"                 never answers
//   "answer N" + lines     prints the lines and exits N
// Before that it writes what it was given (arguments, the path's bytes from
// stdin) and its limits to FILE.seen.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  std::string args;
  for (int i = 1; i < argc; ++i) args += (i > 1 ? " " : "") + std::string(argv[i]);
  const std::string path{std::istreambuf_iterator<char>(std::cin), {}};
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  int deathSignal = 0;
  prctl(PR_GET_PDEATHSIG, &deathSignal);
  std::ofstream(path + ".seen", std::ios::binary)
      << "args=" << args << "\naddress-space=" << limit.rlim_cur << "\ndeath-signal=" << deathSignal
      << "\npath=" << path;

  std::ifstream file(path, std::ios::binary);
  std::string command;
  std::getline(file, command);
  if (command == "crash") std::raise(SIGFPE);
  if (command == "hang")
    for (;;) pause();
  if (command.rfind("answer ", 0) != 0) return 100;
  std::cout << file.rdbuf() << std::flush;
  return std::stoi(command.substr(7));
}
