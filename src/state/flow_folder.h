// The folder of an account's report-flow position files, inside the program
// folder. The account is whatever the trader typed, so it is never used as a
// path as it stands: a name that could leave the program folder or name a
// special entry ("..", "/abs", "a/b", control characters) is encoded.
#pragma once

#include <string>
#include <string_view>

namespace cl::state {

// One path component for the account: letters, digits, '_', '-', '.' and '@'
// stand for themselves, except a leading '.'; every other byte (including
// '%') is written as '%' and two upper-case hex digits. Distinct accounts
// give distinct names; empty for an empty account. Pure.
std::string FlowFolderName(std::string_view account);

// appPath joined with FlowFolderName(account), with a trailing separator;
// empty for an empty account. Pure.
std::string FlowFolderPath(const std::string& appPath, std::string_view account);

}  // namespace cl::state
