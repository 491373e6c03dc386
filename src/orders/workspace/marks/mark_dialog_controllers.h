// mark_dialog_controllers.h — what the small mark dialogs do without a screen: the audit status with its
// reason and the common audit phrases, the printed mark, the order status and the courier, each written
// on the shipment groups of the user's selected orders. Each checks its staff right itself, so the order
// editor's way in is guarded as well as the menu's. The windows (mark_dialog_forms.h) show them.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class IMainPrompts;

// What a mark dialog is handed: the window's prompts and the reload after a change (the active tab with
// the selection cleared).
struct TMarkDialogHost {
    IMainPrompts &Prompts;
    std::function<void()> RefreshClearSelection{};
};

// "修改审核状态": waiting for audit (status 1), passed (0) or passed for good (0, memo "彻底审核通过").
class TMarkExceptionStatusController {
public:
    enum class TChoice { None, Waiting, Passed, PassedForGood };
    static inline const QString Caption = QStringLiteral("修改审核状态");
    static inline const QString PassedForGoodMemo = QStringLiteral("彻底审核通过");

    explicit TMarkExceptionStatusController(TMarkDialogHost host) : FHost(std::move(host)) {}

    // Showing the dialog: no choice, an empty reason.
    void Show();
    void Choose(TChoice choice);
    TChoice Choice() const { return FChoice; }
    void SetMemo(const QString &memo) { FMemo = memo; }
    const QString &Memo() const { return FMemo; }
    bool MemoEnabled() const { return FChoice != TChoice::PassedForGood; }
    // A phrase picked from the common phrases: it becomes the reason.
    void PickPhrase(const QString &phrase) { FMemo = phrase; }
    // "确 定": true when the dialog closes.
    bool Confirm();

private:
    TMarkDialogHost FHost;
    TChoice FChoice = TChoice::None;
    QString FMemo;
};

// "常用审核短语": the phrases of top_exception_word.
class TExceptionWordController {
public:
    static inline const QString Caption = QStringLiteral("常用审核短语");
    explicit TExceptionWordController(IMainPrompts &prompts) : FPrompts(prompts) {}

    QStringList Words() const;
    // "增加" with the text typed: false (and the message) for an empty text.
    bool Add(const QString &text);
    // "删除": an error is ignored.
    void Delete(const QString &word);

private:
    IMainPrompts &FPrompts;
};

// "修改打印状态": not printed (0) or printed (1).
class TMarkPrintLogisticsStatusController {
public:
    enum class TChoice { None, NotPrinted, Printed };
    static inline const QString Caption = QStringLiteral("修改打印状态");

    explicit TMarkPrintLogisticsStatusController(TMarkDialogHost host) : FHost(std::move(host)) {}
    void Show() { FChoice = TChoice::None; }
    void Choose(TChoice choice) { FChoice = choice; }
    TChoice Choice() const { return FChoice; }
    bool Confirm();

private:
    TMarkDialogHost FHost;
    TChoice FChoice = TChoice::None;
};

// "修改订单状态": one of the Taobao trade statuses, chosen by its display text.
class TMarkStatusController {
public:
    static inline const QString Caption = QStringLiteral("修改订单状态");
    struct TStatus {
        QString Code, Text;
    };
    static const QList<TStatus> &Statuses();
    // The drop-down's entries, in the table's order.
    static QStringList DisplayTexts();

    explicit TMarkStatusController(TMarkDialogHost host) : FHost(std::move(host)) {}
    // "确 定" with the drop-down's text: true when the dialog closes.
    bool Confirm(const QString &text);

private:
    TMarkDialogHost FHost;
};

// "批量修改快递": a courier of the local courier table.
class TMarkCompanyCodeNameController {
public:
    static inline const QString Caption = QStringLiteral("批量修改快递");
    explicit TMarkCompanyCodeNameController(TMarkDialogHost host) : FHost(std::move(host)) {}

    // The drop-down's entries: every courier name of top_logistics_company.
    QStringList CompanyNames() const;
    // "确  定" with the chosen name; the selection is released whatever was written. Always closes.
    bool Confirm(const QString &name);

private:
    TMarkDialogHost FHost;
};
