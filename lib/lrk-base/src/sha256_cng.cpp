// SHA-256 through the system's CNG (BCrypt) on Windows. The algorithm provider is opened once
// and shared; each digest owns a reusable hash object.
#include "lrk/base/sha256.hpp"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // the C++ library may have asked for it already
#define NOMINMAX
#endif
#include <windows.h>
// clang-format off
#include <bcrypt.h>
// clang-format on

#include <stdexcept>

namespace lrk {

namespace {

BCRYPT_ALG_HANDLE sha256_provider() {
  // Opened once for the life of the program; the system closes it when the program ends.
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr,
                                    BCRYPT_HASH_REUSABLE_FLAG) < 0) {
      throw std::runtime_error("SHA-256 could not be initialised");
    }
    return handle;
  }();
  return provider;
}

// CNG takes lengths as ULONG: larger inputs go in pieces.
template <class Fn>
void in_pieces(const std::uint8_t* data, std::size_t size, Fn&& feed) {
  constexpr std::size_t piece = 1u << 30;
  while (size > 0) {
    const std::size_t n = size < piece ? size : piece;
    feed(data, static_cast<ULONG>(n));
    data += n;
    size -= n;
  }
}

}  // namespace

struct Sha256::Impl {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~Impl() {
    if (hash != nullptr) BCryptDestroyHash(hash);
  }
  void feed(const std::uint8_t* data, std::size_t size) {
    in_pieces(data, size, [this](const std::uint8_t* bytes, ULONG n) {
      BCryptHashData(hash, const_cast<PUCHAR>(bytes), n, 0);
    });
  }
};

Sha256::Sha256() : m_impl(std::make_unique<Impl>()) {
  // Only allocation failure can make this fail; that is not a state the caller can act on.
  if (BCryptCreateHash(sha256_provider(), &m_impl->hash, nullptr, 0, nullptr, 0,
                       BCRYPT_HASH_REUSABLE_FLAG) < 0) {
    throw std::runtime_error("SHA-256 could not be initialised");
  }
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
  m_impl->feed(bytes.data(), bytes.size());
}

void Sha256::update(std::string_view bytes) {
  m_impl->feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

Sha256Digest Sha256::finish() {
  // A reusable hash starts afresh after BCryptFinishHash, as reset() promises.
  Sha256Digest out{};
  BCryptFinishHash(m_impl->hash, out.data(), static_cast<ULONG>(out.size()), 0);
  return out;
}

void Sha256::reset() {
  // Finishing discards what was fed so far and leaves the reusable hash empty.
  Sha256Digest ignored{};
  BCryptFinishHash(m_impl->hash, ignored.data(), static_cast<ULONG>(ignored.size()), 0);
}

}  // namespace lrk
