// Runs a system tool (openssl, find) the way a shell would, without a shell, and times it: the
// benchmarks compare our code with these tools on the same data.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace lrk::bench {

[[noreturn]] inline void die(const std::string& text) {
  fmt::print(stderr, "benchmark: {}\n", text);
  std::exit(1);
}

struct ToolRun {
  double seconds = 0;
  std::string output;  // what the tool wrote on its standard output
};

// Starts `program` with `args` (args[0] is the program's name), collects its standard output,
// waits for it and fails the benchmark when it does not end with code 0.
inline ToolRun run_tool(const char* program, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) die("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (failed != 0) die(fmt::format("cannot start {}: {}", program, std::strerror(failed)));
  ToolRun run;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(fmt::format("{} failed", program));
  return run;
}

// Takes our own "--name=value" options out of the arguments, then lets Google Benchmark read the
// rest. Returns false when an argument is unknown to both.
inline bool init_benchmark(int argc, char** argv,
                           std::initializer_list<std::pair<std::string_view, std::string*>> own) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    bool taken = false;
    for (const auto& [prefix, value] : own) {
      if (i > 0 && arg.starts_with(prefix)) {
        *value = std::string(arg.substr(prefix.size()));
        taken = true;
        break;
      }
    }
    if (!taken) rest.push_back(argv[i]);
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  return !benchmark::ReportUnrecognizedArguments(rest_count, rest.data());
}

}  // namespace lrk::bench
