// An indicator formula that can take a live tick in a few microseconds: its
// series are kept from one bar to the next, and a tick recomputes only the
// newest bar of each from the state the bars before it left (the running
// value of an EMA, the trend of a SAR, the bars of a window).
//
// Only formulas made of series assignments and DrawLine / DrawKLine calls
// with expressions of operators, numbers, parameters, price series and the
// library functions qualify - which covers the usual indicators. Anything
// else (loops, conditions, indexes, LENGTH, icons and sticks) is left to the
// interpreter, which recomputes the whole stream.
//
// The results equal the interpreter's bar for bar: every bar is computed by
// the same routines the library and the series operators use.
//
// Threads: one thread at a time; nothing is locked.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "indicator/name_value_list.h"
#include "indicator/script/value.h"

namespace cl::indicator {

class TTickFormula {
  public:
    struct Node;

    // Compiles `formula` with its constant parameters for inputs named
    // `inputs` (lower case, e.g. open, high, low, close, hold, vol, avprice;
    // each bar handed in holds one double per input, in this order).
    // nullptr when the formula is not one this class can follow.
    static std::unique_ptr<TTickFormula> Build(std::string_view formula,
                                               const NameValueList& params,
                                               const std::vector<std::string>& inputs);
    ~TTickFormula();
    TTickFormula(const TTickFormula&) = delete;
    TTickFormula& operator=(const TTickFormula&) = delete;

    // Forgets every bar.
    void Reset();
    // All bars anew: `count` records of `stride` doubles, the inputs at the
    // record's start, oldest first.
    void Load(const double* records, std::size_t count, std::size_t stride);
    // A new newest bar.
    void Append(const double* bar);
    // The newest bar changed (a tick within its period). Without bars it
    // appends.
    void UpdateLast(const double* bar);

    std::size_t BarCount() const { return bars_; }
    // Outputs in the order the formula publishes them; placeholders of
    // DrawKLine have no bars.
    int OutputCount() const { return static_cast<int>(outputs_.size()); }
    const std::string& OutputName(int i) const;
    // Output i's newest bar; the empty marker for a placeholder, an output
    // without data or no bars.
    double Newest(int i) const;
    // Output i's bars (empty for a placeholder or an output without data).
    const script::Series& Bars(int i) const;

  private:
    struct Output {
        std::string name;  // lower case, as published
        const Node* node = nullptr;
    };
    TTickFormula();
    void ComputeNewest();

    std::vector<std::unique_ptr<Node>> nodes_;  // in evaluation order
    std::vector<Output> outputs_;
    std::size_t input_count_ = 0;
    std::size_t bars_ = 0;
};

}  // namespace cl::indicator
