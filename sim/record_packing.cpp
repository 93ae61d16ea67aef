#include "sim/record_packing.h"

#include <algorithm>
#include <cstring>

namespace cl::sim {
namespace {

constexpr size_t kMaxLiteral = 0x80;
constexpr size_t kMaxZeros = 0x80;

// Walks the tokens of `packed`, handing each to `literal(p, n)` or
// `zeros(n)`; false when a literal runs past the end or `limit` would be
// passed.
template <typename Literal, typename Zeros>
bool Walk(const uint8_t* packed, size_t size, size_t limit, Literal literal, Zeros zeros) {
    size_t at = 0, produced = 0;
    while (at < size) {
        const uint8_t c = packed[at++];
        const size_t n = c < 0x80 ? size_t(c) + 1 : size_t(c) - 0x7f;
        if (n > limit - produced) return false;
        if (c < 0x80) {
            if (n > size - at) return false;
            literal(packed + at, n);
            at += n;
        } else {
            zeros(n);
        }
        produced += n;
    }
    return true;
}

}  // namespace

size_t PackRecord(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    // On the loop for every record written: pointers into a buffer that
    // holds the worst case (one control byte per literal of 128) and is
    // kept from call to call.
    const size_t worst = size + size / kMaxLiteral + 1;
    if (out.size() < worst) out.resize(worst);
    uint8_t* to = out.data();
    const uint8_t* p = data;
    const uint8_t* const end = data + size;
    // Where a run of zeros worth a token of its own starts: two zeros, or a
    // last byte of zero. A lone zero between other bytes stays in the
    // literal: a token of its own would cost as much and split the literal.
    const auto runStarts = [end](const uint8_t* q) {
        return *q == 0 && (q + 1 == end || q[1] == 0);
    };
    while (p < end) {
        if (runStarts(p)) {
            const uint8_t* const limit = p + std::min(kMaxZeros, size_t(end - p));
            const uint8_t* q = p;
            uint64_t word;
            while (limit - q >= 8 && (std::memcpy(&word, q, 8), word == 0)) q += 8;
            while (q < limit && *q == 0) ++q;
            *to++ = uint8_t(0x7f + (q - p));
            p = q;
            continue;
        }
        const uint8_t* const limit = p + std::min(kMaxLiteral, size_t(end - p));
        const uint8_t* q = p + 1;
        while (q < limit) {
            const auto* zero = static_cast<const uint8_t*>(std::memchr(q, 0, size_t(limit - q)));
            if (!zero) {
                q = limit;
            } else if (runStarts(zero)) {
                q = zero;
                break;
            } else {
                q = zero + 1;
            }
        }
        const size_t n = size_t(q - p);
        *to++ = uint8_t(n - 1);
        std::memcpy(to, p, n);
        to += n;
        p = q;
    }
    return size_t(to - out.data());
}

bool UnpackRecord(const uint8_t* packed, size_t size, size_t maxSize, std::vector<uint8_t>& out) {
    out.clear();
    return Walk(
        packed, size, maxSize, [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); },
        [&](size_t n) { out.resize(out.size() + n, 0); });
}

bool UnpackRecordInto(const uint8_t* packed, size_t packedSize, void* out, size_t size) {
    auto* to = static_cast<uint8_t*>(out);
    size_t at = 0;
    const bool whole = Walk(
        packed, packedSize, size,
        [&](const uint8_t* p, size_t n) {
            std::memcpy(to + at, p, n);
            at += n;
        },
        [&](size_t n) {
            std::memset(to + at, 0, n);
            at += n;
        });
    return whole && at == size;
}

}  // namespace cl::sim
