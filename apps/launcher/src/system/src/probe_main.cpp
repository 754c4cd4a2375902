// lrk-probe: prints what the launcher reports about this PC, the user's locale and the space of
// the volumes holding the given folders (the current folder when none is given).
#include <iostream>

#include "lrk/base/json.hpp"
#include "lrk/system/disk_space.hpp"
#include "lrk/system/locale.hpp"
#include "lrk/system/system_info.hpp"

int main(int argc, char** argv) {
  try {
    std::cout << lrk::system::write_system_info(lrk::system::probe_system()) << '\n';
    lrk::json::Writer state = lrk::json::Writer::object();
    lrk::system::write_system_locale(state, lrk::system::system_locale());
    std::cout << state.dump() << '\n';
    if (argc < 2) {
      std::cout << lrk::system::write_disk_info(lrk::system::disk_space(".")) << '\n';
    }
    for (int i = 1; i < argc; ++i) {
      std::cout << lrk::system::write_disk_info(lrk::system::disk_space(argv[i])) << '\n';
    }
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "lrk-probe: " << error.what() << '\n';
    return 1;
  }
}
