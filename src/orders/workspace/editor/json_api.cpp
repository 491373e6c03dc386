// json_api.cpp — the parameter texts of the add/edit windows.
#include "orders/workspace/editor/json_api.h"

#include "runtime/json.h"

#include <initializer_list>
#include <utility>

namespace {

// Every value is written as a JSON text, empty ones included, so a reader finds each member of its
// kind. Names go through fromLatin1 and must stay within Latin-1.
QString JsonApiText(std::initializer_list<std::pair<const char *, QString>> members)
{
    TJson json = TJson::Object();
    for (const auto &[name, value] : members)
        json.Set(QString::fromLatin1(name), TJson(value));
    return json.ToString();
}

} // namespace

QString TJsonApi::GetTradeAddEdtJson(const QString &myDoType, const QString &tid, const QString &xuhao)
{
    return JsonApiText({{"MyDoType", myDoType}, {"top_tid", tid}, {"top_xuhao", xuhao}});
}

// The parameter order differs from the member order, and all six are plain strings, so the
// compiler won't notice swapped arguments. The oid comes last here.
QString TJsonApi::GetOrderAddEdtJson(const QString &myDoType, const QString &tid, const QString &skuId,
                                     const QString &numIid, const QString &xuhao, const QString &oid)
{
    return JsonApiText({{"MyDoType", myDoType},
                        {"top_tid", tid},
                        {"top_oid", oid},
                        {"top_xuhao", xuhao},
                        {"top_num_iid", numIid},
                        {"top_sku_id", skuId}});
}

QString TJsonApi::GetItemAddEdtJson(const QString &myDoType, const QString &outerIid)
{
    return JsonApiText({{"MyDoType", myDoType}, {"top_outer_iid", outerIid}});
}

QString TJsonApi::GetItemSkuAddEdtJson(const QString &myDoType, const QString &outerIid, const QString &outerSid)
{
    return JsonApiText({{"MyDoType", myDoType}, {"top_outer_iid", outerIid}, {"top_outer_sid", outerSid}});
}

// A text that isn't an object gives an empty result, so callers can't tell that case from an empty
// member.
QString TJsonApi::Member(const QString &json, const QString &name)
{
    const TJson parsed = TJson::Parse(json);
    return parsed.IsObject() ? parsed.ValueByName(name) : QString();
}

// When the text is no object, its content is dropped and a new object started: "[1]" with top_tid
// set to "5" becomes an object holding just top_tid.
QString TJsonApi::WithMember(const QString &json, const QString &name, const QString &value)
{
    TJson parsed = TJson::Parse(json);
    if (!parsed.IsObject())
        parsed = TJson::Object();
    parsed.Set(name, TJson(value));
    return parsed.ToString();
}
