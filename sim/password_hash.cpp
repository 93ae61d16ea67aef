/*
 * HashPassword draws a 16-byte salt and derives a 32-byte PBKDF2-HMAC-SHA-256 key with the given
 * iteration count. VerifyPassword derives the key again from the stored salt and count, then
 * compares the bytes with CRYPTO_memcmp. A failed derivation throws.
 */
#include "sim/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <random>
#include <stdexcept>

namespace cl::sim {
namespace {

std::vector<uint8_t> Derive(std::string_view password, const std::vector<uint8_t>& salt,
                            int32_t iterations) {
    std::vector<uint8_t> out(32);
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt.data(), int(salt.size()),
                          iterations, EVP_sha256(), int(out.size()), out.data()) != 1)
        throw std::runtime_error("password hashing failed");
    return out;
}

}  // namespace

PasswordHash HashPassword(std::string_view password, int32_t iterations) {
    PasswordHash h;
    // A non-positive count falls back to kDefaultHashIterations.
    h.iterations = iterations > 0 ? iterations : kDefaultHashIterations;
    h.salt.resize(16);
    // If OpenSSL's generator fails, each salt byte is the low eight bits of a std::random_device
    // draw.
    if (RAND_bytes(h.salt.data(), int(h.salt.size())) != 1) {
        std::random_device rd;
        for (auto& b : h.salt) b = uint8_t(rd());
    }
    h.hash = Derive(password, h.salt, h.iterations);
    return h;
}

bool VerifyPassword(std::string_view password, const PasswordHash& stored) {
    // A malformed record fails at once, without deriving a key.
    if (stored.salt.empty() || stored.hash.size() != 32 || stored.iterations <= 0) return false;
    const std::vector<uint8_t> h = Derive(password, stored.salt, stored.iterations);
    return CRYPTO_memcmp(h.data(), stored.hash.data(), h.size()) == 0;
}

}  // namespace cl::sim
