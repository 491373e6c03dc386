// shop_item_rest.cpp — the shop's gateway call.
#include "platform/shops/shop_item_rest.h"

#include "platform/model/shop_exception.h"
#include "platform/session/vlm_helper.h"
#include "runtime/clock.h"
#include "runtime/crypto.h"

namespace {

// Recurses with JsonToHttpPairs, so a JSON tree of any depth becomes a matching tree of pairs. The
// number 12 yields Value "12" without ForceAsString, while the text "12" yields the same Value
// with it; that flag is what keeps the two apart.
THttpPair PairOf(const QString &key, const TJson &value)
{
    THttpPair pair;
    pair.Key = key;
    pair.Required = true;
    pair.AllowEmpty = true;
    if (value.IsNull()) {
        pair.ForceAsString = true;
    } else if (value.IsString()) {
        pair.Value = value.StringValue();
        pair.ForceAsString = true;
    } else if (value.IsContainer()) {
        // A container fills Values and leaves Value empty; IsArray records whether it was an array
        // or an object.
        pair.IsArray = value.IsArray();
        pair.Values = TShopItemRest::JsonToHttpPairs(value);
    } else {
        pair.Value = QString::fromUtf8(value.ToUtf8());
    }
    return pair;
}

}  // namespace

THttpPairs TShopItemRest::JsonToHttpPairs(const TJson &json)
{
    THttpPairs pairs;
    for (int i = 0; i < json.Count(); ++i)
        pairs.push_back(PairOf(json.NameAt(i), json[i]));
    return pairs;
}

void TShopItemRest::DefaultCheckRestError(const QString &, const TJson &, quint8 &action, int retryTimes)
{
    // With 0, 1 or 2 re-sends made the action becomes Retry; at 3 it is left as the caller set it,
    // which is Raise in CheckReply.
    if (retryTimes < 3)
        action = Retry;
}

TJson TShopItemRest::Rest(qint64 shopId, const QString &method, const TJson &params, const QString &gateway,
                          const TCheckRestError &check)
{
    return Rest(shopId, method, JsonToHttpPairs(params), gateway, check);
}

TJson TShopItemRest::Rest(qint64 shopId, const QString &method, const THttpPairs &params, const QString &gateway,
                          const TCheckRestError &check)
{
    if (shopId == 0)
        RaiseShopError(ShopErrorCode::NotAuthorised, QString::fromUtf8("店铺未授权或授权已过期，请重新授权"));
    // The caller's list is const, so the shop's id goes onto the end of a copy.
    THttpPairs pairs = params;
    THttpPair shop;
    shop.SetPair("shopId", shopId, true);
    pairs.push_back(shop);

    IVlmHelper *helper = IVlmHelper::Current();
    if (!helper)
        RaiseShopError(-1, QString::fromUtf8("网关客户端尚未启动"));
    const IVlmResponsePtr reply = helper->Rest(method, pairs, gateway, {}, true);
    TJson data;
    bool parsed = false;
    // The reply's own check raises afterwards whenever the shop's decision left it unsuccessful.
    reply->EnsureSuccess([&](const IVlmResponsePtr &r) { parsed = CheckReply(r, method, check, data); });
    // Only an accepted reply sets parsed. After a re-send the local data may still hold the
    // earlier failure, so the reply is asked again.
    return parsed ? data : reply->GetData();
}

bool TShopItemRest::CheckReply(const IVlmResponsePtr &reply, const QString &method, const TCheckRestError &check,
                               TJson &data)
{
    if (reply->GetSuccess())
        return false;
    // A marketplace error that arrives as JSON text in "msg" becomes structured data.
    data = reply->GetData();
    if (data.IsNull()) {
        TJson parsed;
        if (parsed.TryParse(reply->GetMessage().toUtf8()))
            data = std::move(parsed);
    }
    // Starting from Raise means that an empty check, or one that leaves the action alone, ends in
    // an exception.
    quint8 action = Raise;
    const IVlmRequestPtr request = reply->GetRequest();
    if (check)
        check(request ? request->GetMethod() : method, data, action, request ? request->GetRetryTimes() : 0);
    switch (action) {
    case Raise:
        // There is no break here: the case relies on RaiseShopError throwing, otherwise control
        // would run on into Accept.
        RaiseShopError(reply->GetCode(), reply->GetMessage(), reply->GetErrorText());
    case Accept:
        // The adapter reads the marketplace's error details from the data itself.
        reply->SetSuccess(true);
        return true;
    case Retry:
        // Waits 1000 to 2999 ms; the random part spreads out calls that failed together.
        TClock::Current().Sleep(1000 + RandomBelow(2000));
        if (request)
            request->Retry();
        return false;
    default:
        return false;
    }
}
