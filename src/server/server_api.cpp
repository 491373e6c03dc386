// server_api.cpp — the legacy server's actions, their signature and the failover over the base addresses.
#include "server/server_api.h"

#include "platform/model/http_pair.h"
#include "platform/model/shop_exception.h"
#include "platform/helpers/str_api.h"
#include "runtime/log.h"
#include "server/legacy_server_settings.h"
#include "server/vlm_helper.h"

#include <algorithm>

namespace {

const QString ServerApiLogTag = QStringLiteral("旧服务器");

// The value is not escaped and may hold "=" itself; SignLines therefore splits a line at its first
// "=" only.
QString Line(const char *name, const QString &value)
{
    return QString::fromLatin1(name) + u'=' + value;
}

// The standard form of every password the legacy server stores: MD5 of the user id and the password.
QString PasswordDigest(const QString &uid, const QString &password)
{
    // The user id goes in front, so the same password gives different digests for different users.
    // Every password field built here except the one in LianTongLunTan takes this form.
    return TStrApi::StrToMd5Hex(uid + password);
}

} // namespace

// Puts the lines into the order in which they are signed. The whole line is compared, value
// included, and lines that differ only in letter case keep the order they came in, so equal input
// gives equal signatures.
void TServerApi::SortLines(QStringList &lines)
{
    std::stable_sort(lines.begin(), lines.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
}

QString TServerApi::SignLines(const QStringList &sortedLines, const QString &prefix, const QString &suffix)
{
    QString text = prefix;
    for (const QString &line : sortedLines) {
        const qsizetype eq = line.indexOf(u'=');
        // Drops the first "=" and keeps later ones: "top_page_no=3" adds "top_page_no3", and
        // "top_user_memo=a=b" adds "top_user_memoa=b". A line without "=" goes in whole. Nothing
        // separates one line from the next.
        text += eq < 0 ? line : line.left(eq) + line.mid(eq + 1);
    }
    text += suffix;
    return TStrApi::StrToMd5Hex(text);
}

// The seven fields that identify the user and the computer, read from TGlobalApi at each call. The
// user must be set there beforehand, as the actions take no credentials of their own.
QStringList TServerApi::StandardFields(const QString &sui)
{
    // Read once, so that top_uid and the digest in top_pwd are made from the same id.
    const QString uid = TGlobalApi::TopUid();
    return {
        Line("top_sui", sui),
        Line("top_uid", uid),
        Line("top_pwd", PasswordDigest(uid, TGlobalApi::TopPwd())),
        Line("top_board_code", TGlobalApi::BoardCode()),
        Line("top_board_name", TGlobalApi::BoardName()),
        Line("top_disk_code", TGlobalApi::DiskCode()),
        Line("top_disk_name", TGlobalApi::DiskName()),
    };
}

// Sends one action: adds the standard fields, sorts and signs the lines, then posts them to each
// base address in turn until one answers. The order of the fields in canShuList does not matter,
// because everything is sorted before signing.
QString TServerApi::MyCallUrl(const QString &rukouUrl, const QStringList &canShuList, THttpType)
{
    // Read actions travel exactly like changing ones: their fields never go into the address.
    QStringList lines = canShuList;
    // Each call takes a new top_sui here, while CreateLoginSign signs the one its caller hands in.
    lines << StandardFields(TStrApi::SuiJiString(SuiLength));
    SortLines(lines);
    // The signature is computed before its own line is appended, so top_sgn is not part of the
    // signed text and stands last, outside the sort order.
    lines << Line("top_sgn",
                  SignLines(lines, TLegacyServerSettings::CallSignPrefix(), TLegacyServerSettings::CallSignSuffix()));

    const QStringList urls = TLegacyServerSettings::Urls();
    // The loop below reads urls[0] without a test, so an empty list has to end here.
    if (urls.isEmpty())
        RaiseShopError(ShopErrorCode::InvalidValue, QString::fromUtf8("没有设置旧服务器地址(LegacyServerUrls)"));
    // There is no end condition: the loop is left by the return or by the rethrow. With two
    // addresses, a failure at i = 0 logs and goes on, and a failure at i = 1 finds 2 >= 2 and
    // throws. Every attempt posts the same signed lines. Only an exception moves on to the next
    // address; whatever text MyHtpPost returns goes to the caller as it is.
    for (qsizetype i = 0;; ++i) {
        try {
            return MyHtpPost(urls[i] + rukouUrl, lines);
        } catch (const std::exception &e) {
            // The bare throw passes on the last address's exception with its type intact; the
            // earlier ones are only in the log. The test also guards urls[i + 1] in the warning.
            if (i + 1 >= urls.size())
                throw;
            TLog::Warning(ServerApiLogTag, QString::fromUtf8("%1 无法访问，改用 %2:%3")
                                      .arg(urls[i], urls[i + 1], ExceptionMessage(e)));
        }
    }
}

// Signs without sending anything. The text covers the seven standard fields with the login prefix
// and suffix, so the result differs from a call's top_sgn wherever those settings differ. It holds
// only together with the same loginSui.
QString TServerApi::CreateLoginSign(const QString &loginSui)
{
    QStringList lines = StandardFields(loginSui);
    SortLines(lines);
    return SignLines(lines, TLegacyServerSettings::LoginSignPrefix(), TLegacyServerSettings::LoginSignSuffix());
}

QString TServerApi::AreaGetStates()
{
    // With no field of its own, an action posts eight lines: the seven standard ones and top_sgn.
    return MyCallUrl("AnsCal.php?a=AreaGetStates", {}, THttpType::HTTP_POST_API);
}

QString TServerApi::AreaGetCitysByState(const QString &state)
{
    return MyCallUrl("AnsCal.php?a=AreaGetCitysByState", {Line("top_state", state)}, THttpType::HTTP_POST_API);
}

QString TServerApi::AreaGetDistrictsByStateCity(const QString &state, const QString &city)
{
    return MyCallUrl("AnsCal.php?a=AreaGetDistrictsByStateCity", {Line("top_state", state), Line("top_city", city)},
                     THttpType::HTTP_POST_API);
}

QString TServerApi::AreaGetTargetIdBySsq(const QString &state, const QString &city, const QString &district)
{
    // Ten lines get signed here, and sorting mixes these three with the standard ones: top_city
    // lands before top_disk_code, top_district after top_disk_name, and top_state between top_pwd
    // and top_sui.
    return MyCallUrl("AnsCal.php?a=AreaGetTargetIdBySsq",
                     {Line("top_state", state), Line("top_city", city), Line("top_district", district)},
                     THttpType::HTTP_POST_API);
}

QString TServerApi::AreaGetZipBySsq(const QString &state, const QString &city, const QString &district)
{
    return MyCallUrl("AnsCal.php?a=AreaGetZipBySsq",
                     {Line("top_state", state), Line("top_city", city), Line("top_district", district)},
                     THttpType::HTTP_POST_API);
}

QString TServerApi::AreaGetJsonByPageNo(int pageNo)
{
    // HTTP_GET_API changes nothing on the way out: MyCallUrl ignores its type argument and posts.
    return MyCallUrl("AdmCal.php?a=AreaGetJsonByPageNo", {Line("top_page_no", QString::number(pageNo))},
                     THttpType::HTTP_GET_API);
}

QString TServerApi::LogisticsPartnerGetTotalCountByCompanyCode(const QString &companyCode)
{
    return MyCallUrl("AnsCal.php?a=LogisticsPartnerGetTotalCountByCompanyCode",
                     {Line("top_company_code", companyCode)}, THttpType::HTTP_POST_API);
}

QString TServerApi::LogisticsPartnerGetJsonByCompanyCodePageNo(const QString &companyCode, int pageNo)
{
    return MyCallUrl("AdmCal.php?a=LogisticsPartnerGetJsonByCompanyCodePageNo",
                     {Line("top_company_code", companyCode), Line("top_page_no", QString::number(pageNo))},
                     THttpType::HTTP_GET_API);
}

QString TServerApi::LogisticsCompanyGetJsonByLikeCompanyName(const QString &companyName,
                                                             const QString &needCaiNiaoJianRong)
{
    // Sorting ignores letter case, so NeedCaiNiaoJianRong is signed ahead of all the "top_" lines
    // because "n" comes before "t".
    return MyCallUrl("AnsCal.php?a=LogisticsCompanyGetJsonByLikeCompanyName",
                     {Line("top_company_name", companyName), Line("NeedCaiNiaoJianRong", needCaiNiaoJianRong)},
                     THttpType::HTTP_POST_API);
}

QString TServerApi::UpdateSqlGetJson()
{
    return MyCallUrl("AnsCal.php?a=UpdateSqlGetJson", {}, THttpType::HTTP_POST_API);
}

QString TServerApi::TableGetJson()
{
    return MyCallUrl("AnsCal.php?a=TableGetJson", {}, THttpType::HTTP_POST_API);
}

QString TServerApi::TableIndexGetJson()
{
    return MyCallUrl("AnsCal.php?a=TableIndexGetJson", {}, THttpType::HTTP_POST_API);
}

QString TServerApi::PurchaseTemplateGetJson()
{
    return MyCallUrl("AnsCal.php?a=PurchaseTemplateGetJson", {}, THttpType::HTTP_POST_API);
}

QString TServerApi::InvoiceTemplateGetJson()
{
    return MyCallUrl("AnsCal.php?a=InvoiceTemplateGetJson", {}, THttpType::HTTP_POST_API);
}

QString TServerApi::SaleTemplateGetJson()
{
    return MyCallUrl("AnsCal.php?a=SaleTemplateGetJson", {}, THttpType::HTTP_POST_API);
}

QString TServerApi::UserLogin()
{
    // The login data are the standard fields top_uid and top_pwd, so TGlobalApi must already hold
    // the user who is logging in.
    return MyCallUrl("AdmCal.php?a=UserLogin", {}, THttpType::HTTP_GET_API);
}

QString TServerApi::UserRegister(const QString &mobile, const QString &invitationCode)
{
    return MyCallUrl("AdmCal.php?a=UserRegister", {Line("top_mobile", mobile), Line("invitation_code", invitationCode)},
                     THttpType::HTTP_POST_API);
}

QString TServerApi::UserReset(const QString &newPwd)
{
    // The new password is digested with the current user's id, while top_pwd still proves the old
    // one. TGlobalApi is not updated here, so later calls go on sending the old password until it
    // is changed there.
    return MyCallUrl("AdmCal.php?a=UserReset", {Line("top_new_pwd", PasswordDigest(TGlobalApi::TopUid(), newPwd))},
                     THttpType::HTTP_POST_API);
}

QString TServerApi::UserAddZiUid(const QString &ziUid, const QString &ziPwd, const QString &mobile, const QString &memo)
{
    // The digest uses the id of the user being added, not the caller's, so that it equals the
    // top_pwd which StandardFields forms once that user is the current one.
    return MyCallUrl("AdmCal.php?a=UserAddZiUid",
                     {Line("top_zi_uid", ziUid), Line("top_zi_pwd", PasswordDigest(ziUid, ziPwd)),
                      Line("top_mobile", mobile), Line("top_user_memo", memo)},
                     THttpType::HTTP_POST_API);
}

QString TServerApi::UserEdtZiUid(const QString &ziUid, const QString &ziPwd, const QString &mobile, const QString &memo)
{
    // An empty password travels as an empty field. Digesting it would give the MD5 of ziUid alone,
    // which looks like any real password digest.
    return MyCallUrl("AdmCal.php?a=UserEdtZiUid",
                     {Line("top_zi_uid", ziUid), Line("top_zi_pwd", ziPwd.isEmpty() ? QString() : PasswordDigest(ziUid, ziPwd)),
                      Line("top_mobile", mobile), Line("top_user_memo", memo)},
                     THttpType::HTTP_POST_API);
}

QString TServerApi::UserDeleteByZiUid(const QString &ziUid)
{
    return MyCallUrl("AdmCal.php?a=UserDeleteByZiUid", {Line("top_zi_uid", ziUid)}, THttpType::HTTP_POST_API);
}

QString TServerApi::UserMarkPowerByZiUid(const QString &ziUid, const QString &mobile, const QString &memo,
                                         const std::array<QString, RightCount> &rights, const QString &repeatKey)
{
    QStringList lines{Line("top_zi_uid", ziUid), Line("top_mobile", mobile), Line("top_user_memo", memo)};
    // Each value is picked by the number of the right, not by its place in the table, so rights
    // must be filled in the order of that enumeration; the table only supplies the field names.
    // Reordering the table is harmless, as the lines are sorted later.
    for (const TRightKeys &keys : RightsTable())
        lines << Line(keys.legacyKey, rights[size_t(keys.right)]);
    lines << Line("top_repeat_key", repeatKey);
    return MyCallUrl("AdmCal.php?a=UserMarkPowerByZiUid", lines, THttpType::HTTP_POST_API);
}

QString TServerApi::UserGetZiJsonByUid()
{
    return MyCallUrl("AdmCal.php?a=UserGetZiJsonByUid", {}, THttpType::HTTP_POST_API);
}

QString TServerApi::WageFuwuGetCanYuKeFuList()
{
    return MyCallUrl("AdmCal.php?a=WageFuwuGetCanYuKeFuList", {}, THttpType::HTTP_POST_API);
}

QString TServerApi::WageFuwuCheckTouPiaoByUidKeFu(const QString &kefuName)
{
    return MyCallUrl("AdmCal.php?a=WageFuwuCheckTouPiaoByUidKeFu", {Line("top_kefu_name", kefuName)},
                     THttpType::HTTP_POST_API);
}

QString TServerApi::WageFuwuAddTouPiaoByUidKeFu(const QString &kefuName, const QString &adminMemo)
{
    return MyCallUrl("AdmCal.php?a=WageFuwuAddTouPiaoByUidKeFu",
                     {Line("top_kefu_name", kefuName), Line("top_admin_memo", adminMemo)}, THttpType::HTTP_POST_API);
}

QString TServerApi::WageFuwuDeleteTouPiaoByUidKeFu(const QString &kefuName)
{
    return MyCallUrl("AdmCal.php?a=WageFuwuDeleteTouPiaoByUidKeFu", {Line("top_kefu_name", kefuName)},
                     THttpType::HTTP_POST_API);
}

QString TServerApi::WageFuwuCheckTouSuByUidKeFu(const QString &kefuName)
{
    // The three TouSu actions send the same fields as their TouPiao counterparts; only the action
    // name in the address tells them apart.
    return MyCallUrl("AdmCal.php?a=WageFuwuCheckTouSuByUidKeFu", {Line("top_kefu_name", kefuName)},
                     THttpType::HTTP_POST_API);
}

QString TServerApi::WageFuwuAddTouSuByUidKeFu(const QString &kefuName, const QString &adminMemo)
{
    return MyCallUrl("AdmCal.php?a=WageFuwuAddTouSuByUidKeFu",
                     {Line("top_kefu_name", kefuName), Line("top_admin_memo", adminMemo)}, THttpType::HTTP_POST_API);
}

QString TServerApi::WageFuwuDeleteTouSuByUidKeFu(const QString &kefuName)
{
    return MyCallUrl("AdmCal.php?a=WageFuwuDeleteTouSuByUidKeFu", {Line("top_kefu_name", kefuName)},
                     THttpType::HTTP_POST_API);
}

QString TServerApi::LianTongLunTan()
{
    // Unlike PasswordDigest, this MD5 is taken of the password alone, without the user id, and is
    // forced to lower case.
    return MyCallUrl("AdmCal.php?a=LianTongLunTan",
                     {Line("top_mobile", TGlobalApi::TopMobile()),
                      Line("top_luntan_pwd", TStrApi::StrToMd5Hex(TGlobalApi::TopPwd()).toLower())},
                     THttpType::HTTP_POST_API);
}

QString TServerApi::YulanCaiNiao(const QString &gid, const QString &content)
{
    return MyCallUrl("AdmCal.php?a=YulanCaiNiao", {Line("top_gid", gid), Line("top_content", content)},
                     THttpType::HTTP_POST_API);
}

// Asks the gateway through TVlmHelper instead of the legacy addresses, so neither the signature
// nor the failover applies. An empty dateTime leaves the parameter out altogether.
QString TServerApi::UpdateGetJsonByAfterClientTimePlus(const QString &dateTime)
{
    THttpPairs params;
    if (!dateTime.isEmpty())
        params.push_back(HttpPair(QStringLiteral("top_datetime"), dateTime));
    try {
        const IVlmResponsePtr reply = TVlmHelper::GetCurrent().Rest(QStringLiteral("UpgradeGet"), params, "core-v4");
        if (reply && reply->GetSuccess())
            return QString::fromUtf8(reply->GetData().ToUtf8());
    } catch (const std::exception &e) {
        TLog::Warning(ServerApiLogTag, QString::fromUtf8("检查升级失败:%1").arg(ExceptionMessage(e)));
    }
    // Reached after an exception, a null reply or an unsuccessful one. The caller sees the same
    // empty text for all three, and only the exception is logged.
    return QString();
}

// Both arguments are ignored: the gateway gets the disk and board codes from TGlobalApi, without
// the login signature. The result is the text "true" or "false", and a failure never throws a
// standard exception to the caller from the request itself.
QString TServerApi::ComputerMarkUidBcdCodeNameByLoginSuiSign(const QString &, const QString &)
{
    THttpPairs params;
    const QString diskCode = TGlobalApi::DiskCode();
    const QString boardCode = TGlobalApi::BoardCode();
    // A code that is not known is left out rather than sent empty; with both unknown the request
    // still goes out, without parameters.
    if (!diskCode.isEmpty())
        params.push_back(HttpPair(QStringLiteral("diskCode"), diskCode));
    if (!boardCode.isEmpty())
        params.push_back(HttpPair(QStringLiteral("boardCode"), boardCode));
    try {
        const IVlmResponsePtr reply = TVlmHelper::GetCurrent().Rest(QStringLiteral("HardwareInfoSet"), params, "core-v4");
        if (reply && reply->GetSuccess())
            return QStringLiteral("true");
    } catch (const std::exception &e) {
        TLog::Warning(ServerApiLogTag, QString::fromUtf8("保存设备信息失败:%1").arg(ExceptionMessage(e)));
    }
    return QStringLiteral("false");
}
