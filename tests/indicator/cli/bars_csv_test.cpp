// Reading bars from CSV.
#include "indicator/cli/bars_csv.h"

#include <gtest/gtest.h>

#include <sstream>

namespace cl::indicator::cli {
namespace {

TEST(BarsCsv, EmptyCellsAreBarsWithoutValue) {
    // The input has a UTF-8 byte order mark, CRLF line ends, a blank line, a padded cell " 2 " and
    // an empty Hold cell.
    std::istringstream in(
        "\xEF\xBB\xBF"
        "Date,Time,Open,High,Low,Close,Volume,Hold,AvPrice\r\n"
        "20240101,90000,1,2,0.5,1.5,10,,1.25\r\n\r\n"
        "20240102,90100, 2 ,3,1,2.5,20,5,2\r\n");
    BarTable bars = ReadBarsCsv(in, "t.csv");
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars.close, (script::Series{1.5, 2.5}));
    EXPECT_EQ(bars.open[1], 2);
    EXPECT_TRUE(IsEmpty(bars.hold[0]));
    // A lowercase header is read too. A row with too few cells, or input with nothing at all,
    // throws EBarsError.
    std::istringstream short_row("date,time,open,high,low,close,volume,hold,avprice\n1,2,3\n");
    EXPECT_THROW(ReadBarsCsv(short_row, "t.csv"), EBarsError);
    std::istringstream nothing("");
    EXPECT_THROW(ReadBarsCsv(nothing, "t.csv"), EBarsError);
}

}  // namespace
}  // namespace cl::indicator::cli
