// lrk-probe: prints what the launcher reports about this PC, the user's locale and the space of
// the volumes holding the given folders (the current folder when none is given).
#include <iostream>
#include <string>
#include <vector>

#include "lrk/base/json.hpp"
#include "lrk/os/environment.hpp"
#include "lrk/os/interrupt.hpp"
#include "lrk/system/disk_space.hpp"
#include "lrk/system/locale.hpp"
#include "lrk/system/system_info.hpp"

int main(int argc, char** argv) {
  // One line feed ends each line on every system.
  lrk::os::use_binary_standard_streams();
  try {
    const std::vector<std::string> folders = lrk::os::program_arguments(argc, argv);
    std::cout << lrk::system::write_system_info(lrk::system::probe_system()) << '\n';
    lrk::json::Writer state = lrk::json::Writer::object();
    lrk::system::write_system_locale(state, lrk::system::system_locale());
    std::cout << state.dump() << '\n';
    if (folders.empty()) {
      std::cout << lrk::system::write_disk_info(lrk::system::disk_space(".")) << '\n';
    }
    for (const std::string& folder : folders) {
      std::cout << lrk::system::write_disk_info(lrk::system::disk_space(folder)) << '\n';
    }
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "lrk-probe: " << error.what() << '\n';
    return 1;
  }
}
