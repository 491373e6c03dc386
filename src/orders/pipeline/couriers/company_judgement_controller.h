// company_judgement_controller.h — the batch courier recognition "批量识别订单快递类型" without its window:
// for every order the user selected that waits for payment or shipment, the order object of its
// marketplace is filled from its row and attributes and handed to the background tasks' recognition
// (TLogisticsCompanyJudgement, the poller's), whose batch decides and writes the courier unless the
// waybill is printed; one log line per order. The window (company_judgement_form) shows the log.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TDbConnection;
class TIniFile;

class TCompanyJudgementController {
public:
    static inline const QString Caption = QStringLiteral("批量识别订单快递类型");

    // connection nullptr: the data module's main connection; ini nullptr: the data folder's setup.ini.
    explicit TCompanyJudgementController(TDbConnection *connection = nullptr, TIniFile *ini = nullptr);

    // The user whose selection is recognised (the signed-in one unless set).
    void SetUserId(const QString &userId) { FUserId = userId; }

    // The run; every line also goes to line as it is written, and idle runs after each order (the
    // window lets its events through). Answers the whole log.
    QStringList Run(const std::function<void(const QString &line)> &line = {}, const std::function<void()> &idle = {});

private:
    TDbConnection &Conn() const;

    TDbConnection *FConnection;
    TIniFile *FIni;
    QString FUserId;
};
