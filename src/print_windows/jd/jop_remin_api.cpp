/*
 * Turns waybill and vendor calls into signed form requests for JD's gateway and passes them to the
 * relay call inherited from the base class. Each public call collects its arguments in a JSON
 * object and goes through Invoke, which adds the time and the application keys; BuildRequest then
 * writes the request text and has Signature compute its last field. The request record and its two
 * addresses serialize themselves, while LoadSorting works in the other direction, filling a result
 * record from parsed reply data. No state is kept between calls, so they need no particular order
 * among themselves.
 */
#include "print_windows/jd/jop_remin_api.h"

#include "adapters/jd/jd_keys.h"
#include "platform/helpers/str_api.h"
#include "runtime/date_time.h"

namespace {

// Hands a Currency to the JSON as a double, so weights, volumes and amounts all take the same
// numeric route. Fixed-point exactness ends here: do any sums on the Currency values before
// serializing.
TJson ReminMoney(const Currency &value)
{
    return TJson(value.ToDouble());
}

} // namespace

// All eight members are added even when their strings are empty, so the object has the same shape
// for a sender and a receiver.
TJson TJingDongWaybillAddress::ToJson() const
{
    TJson json = TJson::Object();
    json.Add(QStringLiteral("provinceName"), provinceName);
    json.Add(QStringLiteral("cityName"), cityName);
    json.Add(QStringLiteral("countryName"), countryName);
    json.Add(QStringLiteral("countrysideName"), countrysideName);
    json.Add(QStringLiteral("address"), address);
    json.Add(QStringLiteral("contact"), contact);
    json.Add(QStringLiteral("phone"), phone);
    json.Add(QStringLiteral("mobile"), mobile);
    return json;
}

// The member names are the wire names and must stay spelled as they are. Nothing is checked or
// left out: an unset field goes out with its default, such as 0, false or an empty string, so the
// caller has to fill in what the chosen waybill needs.
TJson RJingDongWaybillRequest::ToJson() const
{
    TJson json = TJson::Object();
    json.Add(QStringLiteral("waybillType"), waybillType);
    json.Add(QStringLiteral("waybillCount"), waybillCount);
    json.Add(QStringLiteral("providerCode"), providerCode);
    json.Add(QStringLiteral("branchCode"), branchCode);
    json.Add(QStringLiteral("settlementCode"), settlementCode);
    json.Add(QStringLiteral("salePlatform"), salePlatform);
    json.Add(QStringLiteral("platformOrderNo"), platformOrderNo);
    json.Add(QStringLiteral("vendorCode"), vendorCode);
    json.Add(QStringLiteral("vendorName"), vendorName);
    json.Add(QStringLiteral("vendorOrderCode"), vendorOrderCode);
    // Both addresses are nested as objects, not as text; only the finished request is turned into
    // a string, in JingdongLdopAlphaWaybillReceive.
    json.Add(QStringLiteral("fromAddress"), fromAddress.ToJson());
    json.Add(QStringLiteral("toAddress"), toAddress.ToJson());
    json.Add(QStringLiteral("weight"), ReminMoney(weight));
    json.Add(QStringLiteral("volume"), ReminMoney(volume));
    json.Add(QStringLiteral("goodsName"), goodsName);
    json.Add(QStringLiteral("promiseTimeType"), promiseTimeType);
    json.Add(QStringLiteral("payType"), payType);
    json.Add(QStringLiteral("goodsMoney"), ReminMoney(goodsMoney));
    json.Add(QStringLiteral("shouldPayMoney"), ReminMoney(shouldPayMoney));
    json.Add(QStringLiteral("needGuarantee"), needGuarantee);
    json.Add(QStringLiteral("guaranteeMoney"), ReminMoney(guaranteeMoney));
    json.Add(QStringLiteral("receiveTimeType"), receiveTimeType);
    json.Add(QStringLiteral("expressPayMethod"), expressPayMethod);
    json.Add(QStringLiteral("expressType"), expressType);
    return json;
}

// Overwrites the sorting fields one by one but leaves waybillCode as it was, so a number stored
// earlier survives the load. A record reused for another waybill needs Clear first, or it keeps
// the previous number.
void RJingDongSomeData::LoadSorting(const TJson &data)
{
    // The member names below are plain ASCII, which makes the Latin-1 conversion lossless.
    const auto read = [&data](QString &field, const char *name) { field = data.ValueByName(QString::fromLatin1(name)); };
    read(bigShotCode, "bigShotCode");
    read(bigShotName, "bigShotName");
    read(gatherCenterCode, "gatherCenterCode");
    read(gatherCenterName, "gatherCenterName");
    read(branchCode, "branchCode");
    read(branchName, "branchName");
    read(toBranchCode, "toBranchCode");
    read(toBranchName, "toBranchName");
    read(toCrossCode, "toCrossCode");
    read(toTabletrolleyCode, "toTabletrolleyCode");
    read(fromBranchCode, "fromBranchCode");
    read(fromBranchName, "fromBranchName");
    read(fromCrossCode, "fromCrossCode");
    read(fromTabletrolleyCode, "fromTabletrolleyCode");
    read(secondSectionCode, "secondSectionCode");
    read(thirdSectionCode, "thirdSectionCode");
    read(packageNo, "packageNo");
    read(orderSign, "orderSign");
    read(road, "road");
}

// Name and value pairs are joined without separators, in ascending order of the names, and the
// server has to arrive at the same text. With secret "x", JSON "{}", token "t", key "k", method
// "m" and timestamp "s", the hashed text is
// "x360buy_param_json{}access_tokentapp_keykmethodmtimestampsv2.0x". A changed order, name or
// character gives a different digest.
QString TJopReminApi::Signature(const QString &method, const QString &parameterJson, const QString &accessToken,
                                const QString &timestamp, const QString &appKey, const QString &appSecret)
{
    return TStrApi::StrToMd5Hex(appSecret + QStringLiteral("360buy_param_json") + parameterJson + QStringLiteral("access_token")
                                + accessToken + QStringLiteral("app_key") + appKey + QStringLiteral("method") + method
                                + QStringLiteral("timestamp") + timestamp + QStringLiteral("v") + Version + appSecret);
}

QString TJopReminApi::BuildRequest(const QString &method, const TJson &parameters, const QString &accessToken,
                                   const QString &timestamp, const QString &appKey, const QString &appSecret)
{
    // Serialized once and used for both the field and the signature, so the signed text is exactly
    // the text that is sent.
    const QString json = parameters.ToString();
    // Token, application key and method are inserted without escaping, so they must not contain
    // characters with a meaning in a form body, such as "&" or "+". The sign field comes last and
    // is not part of the signed text.
    return QStringLiteral("360buy_param_json=") + TStrApi::StrToUtf8UrlEncode(json) + QStringLiteral("&access_token=")
        + accessToken + QStringLiteral("&app_key=") + appKey + QStringLiteral("&method=") + method
        + QStringLiteral("&timestamp=") + TStrApi::StrToUtf8UrlEncode(timestamp) + QStringLiteral("&v=") + Version
        + QStringLiteral("&sign=") + Signature(method, json, accessToken, timestamp, appKey, appSecret);
}

// The comparison is exact and case-sensitive: "jop" or an empty kind ends at the last return, just
// as an unknown platform does.
QString TJopReminApi::GetSalePlatformByShopKind(const QString &shopKind)
{
    if (shopKind == QLatin1String("Jop"))
        return QStringLiteral("0010001");
    if (shopKind == QLatin1String("Top"))
        return QStringLiteral("0010002");
    return QStringLiteral("0030001");
}

QString TJopReminApi::Invoke(const QString &method, const TJson &parameters, const QString &accessToken) const
{
    // The clock is read once per call, and BuildRequest uses that one text for both the timestamp
    // field and the signature.
    MyJopYunDingInvoke(BuildRequest(method, parameters, accessToken, TDateTime::Now().ToString(), JdKeys::AppKey(),
                                    JdKeys::AppSecret()));
}

QString TJopReminApi::JingdongSellerVenderInfoGet(const QString &accessToken) const
{
    // A call without arguments still sends its parameter field: the empty object becomes "{}",
    // which is signed like any other content.
    return Invoke(QStringLiteral("jingdong.seller.vender.info.get"), TJson::Object(), accessToken);
}

QString TJopReminApi::JingdongLdopAlphaProviderSignSuccess(const QString &accessToken, const QString &) const
{
    // JD takes the vendor from the token: the code is not sent.
    return Invoke(QStringLiteral("jingdong.ldop.alpha.provider.sign.success"), TJson::Object(), accessToken);
}

// The three codes are all strings, so the compiler won't notice swapped arguments; here the branch
// comes before the provider, while the JSON lists the provider first.
QString TJopReminApi::JingdongLdopAlphaVendorStockQueryByProviderCode(const QString &accessToken, const QString &vendorCode,
                                                                      const QString &branchCode,
                                                                      const QString &providerCode) const
{
    TJson parameters = TJson::Object();
    parameters.Add(QStringLiteral("vendorCode"), vendorCode);
    parameters.Add(QStringLiteral("providerCode"), providerCode);
    parameters.Add(QStringLiteral("branchCode"), branchCode);
    return Invoke(QStringLiteral("jingdong.ldop.alpha.vendor.stock.queryByProviderCode"), parameters, accessToken);
}

QString TJopReminApi::JingdongLdopAlphaWaybillReceive(const QString &accessToken, const RJingDongWaybillRequest &request) const
{
    TJson parameters = TJson::Object();
    // The request travels as a string inside the JSON, not as a nested object: {"waybillType":1}
    // becomes {"content":"{\"waybillType\":1}"}. The inner quotes are therefore escaped once here,
    // and BuildRequest URL-encodes the whole afterwards.
    parameters.Add(QStringLiteral("content"), request.ToJson().ToString());
    return Invoke(QStringLiteral("jingdong.ldop.alpha.waybill.receive"), parameters, accessToken);
}

QString TJopReminApi::JingdongLdopAlphaVendorBigshotQuery(const QString &accessToken, const QString &waybillCode,
                                                          const QString &providerCode) const
{
    TJson parameters = TJson::Object();
    parameters.Add(QStringLiteral("waybillCode"), waybillCode);
    parameters.Add(QStringLiteral("providerCode"), providerCode);
    return Invoke(QStringLiteral("jingdong.ldop.alpha.vendor.bigshot.query"), parameters, accessToken);
}

// The waybill list is passed on as one ready-made string, neither split nor checked here. The
// operator time is the caller's own text and is separate from the request timestamp that Invoke
// adds.
QString TJopReminApi::JingdongLdopAlphaWaybillUnbind(const QString &accessToken, const QString &providerCode,
                                                     const QString &waybillCodeList, const QString &platformOrderNo,
                                                     const QString &operatorTime, const QString &operatorName) const
{
    TJson parameters = TJson::Object();
    parameters.Add(QStringLiteral("providerCode"), providerCode);
    parameters.Add(QStringLiteral("operatorName"), operatorName);
    parameters.Add(QStringLiteral("operatorTime"), operatorTime);
    parameters.Add(QStringLiteral("platformOrderNo"), platformOrderNo);
    parameters.Add(QStringLiteral("waybillCodeList"), waybillCodeList);
    return Invoke(QStringLiteral("jingdong.ldop.alpha.waybill.unbind"), parameters, accessToken);
}
