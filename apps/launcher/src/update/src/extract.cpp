// The release package's entry checks and its extraction through libzip.
#include "lrk/update/extract.hpp"

#include <zip.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "lrk/base/io_error.hpp"
#include "lrk/os/process.hpp"
#include "lrk/os/stdio_file.hpp"
#include "lrk/paths/names.hpp"
#include "lrk/update/release_choice.hpp"

namespace lrk::update {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t copy_buffer_bytes = 8192;
constexpr std::uint64_t max_total_size = std::uint64_t{1} << 32;

constexpr std::string_view unsafe_path = "Unsafe path in update archive";
constexpr std::string_view bad_layout = "Unexpected update archive layout";
constexpr std::string_view unexpected_file = "Unexpected file in update archive";
constexpr std::string_view too_large = "Update archive too large";

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The reader's texts for a failure to read the archive's directory or to take an entry.
std::string archive_error(zip_error_t* error) {
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
      return "i/o error";
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP:
      return "unsupported Zip archive: Password required to decrypt file";
    case ZIP_ER_COMPNOTSUPP:
      return "unsupported Zip archive: Compression method not supported";
    default:
      return std::string("invalid Zip archive: ") + zip_error_strerror(error);
  }
}

// The reader's texts for a failure while an entry's contents stream out.
std::string stream_error(zip_error_t* error) {
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_CRC:
      return "Invalid checksum";
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      return "corrupt deflate stream";
    case ZIP_ER_EOF:
      return "incomplete deflate stream";
    default:
      return archive_error(error);
  }
}

// Names Windows maps to devices, whatever their extension.
bool is_device_name(std::string_view component) {
  std::string base(component.substr(0, component.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$") {
    return true;
  }
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '0' && base[3] <= '9';
}

// An entry name as path steps: cut at "/" and "\", empty steps and "." dropped except a "." at
// the very start.
std::vector<std::string_view> components(std::string_view name) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view step = name.substr(start, end - start);
    if (!step.empty() && (step != "." || start == 0)) out.push_back(step);
    start = end + 1;
  }
  return out;
}

bool is_rooted(std::string_view name) {
  if (name.starts_with('/') || name.starts_with('\\')) return true;
  return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

struct EntryPlan {
  // The steps below the top folder; empty for the top folder's own entry, which is skipped.
  std::vector<std::string_view> relative;
};

// The name rules, in the order that decides the message.
Result<EntryPlan> check_name(std::string_view name, std::string_view top) {
  auto refuse = [](std::string_view text) { return fail(std::string(text)); };
  if (name.find('\0') != std::string_view::npos || is_rooted(name)) return refuse(unsafe_path);
  const auto steps = components(name);
  // Any ".." is refused, even one that would stay inside: no release needs it, and a name that
  // climbs back into the top folder could slip past the check of the release entries.
  for (const std::string_view step : steps) {
    if (step == "..") return refuse(unsafe_path);
  }
  if (steps.empty() || steps.front() != top) return refuse(bad_layout);
  EntryPlan plan;
  plan.relative.assign(steps.begin() + 1, steps.end());
  if (plan.relative.empty()) return plan;
  bool known = false;
  for (const std::string_view entry : names::release_entries)
    known |= plan.relative.front() == entry;
  if (!known) return refuse(unexpected_file);
  if (name.find_first_of("\\:") != std::string_view::npos) return refuse(unexpected_file);
  for (const std::string_view step : plan.relative) {
    if (is_device_name(step)) return refuse(unexpected_file);
  }
  return plan;
}

Status copy_contents(zip_t* archive, zip_uint64_t index, std::uint64_t declared,
                     const fs::path& target, bool executable) {
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) return fail(io_error_text(error));
  auto out = os::OutputFile::create(target);
  if (!out) return fail(io_error_text(out.error()));
  std::unique_ptr<zip_file_t, ZipFileClose> entry(zip_fopen_index(archive, index, 0));
  if (!entry) return fail(archive_error(zip_get_error(archive)));
  std::array<char, copy_buffer_bytes> buffer;
  std::uint64_t copied = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (n < 0) return fail(stream_error(zip_file_get_error(entry.get())));
    if (n == 0) break;
    copied += static_cast<std::uint64_t>(n);
    // The reader would go on decoding past the declared size; the sum of declared sizes is
    // what bounds the package, so no entry may give more.
    if (copied > declared) return fail("Update archive entry is larger than its declared size");
    if (const std::error_code failed = out->write({buffer.data(), static_cast<std::size_t>(n)})) {
      return fail(io_error_text(failed));
    }
  }
  if (copied != declared) return fail("Update archive entry is smaller than its declared size");
  if (executable) {
    // Programs made on Unix keep their execute permission, or the installed launcher, its
    // command-line tool and the engine's programs could not start. Nothing else is applied.
    constexpr auto exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(target, exec, fs::perm_options::add, error);
    if (error) return fail(io_error_text(error));
  }
  return {};
}

// Reads the archive behind `source` (taken over, freed on every path) and extracts it.
Status extract_from(zip_source_t* source, const fs::path& destination, std::string_view tag) {
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_t, ZipDiscard> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    zip_source_free(source);
    std::string text = archive_error(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  zip_error_fini(&error);

  const std::string top = package_top_folder(tag);
  std::uint64_t total = 0;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || stat.name == nullptr) {
      return fail(archive_error(zip_get_error(archive.get())));
    }
    // Taking an entry refuses what the reader must not decode: encryption, and methods other
    // than stored and deflate.
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
      return fail("unsupported Zip archive: Password required to decrypt file");
    }
    if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE &&
        stat.comp_method != ZIP_CM_DEFLATE) {
      return fail("unsupported Zip archive: Compression method not supported");
    }
    const std::string_view name(stat.name);
    auto plan = check_name(name, top);
    if (!plan) return fail(std::move(plan.error()));
    if (plan->relative.empty()) continue;

    zip_uint8_t host = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive.get(), index, 0, &host, &attributes) != 0) {
      return fail(archive_error(zip_get_error(archive.get())));
    }
    const std::uint32_t mode = attributes >> 16;
    const bool unix_host = host == ZIP_OPSYS_UNIX && attributes != 0;
    if (unix_host && (mode & 0xF000) == 0xA000) return fail(std::string(unexpected_file));

    const std::uint64_t declared = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    if (declared > max_total_size - total) return fail(std::string(too_large));
    total += declared;

    fs::path target = destination;
    for (const std::string_view step : plan->relative) target /= fs::path(std::string(step));
    if (name.ends_with('/')) {
      std::error_code failed;
      fs::create_directories(target, failed);
      if (failed) return fail(io_error_text(failed));
      continue;
    }
    const bool executable = unix_host && (mode & 0111) != 0;
    if (auto copied = copy_contents(archive.get(), index, declared, target, executable); !copied) {
      return copied;
    }
  }

  const std::array<std::string, 5> required{std::string(names::launcher_exe),
                                            std::string(names::cli_exe), "engine/bundle.json",
                                            "gantry.json", "build-info.json"};
  for (const std::string& file_name : required) {
    std::error_code failed;
    if (!fs::is_regular_file(destination / file_name, failed)) {
      return fail("Update is missing " + file_name);
    }
  }
  return {};
}

}  // namespace

Status extract_update(const fs::path& archive_path, const fs::path& destination,
                      std::string_view tag) {
  // Never inherited, so that no program started meanwhile holds the package.
  auto opened = os::open_stdio_for_reading(archive_path);
  if (!opened) return fail(io_error_text(opened.error()));
  std::FILE* file = *opened;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
  if (source == nullptr) {
    std::fclose(file);
    std::string text = archive_error(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  zip_error_fini(&error);
  return extract_from(source, destination, tag);
}

Status extract_update(std::span<const std::uint8_t> archive, const fs::path& destination,
                      std::string_view tag) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (source == nullptr) {
    std::string text = archive_error(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  zip_error_fini(&error);
  return extract_from(source, destination, tag);
}

}  // namespace lrk::update
