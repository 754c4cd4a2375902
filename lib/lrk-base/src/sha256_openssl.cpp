// SHA-256 over OpenSSL's EVP interface, which picks the processor's SHA extensions when present.
#include "lrk/base/sha256.hpp"

#include <openssl/evp.h>

#include <stdexcept>


namespace lrk {

struct Sha256::Impl {
  EVP_MD_CTX* ctx = nullptr;
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

namespace {
void init(EVP_MD_CTX* ctx) {
  // Only allocation failure can make these fail; that is not a state the caller can act on.
  if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 could not be initialised");
  }
}
}  // namespace

Sha256::Sha256() : m_impl(std::make_unique<Impl>()) {
  m_impl->ctx = EVP_MD_CTX_new();
  init(m_impl->ctx);
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(m_impl->ctx, bytes.data(), bytes.size());
}

void Sha256::update(std::string_view bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(m_impl->ctx, bytes.data(), bytes.size());
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(m_impl->ctx, out.data(), &length);
  return out;
}

void Sha256::reset() { init(m_impl->ctx); }

}  // namespace lrk
