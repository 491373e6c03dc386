// fa_huo_pi_liang_controller.h — the batch shipping page "批量发货" of the to-ship tab without its widgets: the printed,
// unshipped orders without an audit exception, picked by print time or row by row, and the picked merge
// groups shipped in one run of the page's own centre.
#pragma once

#include "orders/pipeline/shipping/fa_huo_centre.h"

#include <QString>
#include <QStringList>

class TDbConnection;
class TIniFile;

class TFaHuoPiLiangController {
public:
    // The refresh actions of the main window (raClearSelection, raClearFilters).
    static constexpr unsigned ClearSelection = 1;
    static constexpr unsigned ClearFilters = 2;
    static inline const QString AllTimes = QStringLiteral("全部");

    explicit TFaHuoPiLiangController(TFaHuoPageServices services = {}, TDbConnection *connection = nullptr,
                                     TIniFile *ini = nullptr);
    ~TFaHuoPiLiangController();

    // The page's embedded centre (it keeps the selection as the run's statement released it).
    TFaHuoCentre &Centre() { return *FCentre; }

    // Reloads the list, the print times and the refund box.
    void MyRefresh(unsigned actions);
    const QStringList &PrintTimes() const { return FPrintTimes; }
    // A click on a print time ("全部": every time) shows its orders and releases the user's selection; a
    // double click selects every shown row nobody else holds. Both return the rows shown or changed.
    void PrintTimeClicked(const QString &node);
    int PrintTimeDoubleClicked();

    bool RefundTidNotFaHuoEnabled() const { return FRefundBox; }
    void SetRefundTidNotFaHuoEnabled(bool value);

    // "开始批量发货": every order of each merge group of which the user holds a row.
    void StartBatchFahuo();

    // A JD receiver's phone as the grids show it: the first 3 and the last 4 characters kept.
    static QString MaskJdPhone(const QString &value);

private:
    TFaHuoPageServices FServices;
    TDbConnection *FConnection;
    TIniFile *FIni;
    std::unique_ptr<TIniFile> FOwnIni;
    std::unique_ptr<TFaHuoCentre> FCentre;
    QStringList FPrintTimes;
    bool FRefundBox = true;
};
