// fa_huo_sao_miao_controller.h — the scan shipping page "扫描发货" without its widgets: one merge group at a time, by
// its waybill number (mode 1), by its serial number and then the scanned waybill number (mode 2) or by
// the serial number alone (mode 3); each shipment runs the shared centre with the scan as its source, and a
// sound tells the result. Scanned and typed texts reach the database only as bound values.
#pragma once

#include "orders/pipeline/shipping/fa_huo_centre.h"

#include <QString>

class TDbConnection;

class TFaHuoSaoMiaoController {
public:
    enum class TMode { ScanOutSid, XuhaoThenOutSid, XuhaoDirect };
    static inline const QString ExceptionMessage =
        QStringLiteral("亲，此订单在待审核里，无法发货。如需发货，请先审核通过即可发货。");

    // centre: the shared centre the verify page uses too (the page's own when null).
    explicit TFaHuoSaoMiaoController(TFaHuoPageServices services = {}, TFaHuoCentre *centre = nullptr,
                                     TDbConnection *connection = nullptr);
    ~TFaHuoSaoMiaoController();
    TFaHuoCentre &Centre() { return *FCentre; }

    void MyRefresh();
    void SetMode(TMode mode) { FMode = mode; FOutSidEnabled = false; }
    TMode Mode() const { return FMode; }
    // Mode 2's waybill edit takes input once a serial number was found.
    bool OutSidEditEnabled() const { return FOutSidEnabled; }

    // Mode 1: Enter in the waybill edit.
    void ScanOutSidEnter(const QString &text);
    // Mode 2: Enter in the serial edit (true: found, the waybill edit enabled); then Enter in the waybill edit.
    bool XuhaoEnter(const QString &text);
    void XuhaoKeyTyped() { FOutSidEnabled = false; }
    void XuhaoOutSidEnter(const QString &xuhao, const QString &outSid);
    // Mode 3: every change shows the group; Enter ships it.
    void XuhaoDirectChanged(const QString &text);
    void XuhaoDirectEnter(const QString &text);

    // Shows the group's orders and lines; the rows found.
    int ShowGroup(const QString &column, const QVariant &value);

private:
    bool CheckRight();
    bool IsException(qint64 xuhao);
    void Ship(const QString &column, const QVariant &value);
    void CloseGrids();

    TFaHuoPageServices FServices;
    TDbConnection *FConnection;
    std::unique_ptr<TFaHuoCentre> FOwnCentre;
    TFaHuoCentre *FCentre;
    TMode FMode = TMode::ScanOutSid;
    bool FOutSidEnabled = false;
};
