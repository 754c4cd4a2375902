// File and folder names that differ between operating systems, one table per platform. Code
// that needs one of these names takes it from here, never spells it itself.
#pragma once

#include <array>
#include <string_view>

namespace lrk::names {

#if defined(_WIN32)
inline constexpr std::string_view exe_suffix = ".exe";
inline constexpr std::string_view launcher_exe = "Larkspur.exe";
inline constexpr std::string_view cli_exe = "lrk-cli.exe";
inline constexpr std::string_view update_helper_exe = "update-helper.exe";
inline constexpr std::string_view sorel_exe = "sorel.exe";
inline constexpr std::string_view fenn_xlate_exe = "fenn_xlate.exe";
// The engine's interpreter, relative to the engine folder.
inline constexpr std::string_view engine_python = "python/python.exe";
// The last name step of a development checkout's engine bundle: out/engine/<this>.
inline constexpr std::string_view dev_engine_platform = "windows";
inline constexpr std::string_view sdl3_library = "SDL3.dll";
inline constexpr std::string_view libusb_library = "libusb-1.0.dll";
inline constexpr std::string_view vulkan_library = "vulkan-1.dll";
// The zlib the engine places beside the game; the game finds it through SOREL_ZLIB_DLL.
inline constexpr std::string_view zlib_library = "zlib1.dll";
// The platform part of the release archive name Larkspur-<tag>-<this>.zip.
inline constexpr std::string_view release_platform = "Windows-x64";
#else
inline constexpr std::string_view exe_suffix = "";
inline constexpr std::string_view launcher_exe = "Larkspur";
inline constexpr std::string_view cli_exe = "lrk-cli";
inline constexpr std::string_view update_helper_exe = "update-helper";
inline constexpr std::string_view sorel_exe = "sorel";
inline constexpr std::string_view fenn_xlate_exe = "fenn_xlate";
inline constexpr std::string_view engine_python = "python/bin/python3";
inline constexpr std::string_view dev_engine_platform = "linux";
inline constexpr std::string_view sdl3_library = "libSDL3.so.0";
inline constexpr std::string_view libusb_library = "libusb-1.0.so.0";
inline constexpr std::string_view vulkan_library = "libvulkan.so.1";
inline constexpr std::string_view zlib_library = "libz.so.1";
inline constexpr std::string_view release_platform = "Linux-x64";
#endif

// Names that are the same everywhere.
inline constexpr std::string_view product_name = "Larkspur";
inline constexpr std::string_view portable_marker = "portable.txt";
inline constexpr std::string_view launcher_json = "launcher.json";
inline constexpr std::string_view build_info_json = "build-info.json";
inline constexpr std::string_view compiler_json = "sorel-compiler.json";
inline constexpr std::string_view sorel_ini = "sorel.ini";
inline constexpr std::string_view sorel_pending_ini = "sorel.pending.ini";
// The lock file a build holds in its game folder; its existence alone means nothing.
inline constexpr std::string_view build_lock = ".lrk-build.lock";
// The folder beside sorel that holds the shader translator.
inline constexpr std::string_view xlate_folder = "xlate-managed-irbanks";
// The port's short name followed by the NCM version of the supported update; a fixed text.
inline constexpr std::string_view port_build_name = "sorel196608";

// The entries of a release folder, in install order: the updater accepts nothing else from a
// release archive, and the update applier moves only these.
inline constexpr std::array<std::string_view, 8> release_entries = {
    launcher_exe,  cli_exe,      "engine",      "licenses",
    "LICENSE.txt", "README.txt", "gantry.json", build_info_json};

}  // namespace lrk::names
