// trade_memo_update_controller.h — "批量插旗备注" without a screen: the seller flag and a memo built from
// a template set on every selected order at its marketplace and, once the marketplace took it, on the
// local order. Each order fails on its own and is logged; the run goes on.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class IMainPrompts;
class TDbConnection;

class TTradeMemoUpdateController {
public:
    static inline const QString Caption = QStringLiteral("批量插旗备注");
    static inline const QString Section = QStringLiteral("ChaQiBeiZhu");
    static inline const QString DefaultTemplate = QStringLiteral("[当前网页备注]——[快递类型]——[快递单号]");
    static inline const QString Skipped =
        QStringLiteral("仅支持京东、淘宝、天猫、分销、苏宁、阿里、快手、抖音店铺，自动跳过.....OK");

    TTradeMemoUpdateController(IMainPrompts &prompts, std::function<void()> refreshClearSelection, QString iniFile = {},
                               TDbConnection *connection = nullptr);

    // Showing the window: the template from the settings, the logs cleared.
    void Show();
    const QString &Template() const { return FTemplate; }
    void SetTemplate(const QString &text) { FTemplate = text.trimmed(); }
    // "保存模板" (with the message) and leaving the template edit (without).
    void SaveTemplate(bool withMessage);

    // The memo of one order: every variable replaced.
    static QString BuildMemo(const QString &memoTemplate, const QString &webMemo, const QString &localMemo,
                             const QString &courierName, const QString &waybillNo);

    // The grid: the selected orders, groups from the newest, in the columns shown.
    static const QStringList &GridColumns();
    QList<QStringList> Rows() const;
    // What the grid shows of a JD order's plain mobile or phone: the first 3 and the last 4 characters
    // with "*" between (7 characters or fewer: the first 3, at most all but one).
    static QString JdShownPhone(const QString &text);

    // "开始批量插旗>>" with the colour chosen (0 to 5; -1 none). False when nothing ran.
    bool Start(int flag, const std::function<void(int done, int total)> &progress = {});
    void RequestStop() { FStop = true; }
    const QStringList &SuccessLog() const { return FSuccess; }
    const QStringList &FailureLog() const { return FFailure; }
    // "导出失败日志": false when the file could not be written.
    bool ExportFailures(const QString &fileName) const;

private:
    TDbConnection &Conn() const;

    IMainPrompts &FPrompts;
    std::function<void()> FRefresh;
    QString FIniFile;
    TDbConnection *FConnection;
    QString FTemplate;
    bool FStop = false;
    QStringList FSuccess, FFailure;
};
