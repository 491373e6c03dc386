// How the rest of the program opens the waybill printing windows: the main window's command raises the
// address list's signal and the list opens modally on the user-interface thread.
#include "data/db_test.h"

#include "print_windows/dispatcher/printing_commands.h"
#include "print_windows/waybill/wlb_add_show_form.h"
#include "runtime/workers.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QTimer>

namespace {

class PrintingCommandsTest : public ShippedDbTest {};

TEST_P(PrintingCommandsTest, TheAddressListsSignalOpensTheListModally)
{
    const QList<TPrintingCommand> commands = PrintingCommands();
    ASSERT_FALSE(commands.isEmpty());
    EXPECT_EQ(commands[0].caption, QStringLiteral("电子面单地址库列表"));
    EXPECT_EQ(commands[0].signal, AddressListSignal);

    RegisterPrintingWindows();
    QString shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *window = qobject_cast<TfrmWlbAddShow *>(QApplication::activeModalWidget())) {
            shown = window->windowTitle();
            window->accept();
        }
    });
    closer.start(20);
    Workers().Signal(commands[0].signal);
    EXPECT_TRUE(WaitUntil([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, QStringLiteral("电子面单地址库列表"));
}

VELMORA_DB_TEST_SUITE(PrintingCommandsTest);

} // namespace
