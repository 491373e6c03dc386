// tool_centre_actions.h — the work of two buttons of the tool centre, done without a screen: a Douyin shop's
// own app pair stored for the shop ("头条授权快绑"), and the text that moves the shop list and the sign-in to
// the cloud edition ("迁移店铺").
#pragma once

#include "runtime/date_time.h"

#include <QList>
#include <QString>

#include <functional>

class TfrmClientDm;

namespace ToolCentre {

inline const QString DouyinBindCaption = QStringLiteral("更新头条店铺绑定");
inline const QString DouyinBindLabel = QStringLiteral("输入或粘贴要更新的京东用户账号（账号、AppKey,AppSecret各占一行）");
inline const QString DouyinBindTooFew = QStringLiteral("请输入账号、AppKey、AppSecret，各占一行");

// Stores the pair of the text's lines 2 and 3 (app key, app secret) enciphered as the shop attribute of
// the account on line 1 (blank lines and surrounding blanks ignored). Returns the error text, empty when
// stored; fewer than three lines store nothing.
QString StoreDouyinAppPair(TfrmClientDm &dm, const QString &text);

struct TMigrationShop {
    qint64 Id = 0;
    QString Name;  // platform name + "-" + shop account + "(" + shop name, else the account + ")"
};

// The enabled marketplace shops of type 1 of every platform (the offline one left out); progress gets the
// percentage of shops looked at.
QList<TMigrationShop> MigrationShops(const std::function<void(int percent)> &progress = {});
// The migration document, indented by two spaces: "typeId", "token", "escapedTime" (now + 30 minutes) and
// "shopList".
QString ShopMigrationJson(const QString &token, const QList<TMigrationShop> &shops, const TDateTime &now);
// The document enciphered with the keys file's migration key and IV (AES-CBC) and Base64-encoded, as the
// cloud edition reads it.
QString EncryptShopMigration(const QString &json);
// The reverse (the cloud edition's side; tests); empty when it does not decrypt.
QString DecryptShopMigration(const QString &text);

inline const QString MigrationDone = QStringLiteral("密钥已经复制到剪贴板，请在30分钟内打开云端版 工具->迁移旧版 菜单粘贴");

} // namespace ToolCentre
