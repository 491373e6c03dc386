// auto_chu_ku_controller.h — the automatic stock-out that follows printing or shipping: every order line
// of the given orders (or of the orders the signed-in user holds selected) is booked out of stock through
// the automatic posting, its stock-out state is written on the line and the progress goes to the main
// window's status area. The small busy window over it only shows and closes; this holds the behaviour.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TDbConnection;
class TLocalSettings;

class TAutoChuKuController {
public:
    // The main window's status area: a hint (empty clears it) with a progress percent.
    using TStatusSink = std::function<void(const QString &hint, int progress)>;

    // connection nullptr: the data module's main connection; settings nullptr: the process's settings.
    explicit TAutoChuKuController(TDbConnection *connection = nullptr, TLocalSettings *settings = nullptr);

    // The orders of the next run; none: the orders the signed-in user holds selected.
    void SetTidList(const QStringList &tids) { FTidList = tids; }
    const QStringList &TidList() const { return FTidList; }
    void SetStatusSink(TStatusSink sink) { FStatus = std::move(sink); }
    // Runs between lines so that the busy animation and the status area keep moving.
    void SetPump(std::function<void()> pump) { FPump = std::move(pump); }
    QString Caption() const { return FCaption; }

    // Books the lines and returns how many were read. An error of a posting ends the run at that line
    // and rises; the lines before stay booked and marked. The order list is empty again afterwards.
    int Run();

    // The seller flags of "Store.ManuOutFlags" whose orders are not booked; a value that is not a list of
    // whole numbers is ignored as a whole.
    static QStringList ManuOutFlags(const QString &setting);

private:
    TDbConnection *FConnection;
    TLocalSettings *FSettings;
    QStringList FTidList;
    TStatusSink FStatus;
    std::function<void()> FPump;
    QString FCaption;
};
