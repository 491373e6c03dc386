// fa_huo_jiao_yan_controller.h — the verify-then-ship page "校验发货" without its widgets: a parcel looked up by serial
// number, waybill number or print number, each scanned goods barcode counted against its line
// (top_order.top_check_num, stored at once so another client can resume), and the verified merge group
// shipped through the shared centre. Keys reach the database only as bound values or checked integers.
#pragma once

#include "orders/pipeline/shipping/fa_huo_centre.h"

#include <QString>
#include <QStringList>

#include <vector>

class TDbConnection;
class TIniFile;

class TFaHuoJiaoYanController {
public:
    static inline const QString ByXuhao = QStringLiteral("订单序号");
    static inline const QString ByOutSid = QStringLiteral("快递单号");
    static inline const QString ByDayNo = QStringLiteral("打印编号");
    static inline const QString AllVerified = QStringLiteral("全部校验完成");

    struct TLine {
        QString Tid, Oid, BarCode;
        qint64 Xuhao = 0;
        int Num = 0;
        int CheckNum = 0;
    };

    TFaHuoJiaoYanController(TFaHuoPageServices services, TFaHuoCentre &centre, TDbConnection *connection = nullptr,
                            TIniFile *ini = nullptr);
    ~TFaHuoJiaoYanController();

    // The look-up type and the auto-ship box from the ini, the edits emptied, no lines shown.
    void MyRefresh();
    QString Type() const { return FType; }
    void SetType(const QString &type);
    bool AutoShip() const { return FAutoShip; }
    void SetAutoShip(bool value);

    // Enter in the three edits. The edits' texts after each step are below.
    void KeyEnter(const QString &key);
    void BarCodeEnter(const QString &key, const QString &barCode);
    void OutSidEnter(const QString &key, const QString &outSid);

    // The line grid's popup. "校验通过": line ROW counts as wholly scanned (its bought quantity), the lines
    // are read again and it stays the current one. "删除" (the right "top_trade_edt"): the line goes.
    void PassLine(int row);
    void DeleteLine(int row);
    static inline const QString PassedMessage = QStringLiteral("操作成功,校验数量自动修改为与购买数量一致");

    const std::vector<TLine> &Lines() const { return FLines; }
    int CurrentLine() const { return FCurrent; }
    QString KeyText, BarCodeText, OutSidText;
    // Where the focus goes: "key", "barcode" or "outsid".
    QString Focus;

private:
    // The statement part that picks the lines of the key; false (with the message) for a key of no number.
    bool LinesWhere(const QString &key, QString &where, QVariant &value);
    void LoadLines(const QString &where, const QVariant &value);
    // The grid's current row follows FCurrent after the lines were read again.
    void ShowCurrent() const;

    TFaHuoPageServices FServices;
    TFaHuoCentre &FCentre;
    TDbConnection *FConnection;
    TIniFile *FIni;
    std::unique_ptr<TIniFile> FOwnIni;
    QString FType = ByXuhao;
    bool FAutoShip = false;
    std::vector<TLine> FLines;
    QString FWhere;
    QVariant FValue;
    int FCurrent = -1;
};
