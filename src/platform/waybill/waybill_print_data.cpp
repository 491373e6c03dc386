/*
 * Keeps the obtained waybills as an array of JSON items and attaches them to their order as an
 * extension. Indexed access goes through Item, which checks the range first. Reading a code, hint
 * or address leaves the items as they are, while GetData, GetUserData and SetUserTemplateUrl go
 * through the mutable Item and create what their path lacks.
 */
#include "platform/waybill/waybill_print_data.h"

#include "platform/orders/order_item.h"
#include "platform/model/shop_exception.h"
#include "platform/waybill/waybill_subscribes.h"

TBaseWaybillPrintData::TBaseWaybillPrintData(const IOrderItemPtr &order) : FOrder(order)
{
}

const TJson &TBaseWaybillPrintData::Item(int index) const
{
    CheckListIndex(index, FData.Count());
    return FData[index];
}

TJson &TBaseWaybillPrintData::Item(int index)
{
    CheckListIndex(index, FData.Count());
    TJson &item = FData.ItemAt(index);
    // An adapter may have written a null in the place of an empty item; the paths below need an object.
    if (!item.IsObject())
        item = TJson::Object();
    return item;
}

qint64 TBaseWaybillPrintData::GetCode(int index) const
{
    return Item(index).IntByName(QStringLiteral("code"));
}

QString TBaseWaybillPrintData::GetErrorMsg(int index) const
{
    return Item(index).ValueByName(QStringLiteral("hint"));
}

namespace {

// The object node at path, created (or made an object) when it is not one yet.
TJson &ObjectAt(TJson &item, const QString &path)
{
    // Whatever stands at the path but is not an object, such as a null or a string, is replaced
    // and its value lost. The caller gets a reference into the item, so its edits land in the
    // print data.
    TJson &node = item.ForcePath(path);
    if (!node.IsObject())
        node = TJson::Object();
    return node;
}

} // namespace

TJson &TBaseWaybillPrintData::GetData(int index)
{
    return ObjectAt(Item(index), QStringLiteral("data"));
}

QString TBaseWaybillPrintData::GetWaybillCode(int index) const
{
    return Item(index).ValueByPath(QStringLiteral("data.waybillCode"));
}

TJson &TBaseWaybillPrintData::GetUserData(int index)
{
    return ObjectAt(Item(index), QStringLiteral("customArea.userData"));
}

QString TBaseWaybillPrintData::GetUserTemplateUrl(int index) const
{
    return Item(index).ValueByPath(QStringLiteral("customArea.templateUrl"));
}

void TBaseWaybillPrintData::SetUserTemplateUrl(int index, const QString &value)
{
    Item(index).ForcePath(QStringLiteral("customArea.templateUrl")) = TJson(value);
}

std::shared_ptr<TBaseWaybillPrintData> OrderWaybillPrintData(const IOrderItemPtr &order, bool create)
{
    // An extension of another class under this id casts to null and counts as missing. Without
    // create the caller must then expect nullptr.
    auto data = std::dynamic_pointer_cast<TBaseWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid()));
    if (!data && create) {
        data = std::make_shared<TBaseWaybillPrintData>(order);
        order->GetExts()->Add(data);
    }
    return data;
}

std::vector<std::shared_ptr<TBaseWaybillPrintData>> PrepareWaybillPrintData(const std::vector<IOrderItemPtr> &orders,
                                                                            const QString &companyCode, const QString &templateUrl,
                                                                            const IWaybillSubscribeItemPtr &subscribe)
{
    std::vector<std::shared_ptr<TBaseWaybillPrintData>> datas;
    for (const IOrderItemPtr &order : orders) {
        // Waybills already in the data stay, and so does the template code; only the courier,
        // template address and outlet are overwritten.
        const auto data = OrderWaybillPrintData(order);
        data->SetCompanyCode(companyCode);
        data->SetTemplateUrl(templateUrl);
        data->SetSubscribe(subscribe);
        datas.push_back(data);
    }
    return datas;
}
