// One-shot SHA-256 over the incremental digest, whichever system library computes it.
#include "lrk/base/sha256.hpp"

#include "lrk/base/text.hpp"

namespace lrk {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.finish();
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.finish();
}

std::string sha256_hex(std::string_view bytes) { return to_hex(sha256(bytes)); }

}  // namespace lrk
