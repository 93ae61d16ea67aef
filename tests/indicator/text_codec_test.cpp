// Base64 and HTML entities as the definition file uses them.
#include "indicator/text_codec.h"

#include <gtest/gtest.h>

namespace cl::indicator {
namespace {

TEST(Base64, RoundTripsEveryPaddingLength) {
    // The lengths cover every remainder modulo 3, so encoded results end in zero, one or two "=".
    for (std::string s : {"", "a", "ab", "abc", "abcd", "\xff\x00\x10"}) {
        EXPECT_EQ(DecodeBase64(EncodeBase64(s)), s) << EncodeBase64(s);
    }
    // "ab" is 16 bits, which gives three characters and one "=".
    EXPECT_EQ(EncodeBase64("ab"), "YWI=");
}

TEST(Base64, DecodingSkipsBlanksAndStopsAtOtherCharacters) {
    // Spaces, carriage returns and line feeds inside the text are skipped.
    EXPECT_EQ(DecodeBase64("  YWJj\r\n ZGVm "), "abcdef");
    // Everything after "=" is ignored, even valid characters.
    EXPECT_EQ(DecodeBase64("YWI=YWJj"), "ab");  // "=" ends it
    // Any other character ends decoding; the bytes before it are kept.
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
    // Encoding escapes <, >, & and the double quote.
    EXPECT_EQ(EncodeHtmlEntities("a<b & \"c\">"), "a&lt;b &amp; &quot;c&quot;&gt;");
}

}  // namespace
}  // namespace cl::indicator
