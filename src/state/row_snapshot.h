// Immutable snapshots of the lists the trading grids show.
//
// A grid paints from a snapshot it holds: the count and the rows come from
// one published list, so they always agree, and painting a cell takes no
// lock. The store publishes a new snapshot at the end of each change to a
// list (see TTradeStore::PositionRows and its siblings); a reader that wants
// the newer rows asks again, typically when the change's UI message arrives.
//
// The order and trade lists grow all day, and every report republishes one
// of them: copying the whole list each time made a report on a day of 30,000
// orders cost 10 ms, and the replay of such a day at login minutes. So a
// snapshot keeps its rows in fixed-size chunks counted from the list's far
// end (its oldest row), where a row added at the front moves nothing; a new
// snapshot copies only the chunks that changed and shares the others with
// the one before.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

namespace cl::state {

template <class Row>
class TGridRows {
  public:
    static constexpr size_t kChunk = 64;

    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Row;
        using difference_type = std::ptrdiff_t;
        using pointer = const Row*;
        using reference = const Row&;
        const_iterator(const TGridRows* list, size_t i) : list_(list), i_(i) {}
        reference operator*() const { return (*list_)[i_]; }
        pointer operator->() const { return &(*list_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++i_;
            return old;
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }
        bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

      private:
        const TGridRows* list_;
        size_t i_;
    };

    TGridRows() = default;

    // Row i in the list's own order (0 is the first row shown).
    const Row& operator[](size_t i) const {
        const size_t s = size_ - 1 - i;
        return (*chunks_[s / kChunk])[s % kChunk];
    }
    const Row& at(size_t i) const {
        if (i >= size_) throw std::out_of_range("grid row");
        return (*this)[i];
    }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    // The rows of list (indexable, list order). With a previous snapshot of
    // the same list, its chunks are shared except those holding a row of
    // edited (positions counted from the far end, as TAccountData keeps
    // them) or past its end; without one, or when the list shrank, every
    // chunk is copied. Throws std::bad_alloc.
    template <class List>
    static TGridRows Build(const List& list, const TGridRows* previous,
                           const std::vector<size_t>& edited) {
        TGridRows out;
        const size_t n = list.size();
        out.size_ = n;
        const size_t count = (n + kChunk - 1) / kChunk;
        const bool reuse = previous != nullptr && previous->size_ <= n;
        std::vector<bool> fresh(count, !reuse);
        if (reuse) {
            for (size_t s : edited)
                if (s < n) fresh[s / kChunk] = true;
            if (n > previous->size_)
                for (size_t k = previous->size_ / kChunk; k < count; ++k) fresh[k] = true;
        }
        out.chunks_.reserve(count);
        for (size_t k = 0; k < count; ++k) {
            if (!fresh[k]) {
                out.chunks_.push_back(previous->chunks_[k]);
                continue;
            }
            const size_t first = k * kChunk;
            const size_t last = std::min(n, first + kChunk);
            auto chunk = std::make_shared<std::vector<Row>>();
            chunk->reserve(last - first);
            for (size_t s = first; s < last; ++s) chunk->push_back(list[n - 1 - s]);
            out.chunks_.push_back(std::move(chunk));
        }
        return out;
    }

  private:
    size_t size_ = 0;
    std::vector<std::shared_ptr<const std::vector<Row>>> chunks_;  // oldest rows first
};

// An immutable list of grid rows; a new one is published whenever the list
// changes, so a reader's row count and rows always agree, without a lock.
template <class Row>
using TRowSnapshot = std::shared_ptr<const TGridRows<Row>>;

// The grid lists of the account, as bits: a change marks the lists it
// touched (TAccountData::MarkRowsChanged) and the store republishes only
// those when the account lock is released.
enum TRowList : uint8_t {
    kRowsPositions = 1u << 0,
    kRowsWorkingOrders = 1u << 1,
    kRowsOrders = 1u << 2,
    kRowsTrades = 1u << 3,
    kRowsPositionDetails = 1u << 4,
    kRowsAll = 0x1f,
};

}  // namespace cl::state
