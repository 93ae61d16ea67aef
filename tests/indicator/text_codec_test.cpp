// Base64, HTML entities and the code page conversion of the definition file.
#include "indicator/text_codec.h"

#include <gtest/gtest.h>

#include "indicator/code_page.h"

namespace cl::indicator {
namespace {

TEST(Base64, RoundTripsEveryPaddingLength) {
    for (std::string s : {"", "a", "ab", "abc", "abcd", "\xff\x00\x10"}) {
        EXPECT_EQ(DecodeBase64(EncodeBase64(s)), s) << EncodeBase64(s);
    }
    EXPECT_EQ(EncodeBase64("ab"), "YWI=");
}

TEST(Base64, DecodingSkipsBlanksAndStopsAtOtherCharacters) {
    EXPECT_EQ(DecodeBase64("  YWJj\r\n ZGVm "), "abcdef");
    EXPECT_EQ(DecodeBase64("YWI=YWJj"), "ab");  // "=" ends it
    EXPECT_EQ(DecodeBase64("YWJj*ZGVm"), "abc");
}

TEST(HtmlEntities, DecodesOnceAndLeavesTheUnknown) {
    const std::pair<const char*, const char*> cases[] = {
        {"C &gt; O", "C > O"},
        {"&lt;&amp;&quot;&apos;", "<&\"'"},
        {"&amp;gt;", "&gt;"},  // one level only
        {"&#60;&#x3E;&#X3e;", "<>>"},
        {"&#20013;", "中"},
        {"&nbsp;", "\xC2\xA0"},
        {"a & b; c := 1;", "a & b; c := 1;"},
        {"&unknown; &#xZZ; &#0; &", "&unknown; &#xZZ; &#0; &"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(DecodeHtmlEntities(in), out) << in;
    EXPECT_EQ(EncodeHtmlEntities("a<b & \"c\">"), "a&lt;b &amp; &quot;c&quot;&gt;");
}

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
