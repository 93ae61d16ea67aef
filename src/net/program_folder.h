// The folder of the running program file, where the client keeps its small
// files (flow positions, saved login, layouts).
#pragma once

#include <string>

namespace cl::net {

// The folder of the program file with a trailing "/"; "./" when it cannot be
// found.
std::string ProgramFolder();

}  // namespace cl::net
