// Conversion between UTF-8 and the definition file's code page.
#include "indicator/code_page.h"

#include <gtest/gtest.h>

namespace cl::indicator {
namespace {

TEST(CodePage, ConvertsChineseBothWaysAndRefusesBadBytes) {
    const std::string utf8 = "主图指标 MACD";
    const std::string gb = Utf8ToGb2312(utf8);
    EXPECT_EQ(gb, "\xD6\xF7\xCD\xBC\xD6\xB8\xB1\xEA MACD");
    EXPECT_EQ(Gb2312ToUtf8(gb), utf8);
    EXPECT_THROW(Gb2312ToUtf8("\xff\xff"), ECodePageError);
    EXPECT_THROW(ConvertText("x", "no-such-encoding", "UTF-8"), ECodePageError);
    EXPECT_EQ(Gb2312ToUtf8(std::string(100000, 'a')).size(), 100000u);
}

}  // namespace
}  // namespace cl::indicator
