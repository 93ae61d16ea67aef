// Parse items: the naming rule, data, parameters and bar readers.
#include "indicator/parse_item.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace cl::indicator {
namespace {

using testing_support::E;
using testing_support::S;
using testing_support::SameBars;

// Pairs of the name given to the constructor and the FName expected. Every "_ret@@" suffix is
// stripped, and so is everything up to "_head@@". Case is kept, as "MA5" shows, and "_ret@@" alone
// leaves an empty name.
TEST(ParseItem, NamingRule) {
    const std::pair<const char*, const char*> cases[] = {
        {"MA5_ret@@", "MA5"},     {"plain", "plain"},       {"x_ret@@_ret@@", "x"},
        {"grp_head@@dif", "dif"}, {"a_head@@b_ret@@", "b"}, {"_ret@@", ""},
        {"均线_ret@@", "均线"},
    };
    for (const auto& [created, shown] : cases) {
        EXPECT_EQ(TParseItem(created).FName, shown) << created;
    }
}

TEST(ParseItem, SetValueReplacesOnlyWithASeries) {
    TParseItem item("close");
    // A null value and a scalar are both ignored, leaving no bars and a null FData.
    item.SetValue(Value(), false);
    item.SetValue(Value::Real(3), false);
    EXPECT_EQ(item.FLength, 0);
    EXPECT_TRUE(item.FData.IsNull());
    item.SetValue(S({1, 2, 3}), false);
    EXPECT_EQ(item.FLength, 3);
    // FSize is in bytes: 3 bars of 8 bytes give 24.
    EXPECT_EQ(item.FSize, 24);
    item.SetValue(Value(), false);
    // A later null value leaves the held series as it was.
    EXPECT_TRUE(SameBars(item.FData, {1, 2, 3}));
}

TEST(ParseItem, AppendOverwritesTheLastBar) {
    TParseItem item("close");
    // Appending to an empty item takes every bar given.
    item.SetValue(S({7, 8}), true);  // no bars yet: takes them all
    EXPECT_TRUE(SameBars(item.FData, {7, 8}));
    Value shared = item.FData;
    // The append drops the last held bar and adds the new ones: {7, 8} plus {9, 4} keeps 7,
    // replaces 8 with 9 and adds 4, giving {7, 9, 4}.
    item.SetValue(S({9, 4}), true);
    EXPECT_TRUE(SameBars(item.FData, {7, 9, 4}));
    EXPECT_EQ(item.FLength, 3);
    EXPECT_TRUE(SameBars(shared, {7, 8}));  // earlier holders keep their copy
    // Appending an empty series changes nothing.
    item.SetValue(S({}), true);
    EXPECT_TRUE(SameBars(item.FData, {7, 9, 4}));
}

TEST(ParseItem, ParametersAndBarReaders) {
    TParseItem item("x");
    // SetParam takes the value first and the slot second. Slots 10 and -1 are ignored: Param9
    // stays 0 and Param0 keeps 5.
    item.SetParam(5, 0);
    item.SetParam(3, 3);
    item.SetParam(99, 10);
    item.SetParam(98, -1);
    EXPECT_EQ(item.GetParam(0), 5);
    // Reading slot 15, past the last slot, returns Param0's 5.
    EXPECT_EQ(item.GetParam(15), 5);
    EXPECT_EQ(item.GetParam(3), 3);
    EXPECT_EQ(item.FParamList.Param9, 0);

    item.SetValue(S({1, 2, 3}), false);
    // The second series is set directly and holds a single bar.
    item.FDataSec = S({10});
    EXPECT_EQ(item.GetValueByPos(0), 1);
    EXPECT_EQ(item.GetValueByPos(2), 3);
    EXPECT_EQ(item.GetValueByPos(-1), E);
    EXPECT_EQ(item.GetValueByPos(3), E);
    EXPECT_EQ(item.GetValueSecByPos(0), 10);
    // Each bar reader returns E for a position outside its own series, so the second series gives
    // E from position 1 on.
    EXPECT_EQ(item.GetValueSecByPos(1), E);  // second series shorter than the first
    item.FDataSec = Value();
    EXPECT_EQ(item.GetValueSecByPos(0), E);
}

TEST(ParseItem, AssignKeepsLengthInStepWithData) {
    TParseItem from("a_ret@@");
    from.FIndex = 4;
    from.SetValue(S({1, 2}), false);
    TParseItem to("b");
    to.SetValue(S({1, 2, 3, 4, 5}), false);
    // Assign copies the name (already stripped to "a"), the index and the data. FLength follows
    // the two copied bars rather than the five held before.
    to.Assign(from);
    EXPECT_EQ(to.FName, "a");
    EXPECT_EQ(to.FIndex, 4);
    EXPECT_EQ(to.FLength, 2);
    EXPECT_EQ(to.GetValueByPos(4), E);
}

}  // namespace
}  // namespace cl::indicator
