// The memory list: case-insensitive keys, replace versus reuse, lookups.
#include "indicator/memory_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "indicator/script/lexer.h"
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
    // its kind), the new ones start as fresh items do: under other keys, under
    // the same keys again, in another order, and after a run that skipped a
    // key.
    const std::vector<std::vector<const char*>> runs = {
        {"011_ret@@", "K_head@@vol_ret@@", "close"},
        {"dif_ret@@", "x_head@@macd_ret@@", "high", "low"},
        {"dif_ret@@", "x_head@@macd_ret@@", "high", "low"},
        {"low", "close", "DIF_ret@@", "011_ret@@"},
        {"high", "close"},
        {"011_ret@@", "K_head@@vol_ret@@", "close", "high"},
    };
    TMemoryList list;
    for (std::size_t run = 0; run < runs.size(); ++run) {
        for (const char* name : runs[run]) {
            SCOPED_TRACE(testing::Message() << "run " << run << " " << name);
            list.AddData(name, S({5}), false, false);
            TParseItem* item = list.GetItem(name);
            ASSERT_NE(item, nullptr);
            const TParseItem fresh(script::AsciiLower(name));  // as keyed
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

            // What the run does to it afterwards.
            item->FName = "renamed";
            item->FData = S({1, 2});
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
        EXPECT_EQ(list.Count(), static_cast<int>(runs[run].size()));
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
        for (const char* name : runs[run]) EXPECT_EQ(list.GetItem(name), nullptr) << name;
    }
}

TEST(MemoryList, ItemsOfTheLastRunAreGoneUntilAddedAgain) {
    // A run that adds some of the keys the run before added: the list holds
    // those alone, indexed among themselves in key order.
    TMemoryList list;
    for (const char* name : {"a", "b", "c", "d"}) list.AddData(name, S({1}), false, false);
    list.Clear();
    EXPECT_EQ(list.AddData("d", S({4}), false, false), 0);
    EXPECT_EQ(list.AddData("b", S({2}), false, false), 0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetItemIndex("d"), 1);
    EXPECT_EQ(list.GetItemIndex("a"), -1);
    EXPECT_EQ(list.GetItem("c"), nullptr);
    EXPECT_EQ(list.GetItem(0), list.GetItem("b"));
    EXPECT_EQ(list.GetItem(1), list.GetItem("d"));
    EXPECT_EQ(list.GetItem(2), nullptr);
    EXPECT_EQ(list.AddData("c", S({7}), false, true), -1);  // append to a missing item
    EXPECT_EQ(list.GetItem("c"), nullptr);

    EXPECT_FALSE(list.DelItem("a"));
    EXPECT_FALSE(list.ChangeName("c", "e"));
    EXPECT_TRUE(list.ChangeName("d", "a"));
    EXPECT_EQ(list.GetItemIndex("a"), 0);
    EXPECT_TRUE(SameBars(list.GetItem("a")->FData, {4}));
    EXPECT_EQ(list.AddData("c", S({3}), true, false), 2);
    EXPECT_TRUE(list.DelItem(0));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetItemIndex("b"), 0);
    EXPECT_EQ(list.GetItemIndex("c"), 1);
    EXPECT_TRUE(SameBars(list.GetItem(1)->FData, {3}));

    // Replacing an item makes a new one, also when it was kept by a Clear.
    list.Clear();
    list.AddData("b", S({8}), false, false);
    list.GetItem("b")->FColor = 9;
    EXPECT_EQ(list.AddData("b", S({9}), true, false), 0);
    EXPECT_EQ(list.GetItem("b")->FColor, 0u);
    EXPECT_TRUE(SameBars(list.GetItem("b")->FData, {9}));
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
