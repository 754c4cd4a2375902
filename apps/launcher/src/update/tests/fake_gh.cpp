// A stand-in for gh in the updater's tests, the same program on every system (a script would not
// start on Windows). A case copies it into a folder of its PATH as gh (gh.exe) and writes
// fake-gh.txt beside it:
//   args <the arguments it answers, joined by spaces>   (optional; any others: exit code 3)
//   sleep <milliseconds before it answers>               (optional)
//   exit <its exit code>                                 (optional; 0)
// then an empty line; every byte after that line is printed as it stands, text or not.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "lrk/os/interrupt.hpp"
#include "lrk/os/known_folders.hpp"

int main(int argc, char** argv) {
  lrk::os::use_binary_standard_streams();
  const auto self = lrk::os::current_program_path();
  if (!self) return 4;
  std::ifstream file(self->parent_path() / "fake-gh.txt", std::ios::binary);
  if (!file) return 4;

  std::string given;
  for (int i = 1; i < argc; ++i) given += (i > 1 ? " " : "") + std::string(argv[i]);
  int exit_code = 0;
  std::string line;
  while (std::getline(file, line) && !line.empty()) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    std::getline(fields >> std::ws, line);
    if (key == "args" && line != given) return 3;
    if (key == "sleep") std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(line)));
    if (key == "exit") exit_code = std::stoi(line);
  }
  const std::string out{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return exit_code;
}
