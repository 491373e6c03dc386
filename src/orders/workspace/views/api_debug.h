// api_debug.h — the gateway debug console "API 调试": a support engineer calls any method of the vendor's
// gateway by hand, with JSON or name=value parameters and the session's, the pre-login or a shop's token,
// and reads the raw reply. The console calls with the account's own authority, so it needs its right:
// the signed-in account is the seller's own (not a staff account) and the vendor's settings for the
// account switch it on ("System.ApiDebug"); without it every call is refused with the no-right text.
// The tokens travel as the request's authorisation header and are never shown. TApiDebugController
// holds it; TfrmApiDebug shows it.
#pragma once

#include "platform/shops/shop_item.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;

class TApiDebugController {
public:
    static inline const QString Caption = QStringLiteral("API 调试");

    struct TShopEntry {
        QString Text;
        IShopItemPtr Shop;  // none for a platform's separator
    };
    struct TCall {
        QString Gateway = QStringLiteral("core");
        QString Method;       // as typed ("user.info.get")
        QString Params;       // the memo
        bool JsonParams = true;
        bool UseAesToken = false;
        IShopItemPtr Shop;
    };

    // The console's right (see above).
    static bool Allowed();
    static const QStringList &FirstGateways();
    // The list the gateway box gets once its text changed.
    static const QStringList &LaterGateways();
    // Dots dropped, the letter after each run of them and the first letter upper-cased.
    static QString MethodName(const QString &text);
    // Every platform with "=====" + its name + "=====", then "  " + each shop's name.
    static std::vector<TShopEntry> Shops();
    // The memo with its "userName" line set to userName (replaced, else added).
    static QString WithUserName(const QString &memo, const QString &userName);

    // One call, waited for; returns the lines for the result memo. Raises the no-right notice without the
    // console's right; an exception of the gateway client propagates.
    QStringList Call(const TCall &call) const;
};

class TfrmApiDebug : public QDialog {
    Q_OBJECT
public:
    explicit TfrmApiDebug(QWidget *parent = nullptr);

private:
    void Go();

    TApiDebugController FController;
    std::vector<TApiDebugController::TShopEntry> FShops;
    bool FGatewaysReplaced = false;
    QComboBox *cbxGateway = nullptr;
    QComboBox *cbxMethod = nullptr;
    QPushButton *pbGo = nullptr;
    QPlainTextEdit *mmParams = nullptr;
    QComboBox *cbxShops = nullptr;
    QCheckBox *chkUseAesToken = nullptr;
    QCheckBox *chkJsonParams = nullptr;
    QPlainTextEdit *mmResult = nullptr;
};
