// The main window's two layout files in the program folder, read and written
// without Qt: "MainConfig.cfg" (window position and size, trade panel height,
// price kind, the indicator pair of each K-line pane) and "GridWidths.cfg"
// (every column width of the five grids). Both are INI text whose section and
// key names match without regard to case. Writing goes to a temporary file
// renamed into place, so a failed write leaves the old file.
//
// Threads: any; no shared state.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cl::ui {

inline constexpr const char* kMainConfigFile = "MainConfig.cfg";
inline constexpr const char* kGridWidthsFile = "GridWidths.cfg";

// One K-line pane: indicator group and indicator name.
struct TKLinePaneSet {
    std::string Main;
    std::string Sub;
};

struct TMainLayout {
    int Top = 0;
    int Left = 0;
    int Height = 660;
    int Width = 1132;
    int TradePanel = 260;  // height of the trade panel
    int PriceKind = 0;     // of the three-key order panel, 0..3
    // Pane 0 is the main pane; every further entry is one more pane.
    std::vector<TKLinePaneSet> Panes{TKLinePaneSet{}};
};

// The layout in folder/MainConfig.cfg over `defaults` (keys missing from the
// file keep their default). A top below 0 or above screenHeight, and a left
// below 0 or above screenWidth, become 0. Additional panes are read from
// Main1.. until an empty one, at most six; a missing Sub of a listed pane is
// "MACD". nullopt when the file does not exist.
std::optional<TMainLayout> ReadMainConfig(const std::string& folder, const TMainLayout& defaults,
                                          int screenWidth, int screenHeight);
// Writes every value; the additional panes' section is rewritten whole.
bool WriteMainConfig(const std::string& folder, const TMainLayout& layout);

// Column widths: grid name -> column name -> width.
using TGridWidths = std::map<std::string, std::map<std::string, double>>;

// Every width of folder/GridWidths.cfg, names lower-cased (look them up with
// GridWidth). Empty when the file is missing; values that are not numbers
// are left out.
TGridWidths ReadGridWidths(const std::string& folder);
// The width stored for grid/column (any case), or fallback.
double GridWidth(const TGridWidths& widths, const std::string& grid, const std::string& column,
                 double fallback);
bool WriteGridWidths(const std::string& folder, const TGridWidths& widths);

}  // namespace cl::ui
