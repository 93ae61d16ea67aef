// How the store keeps records and report packets: fixed-size CTP records are
// mostly the NUL padding of their text fields and zero numbers, so runs of
// zero bytes are written as one control byte each. A packet of 677 bytes
// keeps about 180; a day's orders, trades and reports take a third of the
// pages, and so a third of the copying into the log and the database.
//
// The packed form is a sequence of tokens, each led by a control byte c:
//   c < 0x80   the next c + 1 bytes are copied as they are;
//   c >= 0x80  c - 0x7f zero bytes (1 to 128).
// Unpacking gives back the same bytes, whatever they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cl::sim {

// Writes the packed form of `data` to the start of `buffer` (grown when it
// is too small, never shrunk, so one buffer serves every record) and
// returns its length.
size_t PackRecord(const uint8_t* data, size_t size, std::vector<uint8_t>& buffer);

// Replaces `out` with the bytes `packed` stands for. False, with `out`
// unspecified, when `packed` is not a whole packed form or would unpack to
// more than `maxSize` bytes (a damaged row never allocates without bound).
bool UnpackRecord(const uint8_t* packed, size_t size, size_t maxSize, std::vector<uint8_t>& out);

// Unpacks into a buffer of exactly `size` bytes; false unless the packed
// form stands for exactly that many.
bool UnpackRecordInto(const uint8_t* packed, size_t packedSize, void* out, size_t size);

}  // namespace cl::sim
