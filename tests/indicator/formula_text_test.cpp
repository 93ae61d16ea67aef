// Comment blanking keeps every line and column; the assigned-name scan.
#include "indicator/formula_text.h"

#include <gtest/gtest.h>

namespace cl::indicator {
namespace {

TEST(BlankComments, EveryCommentCharacterBecomesOneTab) {
    const std::pair<const char*, const char*> cases[] = {
        {"x := 1; // note", "x := 1;"},
        {"a{b}c", "a\t\t\tc"},
        {"a(*b*)c", "a\t\t\t\t\tc"},
        {"{1\n2}x", "\t\t\n\t\tx"},
        {"{均线}x", "\t\t\t\tx"},  // one tab per character, not per byte
        {"'{not}' // x", "'{not}'"},
        {"'it''s' {c}x", "'it''s' \t\t\tx"},
        {"'open\nx {c}y", "'open\nx \t\t\ty"},  // a string ends at the line's end
        {"(* a } *)x", "\t\t\t\t\t\t\t\t\tx"},
        {"  lead\n", "  lead"},
        {"x { never closed", "x { never closed"},
        {"x (* never closed", "x (* never closed"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(BlankComments(in), out) << in;
}

TEST(ScanAssignedNames, NamesBeforeTheFirstAssignOfEachStatement) {
    EXPECT_EQ(ScanAssignedNames("A := 1;\n  Dif2 := x := y;  DrawLine(A); tail := 3"),
              (std::vector<std::string>{"a", "dif2"}));
    EXPECT_EQ(ScanAssignedNames("if c > o then x := 1;"),
              (std::vector<std::string>{"if c > o then x"}));
    EXPECT_TRUE(ScanAssignedNames("").empty());
    EXPECT_THROW(ScanAssignedNames("x := 1;  MA := 2 ;"), EParseError);
    EXPECT_NO_THROW(ScanAssignedNames("ma := 2"));  // after the last ";": not scanned
}

}  // namespace
}  // namespace cl::indicator
