// auto_chu_ku_form.h — "出库中" (TfrmAutoChuKu): the small borderless window shown while the lines of the
// chosen orders (none chosen: the orders the user holds selected) are booked out of stock one by one. The
// booking starts once the window is up, its progress goes to the main window's status line, and the window
// closes itself at the end; an error of a posting ends the run there and reaches the caller of Book.
#pragma once

#include "data/stock/auto_chu_ku_controller.h"

#include <QDialog>

#include <exception>
#include <functional>

class QLabel;

class TfrmAutoChuKu : public QDialog {
    Q_OBJECT
public:
    static inline const QString Caption = QStringLiteral("出库中");
    static constexpr int Side = 124;

    explicit TfrmAutoChuKu(QWidget *parent = nullptr);

    // The orders of the next run; empty: the user's selection.
    void SetTidList(const QStringList &tids) { FController.SetTidList(tids); }
    // Where the progress goes (the main window's status line).
    void SetStatusSink(TAutoChuKuController::TStatusSink sink) { FController.SetStatusSink(std::move(sink)); }
    // Shows the window modally while the lines are booked; returns how many were read. A posting's error
    // is thrown from here once the window has closed.
    int Book();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void RunBooking();

    TAutoChuKuController FController;
    QLabel *FLabel = nullptr;
    bool FPending = false;
    int FBooked = 0;
    std::exception_ptr FError;
};
