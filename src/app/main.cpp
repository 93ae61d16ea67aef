// chengling: the trading client. No command-line arguments and no
// environment variables: everything it keeps lives in the program's folder.
#include <QApplication>
#include <QThreadPool>

#include <algorithm>
#include <memory>

#include "state/api_context.h"
#include "state/trade_store.h"
#include "ui/app_shell.h"
#include "ui/client_env.h"
#include "ui/dialogs.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("澄岭模拟"));
    QApplication::setApplicationDisplayName(QStringLiteral("澄岭模拟"));
    // The shell decides when the program ends (closing the main form), not
    // the last window: the login window closes while the main window opens.
    QApplication::setQuitOnLastWindowClosed(false);
    // The login runs for seconds on the pool; history loads and re-queries
    // must not wait behind it.
    QThreadPool::globalInstance()->setMaxThreadCount(
        std::max(4, QThreadPool::globalInstance()->maxThreadCount()));

    cl::state::TTradeStore& store = cl::state::TradeStore();
    auto api = std::make_unique<cl::state::TApiContext>(store);
    cl::ui::TQtDialogs dialogs;
    cl::ui::TClientEnv env{store, *api, dialogs, {}, {}};

    int rc = 0;
    {
        cl::ui::TAppShell shell(env);
        QObject::connect(&shell, &cl::ui::TAppShell::Finished, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        shell.ShowLogin();
        rc = QApplication::exec();
        // Every wait for an answer ends now; the windows go, stopping their
        // threads and logging out.
        store.SetAppClosing(true);
        shell.CloseAll();
    }
    QThreadPool::globalInstance()->waitForDone();
    store.SetUIDelivery(nullptr);
    api->TradeLogout();
    api->QuoteLogout();
    api->QuoteQueryLogout();
    api.reset();
    return rc;
}
