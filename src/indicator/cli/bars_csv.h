// Bars read from a CSV file with the header
// date,time,open,high,low,close,volume,hold,avprice.
#pragma once

#include <istream>
#include <stdexcept>
#include <string>

#include "indicator/script/value.h"

namespace cl::indicator::cli {

struct BarTable {
    script::Series open, high, low, close, volume, hold, avprice;
    std::size_t size() const { return close.size(); }
};

class EBarsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads every bar, oldest first. Numbers use '.' whatever the locale; an
// empty price cell is a bar without a value. Blank lines are skipped.
// Raises EBarsError naming `source`, the line and the column at fault.
BarTable ReadBarsCsv(std::istream& in, const std::string& source);

}  // namespace cl::indicator::cli
