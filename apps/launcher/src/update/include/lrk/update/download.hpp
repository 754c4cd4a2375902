// The release package download: streamed to a file through a running SHA-256, with progress
// events, and accepted only with the size and digest the release list publishes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "lrk/base/result.hpp"
#include "lrk/events/event_sink.hpp"
#include "lrk/update/release_client.hpp"
#include "lrk/update/release_list.hpp"

namespace lrk::update {

// The event sent after each written piece; its payload is one JSON number, the bytes written so
// far divided by the declared size (1 for a size of 0), rising to exactly 1.
inline constexpr std::string_view update_progress_event = "update-progress";

// Packages above 2 GiB are refused before any request.
inline constexpr std::uint64_t max_package_size = std::uint64_t{1} << 31;

// Two lower-case hexadecimal digits per byte, high half first.
std::string lower_hex(std::span<const std::uint8_t> bytes);

// Downloads the asset to `destination` (created or truncated once the answer's status is known;
// left in place on a later failure). Errors, in the order they are checked: "Invalid release
// asset" (url not below "<api_base>/releases/assets/", or size above 2 GiB; nothing sent),
// "Could not download the update from GitHub" (no answer, or status 400-599; no file), the I/O
// error text of creating or writing the file, the client's text for a body that breaks off,
// "Update download exceeds its declared size", "Update integrity check failed. The installed
// compiler was kept." (length, missing digest or digest differing). Failed events are ignored.
// Blocks.
[[nodiscard]] Status download_update(ReleaseClient& client, const Asset& asset,
                                     const std::filesystem::path& destination,
                                     lrk::EventSink& events);

}  // namespace lrk::update
