/*
 * Reads and writes two INI layout files in a given folder: the main window layout and the grid
 * column widths. Each reader loads the file with SimpleIni and checks every value, falling back or
 * skipping on bad input. Each writer first loads the existing file so that keys it does not set
 * survive. It then builds the whole text in memory and replaces the file contents in one step.
 */
#include "ui/layout_files.h"

#include <SimpleIni.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "state/file_replace.h"

namespace cl::ui {

namespace {

// The cast to unsigned char avoids passing a negative char to tolower, which is undefined.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string Join(const std::string& folder, const char* name) {
    return (std::filesystem::path(folder) / name).string();
}

// A missing path or a non-regular file returns false without parsing anything; otherwise the file
// is read as UTF-8.
bool Load(CSimpleIniA& ini, const std::string& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    ini.SetUnicode(true);
    return ini.LoadFile(file.c_str()) >= 0;
}

// SimpleIni's own file writer does not check its writes: on a full disk it
// would report success over a short file, which would replace the layout.
bool SaveReplacing(CSimpleIniA& ini, const std::string& file) {
    // Serialising into a string first means nothing touches the file until the full text exists.
    std::string text;
    if (ini.Save(text, false) < 0) return false;
    return state::ReplaceFileContents(file, text);
}

// Values are parsed as doubles and truncated, so "412.7" gives 412. Text that is not a number, a
// value out of range, infinity, NaN, or a magnitude above 1e9 gives the fallback. The 1e9 bound
// keeps int(d) within int's range.
int ReadInt(const CSimpleIniA& ini, const char* section, const char* key, int fallback) {
    const char* v = ini.GetValue(section, key, nullptr);
    if (!v) return fallback;
    errno = 0;
    char* end = nullptr;
    const double d = std::strtod(v, &end);
    // The panel height may be stored with a fraction; it is truncated.
    if (end == v || errno != 0 || !std::isfinite(d) || std::fabs(d) > 1e9) return fallback;
    return int(d);
}

}  // namespace

std::optional<TMainLayout> ReadMainConfig(const std::string& folder, const TMainLayout& defaults,
                                          int screenWidth, int screenHeight) {
    CSimpleIniA ini;
    // A missing file gives nullopt instead of the defaults, so the caller can tell that no file
    // was there.
    if (!Load(ini, Join(folder, kMainConfigFile))) return std::nullopt;
    TMainLayout l = defaults;
    l.Width = ReadInt(ini, "Main", "Width", defaults.Width);
    l.Height = ReadInt(ini, "Main", "Height", defaults.Height);
    l.Top = ReadInt(ini, "Main", "Top", defaults.Top);
    // Positions outside the screen reset to 0. For example, Left 2500 on a 1920-pixel-wide screen
    // becomes 0.
    if (l.Top < 0 || l.Top > screenHeight) l.Top = 0;
    l.Left = ReadInt(ini, "Main", "Left", defaults.Left);
    if (l.Left < 0 || l.Left > screenWidth) l.Left = 0;
    l.TradePanel = ReadInt(ini, "Main", "pnlTrade", defaults.TradePanel);
    // Unlike the other keys, the price kind falls back to 0, not to defaults, and is limited to 0
    // through 3.
    l.PriceKind = ReadInt(ini, "Main", "NBox_OrderPrice", 0);
    if (l.PriceKind < 0 || l.PriceKind > 3) l.PriceKind = 0;

    l.Panes.clear();
    l.Panes.push_back({ini.GetValue("KLine", "Main", ""), ini.GetValue("KLine", "Sub", "")});
    // The extra panes are Main1 through Main6, stopping at the first empty MainN. With Main1 and
    // Main2 set and Main3 empty, there are three panes, and Main4 is never read. A missing SubN
    // defaults to "MACD".
    for (int i = 1; i <= 6; ++i) {
        const std::string main = ini.GetValue("KLineSub", ("Main" + std::to_string(i)).c_str(), "");
        if (main.empty()) break;
        l.Panes.push_back(
            {main, ini.GetValue("KLineSub", ("Sub" + std::to_string(i)).c_str(), "MACD")});
    }
    return l;
}

bool WriteMainConfig(const std::string& folder, const TMainLayout& layout) {
    const std::string file = Join(folder, kMainConfigFile);
    CSimpleIniA ini;
    // Keys that this function does not write are kept from the loaded file.
    Load(ini, file);  // keep what other versions wrote
    ini.SetUnicode(true);
    auto setInt = [&](const char* key, int v) {
        ini.SetValue("Main", key, std::to_string(v).c_str());
    };
    setInt("Top", layout.Top);
    setInt("Left", layout.Left);
    setInt("Height", layout.Height);
    setInt("Width", layout.Width);
    setInt("pnlTrade", layout.TradePanel);
    setInt("NBox_OrderPrice", layout.PriceKind);
    // With no panes, the first pane is written as empty strings.
    const TKLinePaneSet first = layout.Panes.empty() ? TKLinePaneSet{} : layout.Panes.front();
    ini.SetValue("Kline", "Main", first.Main.c_str());
    ini.SetValue("Kline", "Sub", first.Sub.c_str());
    // The whole extra-pane section is removed first, so going from four panes to two leaves no old
    // Main3 behind.
    ini.Delete("KlineSub", nullptr);
    for (size_t i = 1; i < layout.Panes.size(); ++i) {
        const std::string n = std::to_string(i);
        ini.SetValue("KlineSub", ("Main" + n).c_str(), layout.Panes[i].Main.c_str());
        ini.SetValue("KlineSub", ("Sub" + n).c_str(), layout.Panes[i].Sub.c_str());
    }
    return SaveReplacing(ini, file);
}

TGridWidths ReadGridWidths(const std::string& folder) {
    TGridWidths out;
    CSimpleIniA ini;
    // A missing file gives an empty map, and then every GridWidth call returns its fallback.
    if (!Load(ini, Join(folder, kGridWidthsFile))) return out;
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const auto& s : sections) {
        CSimpleIniA::TNamesDepend keys;
        ini.GetAllKeys(s.pItem, keys);
        for (const auto& k : keys) {
            const char* v = ini.GetValue(s.pItem, k.pItem, "");
            char* end = nullptr;
            const double d = std::strtod(v, &end);
            // Non-numbers and widths outside 0 to 10000 are skipped. Grid and column names are
            // lowercased so lookups ignore case.
            if (end == v || !std::isfinite(d) || d < 0 || d > 10000) continue;
            out[Lower(s.pItem)][Lower(k.pItem)] = d;
        }
    }
    return out;
}

double GridWidth(const TGridWidths& widths, const std::string& grid, const std::string& column,
                 double fallback) {
    // Both names are lowercased here, matching how ReadGridWidths stores them.
    const auto g = widths.find(Lower(grid));
    if (g == widths.end()) return fallback;
    const auto c = g->second.find(Lower(column));
    return c == g->second.end() ? fallback : c->second;
}

bool WriteGridWidths(const std::string& folder, const TGridWidths& widths) {
    const std::string file = Join(folder, kGridWidthsFile);
    CSimpleIniA ini;
    Load(ini, file);
    ini.SetUnicode(true);
    for (const auto& [grid, columns] : widths) {
        for (const auto& [column, width] : columns) {
            char text[32];
            // With %g, 80 is written as "80" and 72.5 as "72.5"; widths not in the map keep their
            // loaded values.
            std::snprintf(text, sizeof text, "%g", width);
            ini.SetValue(grid.c_str(), column.c_str(), text);
        }
    }
    return SaveReplacing(ini, file);
}

}  // namespace cl::ui
