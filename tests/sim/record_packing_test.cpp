// Packed records must come back byte for byte, whatever the bytes, and a
// damaged packed form must be refused rather than read past or blown up.
#include "sim/record_packing.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace cl::sim::test {
namespace {

// PackRecord writes into buffer and returns the packed length; resize keeps just that many bytes.
std::vector<uint8_t> Pack(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> buffer;
    buffer.resize(PackRecord(in.data(), in.size(), buffer));
    return buffer;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
    return std::vector<uint8_t>(v.begin(), v.end());
}

std::vector<uint8_t> Repeat(size_t n, uint8_t b) {
    return std::vector<uint8_t>(n, b);
}

TEST(RecordPackingTest, EveryShapeOfRecordComesBackUnchanged) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t largestPacked;  // what the case must at least save
    };
    std::vector<uint8_t> textField(81, 0);  // a status text field: a few bytes, then padding
    const std::string gbk = "\xc8\xab\xb2\xbf\xb3\xc9\xbd\xbb";
    // Only the leading bytes are non-zero and the rest of the 81 stay zero, so the 12-byte bound
    // requires the padding to collapse into zero-run tokens.
    std::copy(gbk.begin(), gbk.end(), textField.begin());
    // The bounds follow the token sizes the case names give. One token holds up to 128 zeros, so
    // 1000 zeros need ceil(1000/128) = 8 bytes. A literal of up to 128 bytes costs one extra byte,
    // so 129 bytes of 0xff need two literals: 129 + 2 = 131.
    const Case cases[] = {
        {"empty", {}, 0},
        {"one zero", Bytes({0}), 1},
        {"two zeros", Bytes({0, 0}), 1},
        {"a run of 128 zeros, the longest one token holds", Repeat(128, 0), 1},
        {"a run of 129 zeros", Repeat(129, 0), 2},
        {"zeros past many tokens", Repeat(1000, 0), 8},
        {"one other byte", Bytes({7}), 2},
        {"128 other bytes, the longest literal", Repeat(128, 0xff), 129},
        {"129 other bytes", Repeat(129, 0xff), 131},
        {"lone zeros stay inside the literal", Bytes({1, 0, 2, 0, 3, 0, 4}), 8},
        {"a lone zero first", Bytes({0, 5, 6}), 4},
        {"a lone zero last", Bytes({5, 6, 0}), 4},
        {"control-looking bytes in a literal", Bytes({0x7f, 0x80, 0xff, 0x00, 0x81}), 6},
        {"a text field with its padding", textField, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> packed = Pack(c.bytes);
        // Only an upper bound is checked, so a packer that saves more still passes.
        EXPECT_LE(packed.size(), c.largestPacked);
        std::vector<uint8_t> back{9, 9, 9};  // replaced, not appended to
        // The record's own size is given as the bound, which shows that a record exactly at the
        // bound is accepted.
        ASSERT_TRUE(UnpackRecord(packed.data(), packed.size(), c.bytes.size(), back));
        EXPECT_EQ(back, c.bytes);
        // The 0xee filler makes any byte that UnpackRecordInto fails to write show up as a
        // mismatch.
        std::vector<uint8_t> fixed(c.bytes.size(), 0xee);
        ASSERT_TRUE(UnpackRecordInto(packed.data(), packed.size(), fixed.data(), fixed.size()));
        EXPECT_EQ(fixed, c.bytes);
    }
}

TEST(RecordPackingTest, RandomRecordsOfMostlyZerosComeBackUnchanged) {
    // A fixed seed makes the 2000 records the same on every run, so a failure reported at index k
    // can be reproduced.
    std::mt19937 random(20250304);
    std::vector<uint8_t> buffer;  // one buffer for all, as the store keeps it
    std::vector<uint8_t> back;
    for (int k = 0; k < 2000; ++k) {
        std::vector<uint8_t> in(random() % 1500);
        // Each record draws its own share of zeros, from 0 to 99 percent, which covers both
        // literal-heavy and run-heavy shapes.
        const unsigned zeroShare = random() % 100;
        for (uint8_t& b : in) b = random() % 100 < zeroShare ? 0 : uint8_t(random());
        const size_t n = PackRecord(in.data(), in.size(), buffer);
        // The worst case keeps every byte in literals, with one extra byte per 128 bytes plus one.
        // For 1499 bytes that allows 1499 + 11 + 1 = 1511.
        ASSERT_LE(n, in.size() + in.size() / 128 + 1);
        // The same buffer is reused across records, so a leftover byte from a longer earlier
        // record must not leak into a shorter one.
        ASSERT_TRUE(UnpackRecord(buffer.data(), n, in.size(), back)) << k;
        ASSERT_EQ(back, in) << k;
    }
}

TEST(RecordPackingTest, DamagedFormsAreRefused) {
    const std::vector<uint8_t> record = {1, 2, 0, 0, 0, 3};
    std::vector<uint8_t> packed = Pack(record);
    std::vector<uint8_t> out;
    uint8_t fixed[6];
    struct Case {
        const char* name;
        std::vector<uint8_t> packed;
        size_t maxSize;
    };
    // The last case passes an intact packed form with a bound one below the record's 6 bytes, so
    // only the size check can refuse it.
    const Case cases[] = {
        {"a literal cut short", std::vector<uint8_t>(packed.begin(), packed.end() - 1), 100},
        {"a literal longer than what follows", Bytes({5, 1, 2}), 100},
        {"more than the largest record allowed", Repeat(10, 0xff), 1000},
        {"the whole form just past the bound", packed, record.size() - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(UnpackRecord(c.packed.data(), c.packed.size(), c.maxSize, out));
    }
    // A fixed-size record takes exactly its size, neither less nor more.
    EXPECT_TRUE(UnpackRecordInto(packed.data(), packed.size(), fixed, sizeof fixed));
    // A target one byte too small is refused.
    EXPECT_FALSE(UnpackRecordInto(packed.data(), packed.size(), fixed, sizeof fixed - 1));
    uint8_t larger[7];
    // A larger target is refused too: the packed form must fill exactly the given size.
    EXPECT_FALSE(UnpackRecordInto(packed.data(), packed.size(), larger, sizeof larger));
}

}  // namespace
}  // namespace cl::sim::test
