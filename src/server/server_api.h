// server_api.h — the client of the vendor's legacy server: signed form posts of named actions to
// "AdmCal.php" and "AnsCal.php", tried on each configured base address in turn, and two calls that now go
// through the gateway.
#pragma once

#include "server/global_api.h"
#include "server/htp_api.h"

#include <QString>
#include <QStringList>

#include <array>

enum class THttpType { HTTP_POST_API, HTTP_GET_API };

class TServerApi : public THtpApi {
public:
    TServerApi() = default;

    // Sends one action ("AdmCal.php?a=UserLogin") with the caller's "name=value" lines and the standard
    // fields, signed; returns the reply body. The last address's error reaches the caller.
    QString MyCallUrl(const QString &rukouUrl, const QStringList &canShuList, THttpType httpType);
    // The login signature for a given random text; nothing is sent.
    static QString CreateLoginSign(const QString &loginSui);

    // The signing rule shared with the legacy server: the lines sorted by whole line without regard to
    // case, then prefix + name and value of each line + suffix, MD5 in upper-case hex.
    static void SortLines(QStringList &lines);
    static QString SignLines(const QStringList &sortedLines, const QString &prefix, const QString &suffix);
    // The seven fields every request carries, "top_sui" given.
    static QStringList StandardFields(const QString &sui);

    // Areas.
    QString AreaGetStates();
    QString AreaGetCitysByState(const QString &state);
    QString AreaGetDistrictsByStateCity(const QString &state, const QString &city);
    QString AreaGetTargetIdBySsq(const QString &state, const QString &city, const QString &district);
    QString AreaGetZipBySsq(const QString &state, const QString &city, const QString &district);
    QString AreaGetJsonByPageNo(int pageNo);
    // Couriers and their outlets.
    QString LogisticsPartnerGetTotalCountByCompanyCode(const QString &companyCode);
    QString LogisticsPartnerGetJsonByCompanyCodePageNo(const QString &companyCode, int pageNo);
    QString LogisticsCompanyGetJsonByLikeCompanyName(const QString &companyName, const QString &needCaiNiaoJianRong);
    // Table definitions and templates.
    QString UpdateSqlGetJson();
    QString TableGetJson();
    QString TableIndexGetJson();
    QString PurchaseTemplateGetJson();
    QString InvoiceTemplateGetJson();
    QString SaleTemplateGetJson();
    // The account and its staff accounts.
    QString UserLogin();
    QString UserRegister(const QString &mobile, const QString &invitationCode);
    QString UserReset(const QString &newPwd);
    QString UserAddZiUid(const QString &ziUid, const QString &ziPwd, const QString &mobile, const QString &memo);
    // An empty staff password keeps the old one.
    QString UserEdtZiUid(const QString &ziUid, const QString &ziPwd, const QString &mobile, const QString &memo);
    QString UserDeleteByZiUid(const QString &ziUid);
    // rights: the texts sent under the legacy keys, in the order of RightsTable().
    QString UserMarkPowerByZiUid(const QString &ziUid, const QString &mobile, const QString &memo,
                                 const std::array<QString, RightCount> &rights, const QString &repeatKey);
    QString UserGetZiJsonByUid();
    // Votes and complaints about customer-service agents.
    QString WageFuwuGetCanYuKeFuList();
    QString WageFuwuCheckTouPiaoByUidKeFu(const QString &kefuName);
    QString WageFuwuAddTouPiaoByUidKeFu(const QString &kefuName, const QString &adminMemo);
    QString WageFuwuDeleteTouPiaoByUidKeFu(const QString &kefuName);
    QString WageFuwuCheckTouSuByUidKeFu(const QString &kefuName);
    QString WageFuwuAddTouSuByUidKeFu(const QString &kefuName, const QString &adminMemo);
    QString WageFuwuDeleteTouSuByUidKeFu(const QString &kefuName);
    // Links the account to the vendor's forum.
    QString LianTongLunTan();
    QString YulanCaiNiao(const QString &gid, const QString &content);

    // Through the gateway: the upgrade description as compact JSON, empty when the call fails.
    QString UpdateGetJsonByAfterClientTimePlus(const QString &dateTime);
    // Through the gateway: stores the device codes; "true" or "false". The two arguments are not sent.
    QString ComputerMarkUidBcdCodeNameByLoginSuiSign(const QString &loginSui, const QString &loginSign);

    static constexpr int SuiLength = 128;
};
