// lrk-cli: the console program. Everything but reading the arguments lives in lrk_cli_lib.
#include <string>
#include <vector>

#include "lrk/cli/cli.hpp"
#include "lrk/os/environment.hpp"
#include "lrk/os/interrupt.hpp"

int main(int argc, char** argv) {
  // A reader that stops early (lrk-cli prepare | head) must not end a build half-way: writes to
  // it fail instead, and the build runs to its end.
  lrk::os::ignore_broken_pipe();
  lrk::os::use_binary_standard_streams();
  const lrk::os::Utf8ConsoleOutput utf8_console;
  return lrk::cli::cli_main(lrk::os::program_arguments(argc, argv));
}
