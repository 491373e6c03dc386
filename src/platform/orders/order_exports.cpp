/*
 * Turns the record of an export into JSON and back, and signals it. Writing goes through the
 * interface, so another IOrderExports implementation works too, while reading builds a
 * TOrderExports. Both directions must use the same key names, or a value is lost on the way.
 */
#include "platform/orders/order_exports.h"

#include "platform/model/shop_exception.h"
#include "runtime/workers.h"

TExportItem TOrderExports::GetItems(int index) const
{
    // The vector's operator[] checks no bounds, so the index is tested against the count first.
    CheckListIndex(index, GetCount());
    return FItems[index];
}

void TOrderExports::SetItems(int index, const TExportItem &value)
{
    CheckListIndex(index, GetCount());
    FItems[index] = value;
}

void TOrderExports::SetItem(int index, const QString &shopKind, const QString &shop, const QString &tid)
{
    // Replaces an existing slot and never appends; SetCount must have made room before.
    SetItems(index, TExportItem{shopKind, shop, tid});
}

TJson OrderExportsToJson(const IOrderExports &exports)
{
    TJson json = TJson::Object();
    json.Add("fileName", exports.GetFileName());
    json.Add("fileHash", exports.GetFileHash());
    json.Add("fields", exports.GetFields());
    TJson items = TJson::Array();
    for (int i = 0; i < exports.GetCount(); ++i) {
        const TExportItem item = exports.GetItems(i);
        TJson entry = TJson::Object();
        entry.Add("shopKind", item.Kind);
        entry.Add("shop", item.Shop);
        entry.Add("tid", item.TId);
        items.Add(entry);
    }
    json.Add("items", items);
    return json;
}

std::shared_ptr<TOrderExports> OrderExportsFromJson(const TJson &json)
{
    auto exports = std::make_shared<TOrderExports>();
    exports->SetFileName(json.ValueByName(QStringLiteral("fileName")));
    exports->SetFileHash(json.ValueByName(QStringLiteral("fileHash")));
    exports->SetFields(json.ValueByName(QStringLiteral("fields")));
    // Find is asked only of an object. A missing "items", or one that is no array, gives a record
    // with no items.
    const TJson *items = json.IsObject() ? json.Find(QStringLiteral("items")) : nullptr;
    const int count = items && items->IsArray() ? items->Count() : 0;
    // Creates all slots before the loop, because SetItem can only fill indexes below the count.
    exports->SetCount(count);
    for (int i = 0; i < count; ++i) {
        const TJson &item = (*items)[i];
        exports->SetItem(i, item.ValueByName(QStringLiteral("shopKind")), item.ValueByName(QStringLiteral("shop")),
                         item.ValueByName(QStringLiteral("tid")));
    }
    return exports;
}

void RaiseOrdersExported(const IOrderExports &exports)
{
    Workers().Signal(QStringLiteral("Orders.Exported"), OrderExportsToJson(exports));
}
