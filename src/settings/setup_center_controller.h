// setup_center_controller.h — the frame of the settings centre "系统设置中心": its pages, the navigation
// trees whose nodes show a page or open a dialog, the version line of the welcome page and the user
// information page (the bound mobile, its change with two SMS verifications).
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

struct TSetupTree {
    QString Panel;     // the category panel's caption
    QString Name;      // the tree control
    QStringList Nodes;
};

class TSetupCenterController {
public:
    static inline const QString Caption = QStringLiteral("系统设置中心");
    static inline const QString InterfaceVersion = QStringLiteral("R202009");

    // The pages of Right_pgc in order: (caption, control name).
    static const QList<QPair<QString, QString>> &Pages();
    static const QList<TSetupTree> &Trees();
    // The nodes that open a dialog instead of a page.
    static const QStringList &DialogNodes();

    // A dialog node's window, registered by the part that owns it (shown modally over parent).
    using TDialogOpener = std::function<void(QWidget *parent)>;
    static void RegisterDialog(const QString &node, TDialogOpener opener);
    static bool HasDialog(const QString &node);

    // A click on a tree node: the index of the page it shows, -1 when it opened a dialog or matched
    // nothing (nothing changes then).
    int NodeClicked(const QString &text, QWidget *parent) const;
    static int PageIndex(const QString &caption);

    // "登录账号:… 软件版本:… 接口版本:R202009 系统版本:…".
    static QString VersionLine();
    // "当前登录账号:…" and "当前绑定手机号:…" of the user page (the mobile asked of the gateway).
    static QString UserNameLine();
    QString MobileLine();
    // The first 3 and the last 4 characters kept, every one between them a star; a number of at most 7
    // characters keeps its first 3 (one of fewer than 3 all but its last).
    static QString MaskMobile(const QString &mobile);

    // "修改手机号": both verifications, then the change; the new label text, empty when it stopped.
    struct TMobileSteps {
        std::function<QString(const QString &user, const QString &mobile, const QString &hint)> VerifyOld;
        std::function<QString(const QString &user, const QString &hint, QString &newMobile)> VerifyNew;
    };
    QString ChangeMobile(const TMobileSteps &steps);
    // The steps through the verification dialog of the accounts (a screen).
    static TMobileSteps DialogSteps();
};
