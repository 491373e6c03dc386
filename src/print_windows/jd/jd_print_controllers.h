// jd_print_controllers.h — the two small JD windows without a screen: the JD Express contract numbers of
// the JD shops (TJopCodShopController: stored in top_shop.top_jcod_uid and given to the loaded shop as its
// "CustomerCode"), and the JD waybill usage look-up (TWlbJingDongSearchController: the signed branches of
// a partner courier and their balance, asked through JD's alpha methods).
#pragma once

#include "print_windows/dispatcher/print_prompts.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TJopCodShopController {
public:
    static inline const QString Caption = QStringLiteral("京东快递签约编号");
    static inline const QString Hint = QStringLiteral("提示：设置一次就可以了，设置后就保存到软件中了");

    struct TRow {
        QString Nick, Name, Code;
    };
    // Asks for a text (caption, prompt, in/out value); false when cancelled.
    using TInput = std::function<bool(const QString &caption, const QString &prompt, QString &value)>;
    TJopCodShopController(IPrintPrompts &prompts, TInput input) : FPrompts(prompts), FInput(std::move(input)) {}

    // The JD shops of top_shop.
    void Show();
    const QList<TRow> &Rows() const { return FRows; }
    // "设置签约编号" on a row: the trimmed answer stored (an empty one too), "操作成功" shown.
    bool SetCode(int row);

private:
    IPrintPrompts &FPrompts;
    TInput FInput;
    QList<TRow> FRows;
};

class TWlbJingDongSearchController {
public:
    static inline const QString Caption = QStringLiteral("京东电子面单使用情况");
    explicit TWlbJingDongSearchController(IPrintPrompts &prompts) : FPrompts(prompts) {}

    void SetIsAutoRun(bool on) { FIsAutoRun = on; }
    void SetSearchJieKouNick(const QString &nick) { FSearchJieKouNick = nick; }
    void SetSearchCompanyName(const QString &name) { FSearchCompanyName = name; }

    // The boxes and the log cleared; in automatic mode the stored values and the query at once.
    void Show();
    QStringList ShopNicks() const;
    // The couriers that have a JD partner template ("Jd…").
    QStringList CompanyNames() const;
    QString Shop;
    QString Company;
    // "对接查询".
    void Query();
    const QString &LogText() const { return FLog; }

private:
    void Log(const QString &line) { FLog += line + QStringLiteral("\r\n"); }
    IPrintPrompts &FPrompts;
    bool FIsAutoRun = false;
    QString FSearchJieKouNick, FSearchCompanyName;
    QString FLog;
};
