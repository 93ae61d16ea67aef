// The store's prepared statements, shared by the files that implement
// SimStore. Private to the store: nothing outside sim_store*.cpp includes it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/record_packing.h"
#include "sim/sim_store.h"

namespace cl::sim {

// Throws StoreBusy when another connection holds the lock, else
// std::runtime_error.
// A stored report carries one record; none comes near this, so a damaged
// row that claims more is refused before it is unpacked.
constexpr size_t kMaxStoredPacket = 1 << 20;

[[noreturn]] void FailStore(int rc, const std::string& why);

// A prepared statement reused across calls: bound, stepped, reset.
class SimStore::Stmt {
  public:
    Stmt(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db) + " in " + sql);
    }
    ~Stmt() { sqlite3_finalize(stmt_); }

    Stmt& Start() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        index_ = 0;
        return *this;
    }
    Stmt& Bind(int64_t v) {
        sqlite3_bind_int64(stmt_, ++index_, v);
        return *this;
    }
    Stmt& Bind(int32_t v) { return Bind(int64_t(v)); }
    Stmt& Bind(double v) {
        sqlite3_bind_double(stmt_, ++index_, v);
        return *this;
    }
    Stmt& Bind(std::string_view v) {
        sqlite3_bind_text(stmt_, ++index_, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& Bind(const char* v) { return Bind(std::string_view(v)); }
    Stmt& BindBlob(const void* data, size_t size) {
        sqlite3_bind_blob(stmt_, ++index_, data, int(size), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& BindBlob(std::pair<const void*, size_t> blob) {
        return BindBlob(blob.first, blob.second);
    }
    // True while a row is available.
    bool Row() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) {
            const std::string why = sqlite3_errmsg(db_);
            sqlite3_reset(stmt_);
            FailStore(rc, why);
        }
        return false;
    }
    void Run() {
        while (Row()) {
        }
    }
    void Reset() { sqlite3_reset(stmt_); }
    int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
    double Real(int col) const { return sqlite3_column_double(stmt_, col); }
    std::string Text(int col) const {
        const auto* p = sqlite3_column_text(stmt_, col);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               size_t(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }
    std::vector<uint8_t> Blob(int col) const {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
        const int n = sqlite3_column_bytes(stmt_, col);
        return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
    }
    // A packed record of exactly `size` bytes (see record_packing.h);
    // false for a row that does not unpack to one.
    bool Packed(int col, void* out, size_t size) const {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
        const int n = sqlite3_column_bytes(stmt_, col);
        return p && UnpackRecordInto(p, size_t(n), out, size);
    }
    // A packed packet, at most the largest a frame can carry.
    bool Packed(int col, std::vector<uint8_t>& out) const {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
        const int n = sqlite3_column_bytes(stmt_, col);
        return p && UnpackRecord(p, size_t(n), kMaxStoredPacket, out);
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    int index_ = 0;
};

// Ends a read as soon as the caller has its row, so no statement keeps the
// database snapshot open between calls.
template <typename S>
struct ResetGuard {
    S& s;
    ~ResetGuard() { s.Reset(); }
};

}  // namespace cl::sim
