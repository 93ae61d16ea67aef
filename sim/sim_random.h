// Deterministic random numbers for the market generator. The same seed gives
// the same prices on every platform and compiler, which the standard
// library's distributions do not promise, so the distributions are our own.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

namespace cl::sim {

inline uint64_t SplitMix64(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// A seed derived from a base seed, a name and a number: independent streams
// per instrument and per day.
inline uint64_t MixSeed(uint64_t seed, std::string_view key, int64_t extra = 0) {
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : key) h = (h ^ c) * 1099511628211ULL;
    uint64_t s = seed ^ h ^ (uint64_t(extra) * 0x9E3779B97F4A7C15ULL);
    SplitMix64(s);
    return SplitMix64(s);
}

// xoshiro256**.
class SimRandom {
  public:
    explicit SimRandom(uint64_t seed = 1) { Seed(seed); }
    void Seed(uint64_t seed) {
        for (auto& v : s_) v = SplitMix64(seed);
        hasSpare_ = false;
    }
    uint64_t Next() {
        const uint64_t result = Rotl(s_[1] * 5, 7) * 9;
        const uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = Rotl(s_[3], 45);
        return result;
    }
    // Uniform in [0, 1).
    double Uniform() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }
    // Uniform integer in [lo, hi].
    int64_t Range(int64_t lo, int64_t hi) {
        if (hi <= lo) return lo;
        return lo + int64_t(Next() % uint64_t(hi - lo + 1));
    }
    bool Chance(double p) { return Uniform() < p; }
    // Standard normal (Marsaglia polar method).
    double Normal() {
        if (hasSpare_) {
            hasSpare_ = false;
            return spare_;
        }
        double u, v, s;
        do {
            u = Uniform() * 2.0 - 1.0;
            v = Uniform() * 2.0 - 1.0;
            s = u * u + v * v;
        } while (s >= 1.0 || s == 0.0);
        const double m = std::sqrt(-2.0 * std::log(s) / s);
        spare_ = v * m;
        hasSpare_ = true;
        return u * m;
    }

  private:
    static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t s_[4];
    double spare_ = 0;
    bool hasSpare_ = false;
};

}  // namespace cl::sim
