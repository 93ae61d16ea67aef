// The program folder's small files are replaced by a complete copy or not at
// all, with the writer the trader facade's flow files use (net/file_replace.h).
#pragma once

#include "net/file_replace.h"

namespace cl::state {

using net::ReplaceFileContents;

}  // namespace cl::state
