// wlb_add_show_controller.h — what the sender-address list ("电子面单地址库列表") does, without a screen: the
// data module's address grid opened over every row by shop, courier and priority; rows switched off
// (priority -1) shown grey; the pop-up's "禁用"/"启用" and "删除" for the current row; in-place edits
// posted to the table (only its own columns, every value bound).
#pragma once

#include <QString>
#include <QVariant>

class TfrmClientDm;
class TGridModel;

class TWlbAddShowController {
public:
    explicit TWlbAddShowController(TfrmClientDm &dm);

    // Opens the grid (the window's showing).
    void Show();
    TGridModel *Model() const { return FModel; }

    static bool IsSwitchedOff(const QVariant &priority);

    struct TMenuState {
        bool toggleVisible = false;
        QString toggleCaption;  // "启用" for a row switched off, else "禁用"
        bool deleteEnabled = false;
    };
    // The pop-up as it opens on the current row.
    TMenuState MenuState() const;
    // Switches the current row (-1 becomes 1, anything else -1) and shows it again.
    void ToggleCurrent();
    void DeleteCurrent();
    // Writes an edited cell; an error text when the column is not the table's or the write failed.
    QString Post(int row, const QString &field, const QVariant &value);

private:
    qint64 CurrentId() const;

    TfrmClientDm &FDm;
    TGridModel *FModel = nullptr;
};
