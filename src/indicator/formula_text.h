// Text passes the translator makes over a formula before it becomes a
// program: blanking comments and finding the names it assigns.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cl::indicator {

// Raised by the translator for a formula it refuses outright (a banned
// variable name). Reaches the caller of SetDataScr / CompileParse.
class EParseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Replaces every character of every comment ("//" to the end of the line,
// "{" to "}", "(*" to "*)") by one tab, keeping line breaks, so the lines and
// columns of the remaining text do not move. String literals ('...', ending
// at the next quote or the end of the line) are left alone. A comment that
// is never closed is kept, so the interpreter reports it where it starts.
// Trailing blanks are removed; leading ones are kept for the same reason.
std::string BlankComments(std::string_view formula);

// The names a formula assigns: each ";"-terminated piece (trimmed, lower
// case) that contains ":=" contributes the text before its first ":=".
// Text after the last ";" is not scanned. Raises EParseError
// "Error var name <statement> which has been banned!" when a name is one of
// icount, startindex, endindex, ma, sum, drawline.
std::vector<std::string> ScanAssignedNames(std::string_view stripped);

// Removes leading and trailing characters up to ' ' (blanks, tabs, breaks).
std::string_view TrimBlanks(std::string_view s);

}  // namespace cl::indicator
