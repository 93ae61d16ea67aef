// Salted password hashes (PBKDF2 with HMAC-SHA-256). Passwords are never
// stored; a login derives the hash again from the stored salt and compares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cl::sim {

struct PasswordHash {
    std::vector<uint8_t> salt;  // 16 random bytes
    std::vector<uint8_t> hash;  // 32 bytes
    int32_t iterations = 0;
};

inline constexpr int32_t kDefaultHashIterations = 20000;

// A hash of password with a fresh random salt. Reentrant.
PasswordHash HashPassword(std::string_view password, int32_t iterations = kDefaultHashIterations);
// Whether password matches; compares in constant time. Reentrant.
bool VerifyPassword(std::string_view password, const PasswordHash& stored);

}  // namespace cl::sim
