// The trader's own instrument list, one file per kind of service entry:
// "CustomCode.dat" (domestic) and "CustomCode_W.dat" (foreign), UTF-8 with a
// byte-order mark, one instrument id per line, CR LF line ends.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cl::state {

// The file of the entry's kind: the foreign file for any index but 0.
std::string CustomCodeFile(const std::string& appPath, int serverIndex);

// The listed ids (first 20 characters of each line) that indexOf knows, with
// the index it gives, in file order. Unknown ids are dropped. No file, no ids.
std::vector<std::pair<int, std::string>> LoadCustomCodes(
    const std::string& appPath, int serverIndex,
    const std::function<int(std::string_view code)>& indexOf);

// Writes the ids in order, replacing the file; an empty list deletes the file.
// False when the file cannot be written (the old one then stays).
bool SaveCustomCodes(const std::string& appPath, int serverIndex,
                     const std::vector<std::string>& codes);

}  // namespace cl::state
