// Replacing a small file of the program folder (report-flow positions, saved
// login, favourites, stop-loss settings, layout) so that a failed write never
// costs what was saved before.
//
// The contents go to a temporary file of this writer's own next to the old
// one; every write, the flush to disk and the close are checked, and only a
// complete copy is renamed over the old file. A full disk, a read-only folder
// or a file-size limit leaves the old file exactly as it was (and no
// temporary file behind).
//
// Threads: any; writers of the same file (threads or processes) each use
// their own temporary name, the last rename wins.
#pragma once

#include <string>
#include <string_view>

namespace cl::net {

// True when path holds exactly contents. On false, error (when given) says
// why in the system's words, and the file at path is unchanged.
bool ReplaceFileContents(const std::string& path, std::string_view contents,
                         std::string* error = nullptr);

}  // namespace cl::net
