// do_exception_tid_controller.h — the audit run "订单体检" without its window: one switch per audit rule
// (setup.ini [DoExceptionTid], the last one a local setting), written as soon as a box is clicked; the run
// of the ticked rules in their fixed order with each rule's count; the Taobao shop rule 12 asks; and the
// test whether a download is to be followed by an audit. TfrmDoExceptionTid shows it; the download
// console runs it after its downloads, shown or not.
#pragma once

#include "orders/pipeline/audit/do_exception_tid_api.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class TDbConnection;
class TIniFile;
class TLocalSettings;

// One rule as the window lists it: its number (the order of the run), its box's caption and its switch.
struct TAuditRuleSwitch {
    int Number = 0;
    QString Caption;
    QString Key;            // the key in [DoExceptionTid], or the local setting's path
    bool Default = false;   // when the switch was never written
    bool Local = false;     // a local setting of config.settings
};

class TDoExceptionTidController {
public:
    static constexpr int RuleCount = 18;
    static inline const QString Section = QStringLiteral("DoExceptionTid");
    static const std::vector<TAuditRuleSwitch> &Switches();

    // What a rule's line shows after a run: nothing, running (the loading picture), done with a count.
    enum class TState { None, Running, Done };
    struct TRuleResult {
        TState State = TState::None;
        int Count = 0;
        QString Label;  // "处理 N 个订单"
        bool Marked() const { return State == TState::Done && Count > 0; }  // the red tick
    };

    // ini nullptr: setup.ini of the data folder; settings nullptr: the process's; connection nullptr:
    // the data module's main connection.
    explicit TDoExceptionTidController(TIniFile *ini = nullptr, TLocalSettings *settings = nullptr,
                                       TDbConnection *connection = nullptr);
    ~TDoExceptionTidController();

    // FormShow: every box from its switch, the results cleared, the Taobao shops listed.
    void FormShow();
    bool Checked(int number) const;
    // A click on a box: the switch is written at once.
    void SetChecked(int number, bool checked);
    // Rule 12's shop: the Taobao seller nicks of top_shop, sorted; the chosen one (trimmed; empty: the rule
    // does not run).
    const QStringList &SellerNicks() const { return FSellerNicks; }
    QString SellerNick() const { return FSellerNick; }
    void SetSellerNick(const QString &nick) { FSellerNick = nick; }

    // GetNeedCheck: whether a download is to be followed by an audit — any switch on, each read with the
    // default its box shows.
    bool GetNeedCheck() const;

    // btnStartClick: the ticked rules in order. An error of a rule ends the run there (the buttons enabled
    // again) and is raised on; the rules that did not run keep an empty line.
    void Start();
    bool Running() const { return FRunning; }
    bool ButtonsEnabled() const { return !FRunning; }
    const TRuleResult &Result(int number) const { return FResults[size_t(number - 1)]; }
    // The sum of the counts of the last run.
    int Total() const { return FTotal; }

    TDoExceptionTidApi &Api() { return FApi; }
    // One rule by its number (rule 12 of the Taobao shop of that seller nick); its count.
    static int RunRule(TDoExceptionTidApi &api, int number, const QString &sellerNick = QString());

    // The neighbours: told after every change of what the window shows; the main window's audit tab caption
    // ("等待审核订单（n）") when a run marked anything; its active tab refreshed (selection cleared) after a
    // run; the message loop between rows.
    std::function<void()> Changed;
    std::function<void(const QString &caption)> SetAuditTabCaption;
    std::function<void()> RefreshOrders;
    std::function<void()> ProcessMessages;

    // The audit tab's caption for the number of orders waiting for audit.
    static QString AuditTabCaption(int pending) { return QStringLiteral("等待审核订单（%1）").arg(pending); }

private:
    bool ReadSwitch(const TAuditRuleSwitch &rule) const;
    TIniFile &Ini() const;
    TLocalSettings *Settings() const;
    void Notify();

    std::unique_ptr<TIniFile> FOwnIni;
    TIniFile *FIni;
    TLocalSettings *FSettings;
    TDbConnection *FConnection;
    TDoExceptionTidApi FApi;
    std::array<bool, RuleCount> FChecked{};
    std::array<TRuleResult, RuleCount> FResults{};
    QStringList FSellerNicks;
    QString FSellerNick;
    bool FRunning = false;
    int FTotal = 0;
};
