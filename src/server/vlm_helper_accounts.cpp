// vlm_helper_accounts.cpp — the account administration of the gateway: staff accounts and their rights,
// adding, changing and removing bound mobiles, the look-up of a mobile by name, the SMS provider's
// refusals, and the shops of the account. The sign-in's own account calls are in vlm_helper_account.cpp.
#include "server/vlm_helper.h"

#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "runtime/log_mask.h"

#include <utility>

namespace {

// Calls are built in two ways: as HttpPair lists handed to Rest, or as a JSON body handed to Send,
// on one of two gateways. Staff calls first cut the user name down to its part after the colon,
// while the rights calls send it whole. Methods without a result, and AuthUrl, go through
// CheckSuccess; most others return the reply, and the caller has to look at its success.
// RaiseSmsError serves the SMS sending of the sign-in calls and ends in an exception on each of
// its paths.
const QString OAuth = QStringLiteral("oauth-v6");
const QString VlmHelperAccountsCore = QStringLiteral("core-v4");

// Provider codes of the SMS service with the start of their message; the code and ")。" follow.
const std::pair<const char *, const char *> SmsErrors[] = {
    {"isv.SMS_SIGNATURE_SCENE_ILLEGAL", "短信请求签名错误，请联系客服报告此问题("},
    {"isv.EXTEND_CODE_ERROR", "短信请求扩展码错误，请联系客服报告此问题("},
    {"isv.DOMESTIC_NUMBER_NOT_SUPPORTED", "短信发送模板错误，请联系客服报告此问题("},
    {"isv.DENY_IP_RANGE", "短信发送来源IP被禁用，请联系客服报告此问题("},
    {"isv.DAY_LIMIT_CONTROL", "您的号码已经请求了太多的验证码，请明天再试或联系客服("},
    {"isv.SMS_CONTENT_ILLEGAL", "服务器报告短信内容包含禁止发送内容，请联系客服报告此问题("},
    {"isv.SMS_SIGN_ILLEGAL", "服务器报告签名禁止使用，请联系客服报告此问题("},
    {"isp.RAM_PERMISSION_DENY", "服务器报告RAM权限不足，请联系客服报告此问题("},
    {"isv.OUT_OF_SERVICE", "服务器报告短信套餐余额不足，请联系客服报告此问题("},
    {"isv.PRODUCT_UN_SUBSCRIPT", "服务器报告AK未开通短信套餐，请联系客服报告此问题("},
    {"isv.PRODUCT_UNSUBSCRIBE", "服务器报告AK未开通短信套餐，请联系客服报告此问题("},
    {"isv.ACCOUNT_NOT_EXISTS", "服务器报告账户不存在，请联系客服报告此问题("},
    {"isv.ACCOUNT_ABNORMAL", "服务器报告账户异常，请联系客服报告此问题("},
    {"isv.SMS_TEMPLATE_ILLEGAL", "服务器报告短信模板不合法，请联系客服报告此问题("},
    {"isv.SMS_SIGNATURE_ILLEGAL", "服务器报告短信签名不合法，请联系客服报告此问题("},
    {"isv.INVALID_PARAMETERS", "服务器报告短信参数格式不正确，请联系客服报告此问题("},
    {"isp.SYSTEM_ERROR", "服务器报告系统内部错误，请联系客服报告此问题("},
    {"isv.MOBILE_NUMBER_ILLEGAL", "手机号码格式错误，请检查后重新输入("},
    {"isv.MOBILE_COUNT_OVER_LIMIT", "手机号码数量超过限制，请联系客服报告此问题("},
    {"isv.TEMPLATE_MISSING_PARAMETERS", "短信模板缺少必要的变量，请联系客服报告此问题("},
    {"isv.BUSINESS_LIMIT_CONTROL", "发送短信太快，超过流量控制限制("},
    {"isv.INVALID_JSON_PARAM", "短信参数格式错误，不是合法的格式，请联系客服报告此问题("},
    {"isv.BLACK_KEY_CONTROL_LIMIT", "短信内容中包含黑名单限制，请联系客服报告此问题("},
    {"isv.PARAM_LENGTH_LIMIT", "短信参数超出长度限制，请联系客服报告此问题("},
    {"isv.PARAM_NOT_SUPPORT_URL", "短信参数不支持链接，请联系客服报告此问题("},
    {"isv.AMOUNT_NOT_ENOUGH", "短信发送账户余额不足，请联系客服报告此问题("},
    {"isv.TEMPLATE_PARAMS_ILLEGAL", "短信模板变量中包含非法内容，请联系客服报告此问题("},
    {"SignatureDoesNotMatch", "短信签名不匹配，请联系客服报告此问题("},
    {"InvalidTimeStamp.Expired", "短信发送时间戳错误，请联系客服报告此问题("},
    {"SignatureNonceUsed", "短信唯一随机数重复，请联系客服报告此问题("},
    {"InvalidVersion", "短信版本号（Version）错误，请联系客服报告此问题("},
    {"InvalidAction.NotFound", "短信参数Action中指定的接口名错误，请联系客服报告此问题("},
    {"isv.SIGN_COUNT_OVER_LIMIT", "短信一个自然日中申请签名数量超过限制("},
    {"isv.TEMPLATE_COUNT_OVER_LIMIT", "一个自然日中申请模板数量超过限制，请联系客服报告此问题("},
    {"isv.SIGN_NAME_ILLEGAL", "短信签名名称不符合规范，请联系客服报告此问("},
    {"isv.SIGN_FILE_LIMIT", "签名认证材料附件大小超过限制，请联系客服报告此问题("},
    {"isv.SIGN_OVER_LIMIT", "签名的名称或申请说明的字数超过限制，请联系客服报告此问题("},
    {"isv.TEMPLATE_OVER_LIMIT", "模板的名称、内容或申请说明的字数超过限制，请联系客服报告此问题("},
};

// Cuts at the first colon: "main:anna" gives "anna", "a:b:c" gives "b:c", and a name without a
// colon comes back unchanged. Callers may therefore pass the full or the short name.
QString StaffPart(const QString &userName)
{
    const int colon = userName.indexOf(u':');
    return colon < 0 ? userName : userName.mid(colon + 1);
}

// "true"/"false" in any case, or a number (0 false); anything else false.
bool RightValue(const QString &text)
{
    const QString value = text.trimmed();
    if (value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    // "false" needs no case of its own: it does not parse as a number and so ends as false, like
    // any other word. "1" gives true and "0.0" false.
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    return isNumber && number != 0;
}

// Gives the descriptive text fields of SetShopData the same three flags, so they are all sent
// under the same rules.
THttpPair Text(const QString &key, const QString &value) { return HttpPair(key, value, true, true, true); }

// Shared by adding and updating a staff account, so a change here affects both. The password is
// made known to the log mask before it enters the body.
TJson StaffBody(const QString &userName, const QString &password, const QString &remark, const QString &mobile)
{
    TLogMask::AddSecret(password);
    TJson body = TJson::Object();
    body.Add("subName", StaffPart(userName));
    // An empty password is left out altogether, so an update without one sends no subPwd. Remark
    // and mobile have no such test and are passed on even when empty.
    if (!password.isEmpty())
        body.Add("subPwd", password);
    body.Add("customMemo", remark);
    body.Add("bindMobile", mobile);
    return body;
}

} // namespace

// Keeps the first three and last four characters and the length: "01234567890" has 11, so 4 stars
// give "012****7890". Up to 7 characters there is nothing between the two ends to hide. A text
// that already holds a star is returned as it is, so masking twice does no harm.
QString TVlmHelper::MaskMobile(const QString &mobile)
{
    if (mobile.size() <= 7 || mobile.contains(u'*'))
        return mobile;
    return mobile.left(3) + QString(mobile.size() - 7, u'*') + mobile.right(4);
}

namespace {

// Returns the request after Execute, not the result of Execute: the request doubles as the
// response, and callers read its success and data or chain CheckSuccess onto it. A refusal is not
// raised here.
TVlmRequestPtr Send(TVlmHelper &helper, const QString &method, const QString &gateway, TJson body)
{
    const TVlmRequestPtr request = helper.NewRequest(method, gateway);
    request->SetJsonParams(std::move(body));
    request->Execute();
    return request;
}

} // namespace

IVlmResponsePtr TVlmHelper::AddChildUser(const QString &userName, const QString &password, const QString &remark,
                                         const QString &mobile)
{
    return Send(*this, "UserSubAdd", OAuth, StaffBody(userName, password, remark, mobile));
}

// Takes the same body as AddChildUser; only the method name tells the server that the account
// exists already.
IVlmResponsePtr TVlmHelper::UpdateChildUser(const QString &userName, const QString &password, const QString &remark,
                                            const QString &mobile)
{
    return Send(*this, "UserSubUpdate", OAuth, StaffBody(userName, password, remark, mobile));
}

// Sends the short staff name. The reply is returned unchecked, so a caller that ignores it will
// miss a refused deletion.
IVlmResponsePtr TVlmHelper::DeleteChildUser(const QString &userName)
{
    return Rest("UserSubDelete", {HttpPair("subName", StaffPart(userName), true, true, true)}, OAuth);
}

IVlmResponsePtr TVlmHelper::GetChildUser(const QString &userName)
{
    return Rest("UserSubInfoGet", {HttpPair("subName", StaffPart(userName), true, false, true)}, OAuth);
}

IVlmResponsePtr TVlmHelper::ListUsers() { return Rest("UserSubListGet", THttpPairs{}, OAuth); }

// Sends the user name whole, without StaffPart, and goes to the other gateway than the staff
// account calls, as SetChildUser does.
IVlmResponsePtr TVlmHelper::ListChildRights(const QString &userName)
{
    return Rest("UserListRightsGet", {HttpPair("userName", userName, false, true)}, VlmHelperAccountsCore);
}

IVlmResponsePtr TVlmHelper::SetChildUser(const QString &userName, const QString &mobile,
                                         const QList<QPair<QString, QString>> &rights, const QString &reprintKey,
                                         const QString &remark)
{
    TJson body = TJson::Object();
    body.Add("userName", userName);
    body.Add("mobile", mobile);
    body.Add("userMemo", remark);
    body.Add("reprintKey", reprintKey);
    // Rights become entries of the same object as the fixed fields, so a right's key must not be
    // userName, mobile, userMemo or reprintKey. RightValue turns each text into a real boolean:
    // "True" and "1" are sent as true, an empty text as false.
    for (const auto &[key, value] : rights)
        body.Set(key, RightValue(value));
    return Send(*this, "UserRightsSet", VlmHelperAccountsCore, std::move(body));
}

// There is no result to inspect, so CheckSuccess is the only place where a refusal, such as a
// wrong code, comes to light.
void TVlmHelper::AddUserMobile(const QString &mobile, const QString &smsCode)
{
    TJson body = TJson::Object();
    body.Add("mobile", mobile);
    body.Add("smsCode", smsCode);
    body.Add("hardEnvInfo", GetHardwareInfos());
    Send(*this, "UserMobileAdd", OAuth, std::move(body))->CheckSuccess();
}

void TVlmHelper::DeleteUserMobile(const QString &mobile)
{
    TJson body = TJson::Object();
    body.Add("mobile", mobile);
    Send(*this, "UserMobileDelete", OAuth, std::move(body))->CheckSuccess();
}

// Both numbers are confirmed in a single call, each with its own SMS code, so the two codes must
// have been requested before.
void TVlmHelper::EditUserMobile(const QString &oldMobile, const QString &oldSmsCode, const QString &newMobile,
                                const QString &newSmsCode)
{
    Rest("UserMobileModify",
         {HttpPair("oldMobile", oldMobile, true, false, true), HttpPair("oldSmsCode", oldSmsCode, true, false, true),
          HttpPair("newMobile", newMobile, true, false, true), HttpPair("newSmsCode", newSmsCode, true, false, true),
          [this] {
              // The hardware data is a JSON value rather than a text, so its pair is filled
              // through SetPair.
              THttpPair pair;
              pair.SetPair("hardEnvInfo", GetHardwareInfos());
              return pair;
          }()},
         OAuth)
        ->CheckSuccess();
}

namespace {

// The look-up by name is a pre-login call: the peer answers it only with a fresh pre-login token.
TVlmRequestPtr UserInfoByName(TVlmHelper &helper, const QString &userName)
{
    TJson body = TJson::Object();
    body.Add("userName", userName);
    body.Add("@Authorization", "Bearer " + helper.PreLoginToken());
    return Send(helper, "UserInfoGetAes", OAuth, std::move(body));
}

} // namespace

// Meant for display: the number comes back masked. An empty name returns at once without a call,
// and a refusal gives an empty text instead of an exception, so the caller cannot tell an unknown
// account from one without a mobile.
QString TVlmHelper::GetUserMobile(const QString &userName)
{
    if (userName.isEmpty())
        return QString();
    const TVlmRequestPtr reply = UserInfoByName(*this, userName);
    return reply->GetSuccess() ? MaskMobile(reply->GetData().ValueByName("mobile")) : QString();
}

// Looks for the provider's code in the data, then in the message, and picks the most specific
// error it can. The steps rely on RaiseShopError leaving by exception: there is no return after
// it, so otherwise the code would run on into the next case.
void TVlmHelper::RaiseSmsError(const IVlmResponse &reply)
{
    TJson data = reply.GetData();
    // With no usable data, the provider's answer may be packed as JSON text in the message. A
    // plain message yields no "Code" and ends in the general error below.
    if (data.IsNull() || (data.IsObject() && data.IsEmpty()))
        data.TryParse(reply.GetMessage().toUtf8());
    const QString code = data.IsObject() ? data.ValueByName("Code") : QString();
    if (code.isEmpty())
        RaiseShopError(reply.GetCode(), reply.GetMessage(), TLogMask::Scrub(reply.GetErrorText()));
    // Exact, case-sensitive search. A known code raises -2 with the table's text, the code and the
    // closing bracket, as in "手机号码格式错误，请检查后重新输入(isv.MOBILE_NUMBER_ILLEGAL)。".
    for (const auto &[known, text] : SmsErrors)
        if (code == QLatin1String(known))
            RaiseShopError(-2, QString::fromUtf8(text) + code +
                                   (code == QLatin1String("isv.SIGN_NAME_ILLEGAL") ? QString::fromUtf8(")题。")
                                                                                   : QString::fromUtf8(")。")));
    // A code not in the table raises -99 with the provider's own message, or with the whole JSON
    // when that is empty. The JSON goes along as detail in both cases, so the unknown code is not
    // lost.
    const QString dataText = QString::fromUtf8(data.ToUtf8());
    const QString message = data.IsObject() ? data.ValueByName("Message") : QString();
    RaiseShopError(-99, message.isEmpty() ? dataText : message, dataText);
}

QString TVlmHelper::AuthUrl(const QString &platformCode)
{
    const QString shopType = TargetShopType(platformCode, true);
    const IVlmResponsePtr reply =
        Rest("AuthorizeLoginUrlGet", {HttpPair("shopType", shopType, false, true)}, OAuth)->CheckSuccess();
    // The address comes either as a bare string or under "loginUrl" in an object; both forms are
    // accepted.
    const TJson data = reply->GetData();
    return data.IsString() ? data.AsString() : data.ValueByName("loginUrl");
}

IVlmResponsePtr TVlmHelper::AuthConfirm(const QString &platformCode, const QString &state)
{
    const QString shopType = TargetShopType(platformCode, true);
    THttpPair isYun;
    isYun.SetPair("isYun", false, true);
    // The confirmation may hand out the shop's tokens: they never reach a log line.
    const TVlmRequestPtr request = NewRequest("AuthorizeConfirm", OAuth);
    // Must precede Execute. The calls through Rest offer no step in between for this, so the
    // request is assembled by hand here.
    request->SetSecretReply(true);
    // The method name is given twice, here and to NewRequest; keep the two the same.
    request->SetJsonParams(HttpPairsToJson("AuthorizeConfirm", {HttpPair("shopType", shopType, false, true),
                                                                HttpPair("state", state, false, true), isYun}));
    return request->Execute();
}

IVlmResponsePtr TVlmHelper::GetShopBaseInfo(qint64 shopId)
{
    return Rest("ShopBaseInfoGet", {HttpPair("shopId", QString::number(shopId), false, true)}, OAuth);
}

// Without an access token no call is made and the result is a null pointer, so callers must test
// it before use.
IVlmResponsePtr TVlmHelper::GetShops()
{
    if (GetAccessToken().isEmpty())
        return nullptr;
    return Rest("ShopBaseListGet", THttpPairs{}, OAuth);
}

// Each id becomes a pair without a name, and these pairs form the list under "shopIds": for 7 and
// 9 it holds two nameless elements. The list is not tested for being empty, so the call goes out
// in that case too.
void TVlmHelper::DeleteUserShops(const QList<qint64> &shopIds)
{
    THttpPairs ids;
    for (qint64 id : shopIds) {
        THttpPair element;
        element.SetPair(QString(), id, true);
        ids.push_back(element);
    }
    THttpPair list;
    list.SetPair("shopIds", ids, true, false, true);
    THttpPair isYun;
    isYun.SetPair("isYun", false, true);
    Rest("UserShopDelete", {list, isYun}, OAuth)->CheckSuccess();
}

// A refusal by the server is reported as false and its reason is dropped. The platform code is
// sent as given, without TargetShopType.
bool TVlmHelper::AddUserShop(const QString &shopName, const QString &platformCode)
{
    return Rest("UserShopAdd", {HttpPair("shopName", shopName, false, true), HttpPair("shopType", platformCode, false, true)},
                VlmHelperAccountsCore)
        ->GetSuccess();
}

// The account is not a parameter: the user name is taken from this client. The other fields are
// passed on as they come, with no checks here, and the reply is left to the caller.
IVlmResponsePtr TVlmHelper::SetShopData(qint64 shopId, const QString &shopName, const QString &shopUrl,
                                        const QString &contactName, const QString &area, const QString &address,
                                        const QString &zip, const QString &mobile, const QString &phone,
                                        const QString &defaultStore, const QString &shopType)
{
    return Rest("ShopDataSet",
                {HttpPair("userName", GetUserName(), false, true),
                 HttpPair("shopId", QString::number(shopId), true, true), Text("shopName", shopName),
                 Text("shopUrl", shopUrl), Text("contactName", contactName), Text("contactArea", area),
                 Text("contactAddr", address), Text("contactZip", zip), Text("contactMobile", mobile),
                 Text("contactPhone", phone), Text("defaultStore", defaultStore),
                 HttpPair("shopType", shopType, false, true)},
                VlmHelperAccountsCore);
}
