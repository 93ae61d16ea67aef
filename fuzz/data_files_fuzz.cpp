// The small files of the program folder as they may be found on disk: the
// saved login ("Logined.dat", INI), the favourite instruments
// ("CustomCode.dat"), the trading-time table (JSON), the stop-loss settings
// (JSON), the window layout ("MainConfig.cfg", INI) and the column widths
// ("GridWidths.cfg", INI). The first byte picks the file, the rest is its
// contents. Each loader ends with what it could read, or nothing.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "state/api_context.h"
#include "state/custom_codes.h"
#include "state/saved_login.h"
#include "state/stop_loss_center.h"
#include "state/trade_store.h"
#include "state/trade_time_table.h"
#include "ui/layout_files.h"

namespace {

using namespace cl;

// The stop-loss centre reads its file through the connection context of a
// store whose program folder is the scratch folder; one for the run.
struct StopLossRig {
    state::TTradeStore store{false};
    std::unique_ptr<state::TApiContext> ctx;
    std::unique_ptr<state::TStopLossCenter> centre;
    StopLossRig() {
        store.SetAppPath(fuzz::ScratchFolder());
        ctx = std::make_unique<state::TApiContext>(store);
        state::StopLossOptions options;
        options.investorId = "fuzz";
        centre = std::make_unique<state::TStopLossCenter>(*ctx, options);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) return 0;
    const uint8_t which = data[0] % 6;
    const uint8_t* body = data + 1;
    const size_t n = size - 1;
    const std::string folder = fuzz::ScratchFolder();
    switch (which) {
        case 0: {
            fuzz::WriteScratchFile(state::kSavedLoginFile, body, n);
            int index = -1;
            const state::TSavedLogin login = state::ReadSavedLogin(folder, index);
            fuzz::Touch(login.account.data(), login.account.size());
            fuzz::Touch(login.password.data(), login.password.size());
            break;
        }
        case 1: {
            fuzz::WriteScratchFile("CustomCode.dat", body, n);
            const auto codes = state::LoadCustomCodes(
                folder, 0, [](std::string_view code) { return int(code.size()); });
            for (const auto& c : codes) fuzz::Touch(c.second.data(), c.second.size());
            break;
        }
        case 2: {
            const std::string text(reinterpret_cast<const char*>(body), n);
            for (int entry = 0; entry < 2; ++entry) state::LoadTradeTimesFromText(text, entry);
            break;
        }
        case 3: {
            static StopLossRig rig;
            fuzz::WriteScratchFile("fuzz_StopLossInfo.json", body, n);
            rig.centre->DoLoadStopLossInfo();
            for (const auto& e : rig.centre->Entries()) fuzz::Touch(&e, sizeof e);
            break;
        }
        case 4: {
            fuzz::WriteScratchFile("MainConfig.cfg", body, n);
            ui::ReadMainConfig(folder, ui::TMainLayout{}, 1920, 1080);
            break;
        }
        case 5: {
            fuzz::WriteScratchFile("GridWidths.cfg", body, n);
            const ui::TGridWidths widths = ui::ReadGridWidths(folder);
            for (const auto& [grid, columns] : widths)
                for (const auto& [column, width] : columns) ui::GridWidth(widths, grid, column, 0);
            break;
        }
    }
    return 0;
}
