// The release package download: streamed through a 64 KiB buffer into the file and the SHA-256,
// with a progress event per written piece.
#include "lrk/update/download.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "lrk/base/io_error.hpp"
#include "lrk/base/json.hpp"
#include "lrk/base/sha256.hpp"
#include "lrk/os/process.hpp"

namespace lrk::update {

namespace {

constexpr std::size_t piece_bytes = 65536;
constexpr std::string_view download_failed = "Could not download the update from GitHub";
constexpr std::string_view too_long = "Update download exceeds its declared size";
constexpr std::string_view integrity_failed =
    "Update integrity check failed. The installed compiler was kept.";

// Gathers the body into pieces of up to 64 KiB; each full piece is written, hashed and
// reported before the next is gathered.
class PackageWriter final : public ResponseHandler {
 public:
  PackageWriter(const std::filesystem::path& destination, std::uint64_t size,
                lrk::EventSink& events)
      : m_destination(destination), m_size(size), m_events(events), m_piece(piece_bytes, 0) {}

  bool on_status(int status) override {
    if (status >= 400 && status <= 599) {
      m_failure = download_failed;
      return false;
    }
    auto file = os::OutputFile::create(m_destination);
    if (!file) {
      m_failure = io_error_text(file.error());
      return false;
    }
    m_file.emplace(std::move(*file));
    return true;
  }

  bool on_body(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      const std::size_t take = std::min(bytes.size(), piece_bytes - m_filled);
      m_received += take;
      // The piece that passes the declared size is not written.
      if (m_received > m_size) {
        m_failure = too_long;
        return false;
      }
      std::copy_n(bytes.begin(), take, m_piece.begin() + static_cast<std::ptrdiff_t>(m_filled));
      m_filled += take;
      bytes = bytes.subspan(take);
      if (m_filled == piece_bytes && !write_piece()) return false;
    }
    return true;
  }

  // Writes what is left of the last piece and flushes the file to the disk, so that the
  // extraction never works from a package that a crash could still take back.
  bool finish() {
    if (m_filled > 0 && !write_piece()) return false;
    if (const std::error_code error = m_file->sync()) {
      m_failure = io_error_text(error);
      return false;
    }
    return true;
  }

  bool has_file() const { return m_file.has_value(); }
  const std::string& failure() const { return m_failure; }
  std::uint64_t written() const { return m_written; }
  Sha256Digest digest() { return m_sha.finish(); }

 private:
  bool write_piece() {
    const std::string_view piece(reinterpret_cast<const char*>(m_piece.data()), m_filled);
    if (const std::error_code error = m_file->write(piece)) {
      m_failure = io_error_text(error);
      return false;
    }
    m_sha.update(piece);
    m_written += m_filled;
    m_filled = 0;
    const double fraction =
        static_cast<double>(m_written) / static_cast<double>(std::max<std::uint64_t>(m_size, 1));
    try {
      m_events.emit(update_progress_event, json::Writer(fraction).dump());
    } catch (const std::exception&) {
      // A page that cannot be told does not stop the download.
    }
    return true;
  }

  const std::filesystem::path& m_destination;
  std::uint64_t m_size;
  lrk::EventSink& m_events;
  std::vector<std::uint8_t> m_piece;
  std::size_t m_filled = 0;
  std::uint64_t m_received = 0;
  std::uint64_t m_written = 0;
  Sha256 m_sha;
  std::optional<os::OutputFile> m_file;
  std::string m_failure;
};

}  // namespace

std::string lower_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 0x0f];
  }
  return out;
}

Status download_update(ReleaseClient& client, const Asset& asset,
                       const std::filesystem::path& destination, lrk::EventSink& events) {
  const std::string prefix = client.settings().api_base + "/releases/assets/";
  if (!asset.url.starts_with(prefix) || asset.size > max_package_size) {
    return fail("Invalid release asset");
  }
  PackageWriter writer(destination, asset.size, events);
  const Header accept{"Accept", "application/octet-stream"};
  const Exchange exchange = client.get(asset.url, {&accept, 1}, std::nullopt, writer);
  if (!writer.failure().empty()) return fail(writer.failure());
  if (exchange.status == 0 || !writer.has_file()) return fail(std::string(download_failed));
  if (!exchange.error.empty()) return fail(exchange.error);
  if (!writer.finish()) return fail(writer.failure());
  const std::string formed = "sha256:" + lower_hex(writer.digest());
  if (writer.written() != asset.size || !asset.digest || *asset.digest != formed) {
    return fail(std::string(integrity_failed));
  }
  return {};
}

}  // namespace lrk::update
