// The memory list: case-insensitive keys, replace versus reuse, lookups.
#include "indicator/memory_list.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace cl::indicator {
namespace {

using testing_support::S;
using testing_support::SameBars;

TEST(MemoryList, ReplaceDropsTheOldItemReuseKeepsIt) {
    TMemoryList list;
    list.AddData("Close", S({1}), true, false);
    TParseItem* first = list.GetItem("CLOSE");
    ASSERT_NE(first, nullptr);
    first->FColor = 42;

    list.AddData("close", S({2}), false, false);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetItem("close"), first);
    EXPECT_EQ(first->FColor, 42u);
    EXPECT_TRUE(SameBars(first->FData, {2}));

    list.AddData("close", S({3}), true, false);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetItem("close")->FColor, 0u);  // a new item
    EXPECT_TRUE(SameBars(list.GetItem("close")->FData, {3}));
}

TEST(MemoryList, ItemsAddedAfterAClearCarryNothingOfTheItemsBefore) {
    // A run clears the list and publishes again; whatever the items of the
    // last run were (a stick with its second series and width, an icon with
    // its kind), the new ones start as fresh items do.
    TMemoryList list;
    for (const char* name : {"011_ret@@", "K_head@@vol_ret@@", "close"}) {
        list.AddData(name, S({1, 2}), false, false);
        TParseItem* item = list.GetItem(name);
        item->FDataSec = S({3, 4});
        item->FIndex = 7;
        item->FColor = 0xFFFF0000;
        item->FPensize = 3;
        item->FStyle = 15;
        item->FSubStyle = 2;
        item->SetParam(10, 0);
        item->SetParam(1, 1);
        item->SetParam(9, 9);
    }
    list.Clear();
    EXPECT_EQ(list.Count(), 0);

    for (const char* name : {"dif_ret@@", "x_head@@macd_ret@@", "high", "low"}) {
        SCOPED_TRACE(name);
        list.AddData(name, S({5}), false, false);
        const TParseItem* item = list.GetItem(name);
        const TParseItem fresh(name);
        EXPECT_EQ(item->FName, fresh.FName);
        EXPECT_EQ(item->FIndex, 0);
        EXPECT_EQ(item->FLength, 1);
        EXPECT_EQ(item->FSize, 8);
        EXPECT_TRUE(SameBars(item->FData, {5}));
        EXPECT_TRUE(item->FDataSec.IsNull());
        EXPECT_EQ(item->FColor, 0u);
        EXPECT_EQ(item->FPensize, 0);
        EXPECT_EQ(item->FStyle, 0);
        EXPECT_EQ(item->FSubStyle, 0u);
        for (int p = 0; p < 10; ++p) EXPECT_EQ(item->GetParam(p), 0) << p;
    }
}

TEST(MemoryList, OutputKeysAndNames) {
    TMemoryList list;
    list.AddData("MA5_ret@@", S({1}), false, false);
    EXPECT_EQ(list.GetItemIndex("ma5_ret@@"), 0);
    EXPECT_EQ(list.GetItem("ma5_ret@@")->FName, "ma5");
}

TEST(MemoryList, KeepsKeysSortedAndAnswersMissesQuietly) {
    TMemoryList list;
    EXPECT_EQ(list.AddData("open", S({1}), true, false), 0);
    EXPECT_EQ(list.AddData("close", S({1}), true, false), 0);
    EXPECT_EQ(list.AddData("high", S({1}), true, false), 1);
    EXPECT_EQ(list.GetItemIndex("open"), 2);
    EXPECT_EQ(list.GetItem(3), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);
    EXPECT_EQ(list.GetItem("low"), nullptr);
    EXPECT_EQ(list.GetItemIndex("low"), -1);
    EXPECT_EQ(list.AddData("low", S({1}), false, true), -1);  // append to a missing item
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.AddData("close", S({5}), false, true), -1);
    EXPECT_TRUE(SameBars(list.GetItem("close")->FData, {5}));
}

TEST(MemoryList, DeleteAndRename) {
    TMemoryList list;
    list.AddData("a", S({1}), true, false);
    list.AddData("b", S({2}), true, false);
    EXPECT_FALSE(list.ChangeName("A", "a"));
    EXPECT_FALSE(list.ChangeName("zz", "y"));
    EXPECT_FALSE(list.ChangeName("a", "B"));  // would make two items of one key
    EXPECT_TRUE(list.ChangeName("a", "Z_ret@@"));
    EXPECT_EQ(list.GetItemIndex("z_ret@@"), 1);
    EXPECT_EQ(list.GetItem("z_ret@@")->FName, "z");
    EXPECT_TRUE(list.DelItem("B"));
    EXPECT_FALSE(list.DelItem("b"));
    EXPECT_FALSE(list.DelItem(5));
    EXPECT_TRUE(list.DelItem(0));
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace cl::indicator
