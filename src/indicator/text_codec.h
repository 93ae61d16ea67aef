// Base64 and HTML character entities, as the definition file uses them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cl::indicator {

// Appends the UTF-8 form of code point cp.
void AppendUtf8(std::string& out, std::uint32_t cp);

// Standard-alphabet Base64 with "=" padding.
std::string EncodeBase64(std::string_view bytes);

// Decodes standard-alphabet Base64. Blanks and line breaks are skipped (a
// wrapped or indented text decodes whole); decoding stops at the first other
// character outside the alphabet, so a trailing "=" ends it.
std::string DecodeBase64(std::string_view text);

// Decodes HTML character entities: the named ones of XML and HTML that occur
// in formulas (&lt; &gt; &amp; &quot; &apos; &nbsp;) and numeric ones (&#60;
// &#x3C;). Anything else, including an unknown name, is left as written.
std::string DecodeHtmlEntities(std::string_view text);

// The reverse for the characters a formula may contain: & < > ".
std::string EncodeHtmlEntities(std::string_view text);

}  // namespace cl::indicator
