// waybill_marks.h — the one marker of electronic waybills, over TPrintApi's marks: the numbers a batch was
// given written to its groups in one statement with the day numbers of the groups that have none, drawn
// from the one source every PC shares (TTradeApi::DrawDayNoByXuhaoList; the day date is written only with
// a fresh number, so a reprint keeps its day); the groups the print program confirmed marked printed; and
// the automatic stock-out of the printed orders when "JinXiaoCun"/"ChuKuByAfter" is "PrintKuaiDiDan".
// The print windows and the fast-print engine mark through it; each keeps the steps of its own run.
#pragma once

#include "print_engine/data/print_api.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class TDbConnection;

class TWaybillMarks {
public:
    // What every group of a batch shares.
    struct TBatch {
        QString CompanyCode, CompanyName, TemplateCode, TemplateName;
        TPrintTypeEnum PrintType = TPrintTypeEnum::CaiNiaoNewHot;
        QString PrintNode, PrintShop, PrintServices;
        // The issuing marketplace, when it is not the print kind's own (a 1688 shop on Cainiao).
        QString PrintPlatform;
    };
    // How a printed group is marked: with its first print time (the electronic-waybill window), or the
    // print time and status only (the Cainiao windows, the fast-print engine; JD's partner couriers).
    enum class TPrinted : quint8 { WithFirstPrintTime, CaiNiao, JingDong };

    explicit TWaybillMarks(TPrintApi &print);

    // Writes the groups' numbers and senders (inside a transaction of its own, or the caller's), and returns
    // every group's day number, kept or drawn now. day: the day the numbers belong to (today when not given).
    QHash<qint64, QString> WriteNumbers(QList<TPrintApi::TGroupWaybillMark> groups, const TBatch &batch,
                                        const QDate &day = QDate());
    void MarkPrinted(const QList<qint64> &groups, TPrinted mark, const TDateTime &time);

    // After a run: when the stock settings say so, the lines of the printed groups' orders are booked out
    // of stock (true). Nothing when no group printed.
    static bool StockOutAfterPrinting(TDbConnection *connection, const QList<qint64> &printedGroups);

private:
    TPrintApi &FPrint;
};
