// The report-flow folder the typed account names: whatever the trader types,
// it is one new folder inside the program folder.
#include "state/flow_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace cl::state {
namespace {

namespace fs = std::filesystem;

TEST(FlowFolder, HostileAccountsStayOneFolderInsideTheProgramFolder) {
    const struct Case {
        std::string account;
        const char* name;  // expected folder name
    } cases[] = {
        {"30001", "30001"},
        {"trader_a-1@lx.cn", "trader_a-1@lx.cn"},
        {"v1.2", "v1.2"},
        {"..", "%2E."},
        {".", "%2E"},
        {"../x", "%2E.%2Fx"},
        {"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd"},
        {"/abs", "%2Fabs"},
        {"a/b", "a%2Fb"},
        {"a\\b", "a%5Cb"},
        {"C:x", "C%3Ax"},
        {".hidden", "%2Ehidden"},
        {"tab\there", "tab%09here"},
        {"line\nbreak\r", "line%0Abreak%0D"},
        {std::string("nul\0x", 5), "nul%00x"},
        {"50%", "50%25"},
        {"%2F", "%252F"},
        {" space ", "%20space%20"},
        {"账户", "%E8%B4%A6%E6%88%B7"},
    };
    const fs::path app = fs::path("/opt/chengling");
    std::set<std::string> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        const std::string name = FlowFolderName(c.account);
        EXPECT_EQ(c.name, name);
        names.insert(name);
        const fs::path folder = FlowFolderPath(app.string() + "/", c.account);
        // One component below the program folder, whatever the text was.
        EXPECT_EQ(app, folder.parent_path().parent_path()) << folder;
        EXPECT_EQ(name, folder.parent_path().filename().string());
    }
    EXPECT_EQ(std::size(cases), names.size());  // no two accounts share a folder
    EXPECT_EQ("", FlowFolderName(""));
    EXPECT_EQ("", FlowFolderPath("/opt/chengling/", ""));
}

}  // namespace
}  // namespace cl::state
