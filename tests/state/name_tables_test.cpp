/*
 * Tests the code-to-text tables: each known code gives its text and any other code gives the
 * unknown text. It also checks the error-code text and the flip of a direction code.
 */
#include "state/name_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace cl::state {
namespace {

// Pairs a one-argument table function with a code and the text it should give, so every table can
// share one loop.
struct NameCase {
    const char* (*table)(char);
    char code;
    std::string text;
};

// These wrappers give DirectionName the one-argument shape that NameCase's function pointer needs.
// The reversed form passes true, which swaps buy and sell.
const char* Direction(char c) {
    return DirectionName(c);
}
const char* DirectionReversed(char c) {
    return DirectionName(c, true);
}

TEST(NameTablesTest, EveryCodeHasItsTextAndOthersAreUnknown) {
    const NameCase cases[] = {
        {Direction, '0', "买"},           {Direction, '1', "卖"},
        {Direction, '2', "未知"},         {DirectionReversed, '0', "卖"},
        {DirectionReversed, '1', "买"},   {DirectionReversed, 'x', "未知"},
        {OffsetName, '0', "开仓"},        {OffsetName, '1', "平仓"},
        {OffsetName, '2', "强平"},        {OffsetName, '3', "平今"},
        {OffsetName, '4', "平昨"},        {OffsetName, '5', "强减"},
        {OffsetName, '6', "本地强平"},    {OffsetName, '7', "未知"},
        {OrderStatusName, '0', "已成"},   {OrderStatusName, '1', "部成"},
        {OrderStatusName, '2', "部撤"},   {OrderStatusName, '3', "已报"},
        {OrderStatusName, '4', "待撤"},   {OrderStatusName, '5', "撤单"},
        {OrderStatusName, 'a', "未知"},   {OrderStatusName, 'b', "尚未触发"},
        {OrderStatusName, 'c', "已触发"}, {OrderStatusName, 0, "未知"},
    };
    for (const NameCase& c : cases) {
        // Codes are printed on failure so a mismatched table entry can be found.
        EXPECT_EQ(c.table(c.code), c.text) << "code '" << c.code << "'";
    }
}

TEST(NameTablesTest, ErrorCodeTextAndOppositeDirection) {
    EXPECT_EQ(ErrorCodeText(-3), "错误码(-3)");
    // The code is shown in the text even when it is zero or negative.
    EXPECT_EQ(ErrorCodeText(0), "错误码(0)");
    EXPECT_EQ(OppositeDirection('0'), '1');
    EXPECT_EQ(OppositeDirection('1'), '0');
    // 'x' maps to '0', just as '1' does.
    EXPECT_EQ(OppositeDirection('x'), '0');
}

}  // namespace
}  // namespace cl::state
