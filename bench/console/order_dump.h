// order_dump.h — every value the adapter gives of a download's orders, written as text so that two builds'
// parse + map can be compared value for value: with VELMORA_BENCH_DUMP set to a folder, the benches that
// measure parse + map write <folder>/<program>-adapter.txt from one more pass, outside the timing.
#pragma once

#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"
#include "platform/goods/goods_spec.h"
#include "platform/model/item_ext_attr.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_list.h"
#include "platform/orders/promotion_item.h"
#include "platform/model/shop_ident.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace OrderDump {

// Turns orders into a flat list of strings, which Write joins with line breaks and saves as one
// text file. Order writes an order's own values, then its tags, attributes, promotions and goods
// lines; Line does the same for a goods line and its SKUs, and Spec walks a spec and its children.
// They all append to the same list, so the order of the calls is the order of the file, and
// leading spaces on the markers show the nesting. Dates are written as numbers with 17 significant
// digits, enough to tell any two doubles apart.
inline QString Text(const TDateTime &value) { return QString::number(value.Value(), 'g', 17); }
inline QString Text(Currency value) { return value.ToString(4); }
// The quotes make an empty value and spaces at either end visible: an empty string becomes a pair
// of quotes, not a blank line.
inline QString Text(const QString &value) { return u'"' + value + u'"'; }
// Takes integers, enums and booleans, so true is written as 1. A fraction would be cut off, which
// is why a goods line's weight and volume go through QString::number instead.
template <class T>
QString Number(T value) { return QString::number(qint64(value)); }

inline void Attrs(QStringList &out, const QString &prefix, TItemAttrs &attrs)
{
    for (int i = 0; i < attrs.Count(); ++i) {
        const TItemAttr a = attrs.GetItems(i);
        // One entry holds type id, key and value together; an attribute without a type object gets
        // a dash for the id.
        out << prefix + QStringLiteral("attr ") + (a.Attr ? QString::number(a.Attr->GetTypeId()) : QStringLiteral("-")) +
                   u' ' + Text(a.Key) + u' ' + Text(a.Value);
    }
}

inline void Tags(QStringList &out, const QString &prefix, const IExtendableObject &object, TTagList &tags)
{
    if (!object.HasTags())
        return;
    for (const QString &line : tags.Lines())
        out << prefix + QStringLiteral("tag ") + Text(line);
}

inline void Spec(QStringList &out, const QString &prefix, const IGoodsSpecPtr &spec)
{
    // The node is written before its children, so the entries follow the tree from the top down.
    // The spec must not be null, as it is read unchecked.
    out << prefix + QStringLiteral("spec ") + Text(spec->GetName()) + u' ' + Text(spec->GetId()) + u' ' +
               Text(spec->GetValue()) + u' ' + Number(spec->GetSeqNo()) + u' ' + Number(spec->GetCount()) + u' ' +
               Text(spec->ToString());
    // Each level adds one space: under a prefix of two spaces the children stand at three and
    // their children at four. A spec with no children ends the recursion.
    for (int i = 0; i < spec->GetCount(); ++i)
        Spec(out, prefix + u' ', spec->GetItems(i));
}

inline void Line(QStringList &out, IGoodsItem &g)
{
    // Each value becomes an entry of its own, without a name, so only its position after the
    // marker tells what it is. Adding, removing or moving a getter shifts the entries after it,
    // and two dumps compare only when both were written with the same list.
    out << QStringLiteral(" line") << Text(g.GetId()) << Text(g.GetSerialNo()) << Text(g.GetName()) << Text(g.GetShortName())
        << Text(g.GetCategory()) << Text(g.GetBrandId()) << Text(g.GetSn()) << Number(g.GetQuality()) << Number(g.GetStates())
        << Text(g.GetImage()) << Text(g.GetThumbUrl()) << Text(g.GetHDThumbUrl()) << Number(g.GetMaxDeliveryDelay())
        << Text(g.GetLatestCollectTime()) << Number(g.GetQuantity()) << Number(g.GetGroupRequireNum()) << Text(g.GetSkuId())
        << Number(g.GetSkuQuantity()) << Text(g.GetUserId()) << Text(g.GetSkuImage()) << Text(g.GetGroupPrice())
        << Text(g.GetPrice()) << Text(g.GetAmount()) << Text(g.GetPayment()) << Text(g.GetDiscount()) << Text(g.GetBarcode())
        << Text(g.GetWarehouse()) << Text(g.GetLocationCode()) << Text(g.GetAdminMemo()) << Text(g.GetSupplyIsd())
        << Text(g.GetPackageId()) << Text(g.GetPackageName()) << Text(g.GetRefundId()) << Text(g.GetPostFee())
        << Number(g.GetRefundStatus()) << Number(g.GetRefundStep()) << Text(g.GetRefundFee()) << Text(g.GetRefundPostFee())
        << Number(g.GetStatus()) << QString::number(g.GetWeight(), 'g', 17) << Number(g.GetCompany() != nullptr)
        << Text(g.GetCacheTime()) << Number(g.HasSkus());
    // These three values are not read through the interface; a goods item of another class simply
    // has three entries fewer.
    if (auto *base = dynamic_cast<TBaseGoodsItem *>(&g))
        out << Text(base->GetLogisticsNo()) << Text(base->GetDescription()) << QString::number(base->GetVolume(), 'g', 17);
    Tags(out, QStringLiteral("  "), g, g.GetTags());
    if (g.HasAttrs())
        Attrs(out, QStringLiteral("  "), g.GetAttrs());
    // Written before the check for SKUs, so that a line without any still shows its spec.
    Spec(out, QStringLiteral("  "), g.GetSpec());
    if (!g.HasSkus())
        return;
    const IGoodsSkuListPtr skus = g.GetSkus();
    for (int i = 0; i < skus->GetCount(); ++i) {
        const IGoodsSkuPtr s = skus->GetItems(i);
        // The last value is 1 when the SKU points back to this very goods line. The result of the
        // comparison is written, not the address, because addresses differ from run to run.
        out << QStringLiteral("  sku") << Text(s->GetId()) << Text(s->GetName()) << Number(s->GetQuantity())
            << Text(s->GetOuterId()) << Number(s->GetStates()) << Text(s->GetImage()) << Text(s->GetGroupPrice())
            << Text(s->GetPrice()) << Number(s->GetWeight()) << Text(s->GetBarcode()) << Text(s->GetStoreCode())
            << Number(s->GetGoodsItem().get() == &g);
        Spec(out, QStringLiteral("   "), s->GetSpec());
    }
}

// Every value of one order, its lines, their SKUs and specs, its tags, attributes and promotions. The
// origin text is left out (it is the reply's own text), and so are values looked up elsewhere on reading.
inline QStringList Order(IOrderItem &o)
{
    QStringList out;
    // A missing order type is written as a dash. The weight has 9 significant digits here, against
    // 17 for a goods line, so smaller differences do not show. Of the origin text only the size is
    // written.
    out << QStringLiteral("order") << Text(o.GetSerialNo()) << Text(o.GetCreateTime()) << Text(o.GetConfirmTime())
        << Text(o.GetModifiedTime()) << Text(o.GetPayTime()) << Text(o.GetCountry()) << Text(o.GetProvince())
        << Text(o.GetCity()) << Text(o.GetCounty()) << Text(o.GetTownship()) << Text(o.GetAddress()) << Text(o.GetZipCode())
        << Text(o.GetLogisticsServices()) << Text(o.GetBuyerNick()) << Text(o.GetBuyerId()) << Text(o.GetReceiverName())
        << Text(o.GetReceiverPhone()) << Text(o.GetReceiverMobile()) << Text(o.GetReceiverEmail()) << Text(o.GetPayAmount())
        << Text(o.GetGoodsAmount()) << Text(o.GetDiscountAmount()) << Text(o.GetPayNo()) << Text(o.GetPostFee())
        << Number(o.GetPayType()) << Text(o.GetPayName()) << Text(o.GetIdCardNo()) << Text(o.GetIdCardName())
        << Text(o.GetLogisticsId()) << Text(o.GetLogisticsNo()) << Text(o.GetShipTime()) << Number(o.GetShipType())
        << Text(o.GetSignatureTime()) << Text(o.GetRemark())
        << Text(o.GetOrderType() ? o.GetOrderType()->GetIdent() : QStringLiteral("-")) << Number(o.GetStatus())
        << Text(o.GetPlanTime()) << Text(o.GetLatestDeliveryTime()) << Text(o.GetExpectEndTime())
        << Text(o.GetLastUrgeTime()) << Text(o.GetSellerDiscount()) << Text(o.GetPlatformDiscount())
        << Text(o.GetCaptialDiscount()) << Text(o.GetSellerRemark()) << Number(o.GetFlag()) << Number(o.GetRefundStatus())
        << Number(o.GetRefundStep()) << Number(o.HasSubOrders()) << Number(o.GetIsO2O()) << Number(o.GetPackageCount())
        << Text(o.GetPackageId()) << QString::number(o.GetWeight(), 'g', 9) << Text(o.GetPackageDescription())
        << Text(o.GetGoodsDescription()) << Text(o.GetInsuredAmount()) << Text(o.GetCollectionAmount())
        << Text(o.GetRecvAmount()) << Number(o.GetLogisticsTransport()) << Text(o.GetLogisticsRemark())
        << Text(o.GetWarehouseCode()) << Text(o.GetBlockShipReason()) << Number(o.GetDeliveryDate())
        << Number(o.GetSignatureReturn()) << Number(o.GetSource()) << Text(o.GetSourceName()) << Text(o.GetChannel())
        << Number(o.GetRate()) << Text(o.GetPrintTime()) << Text(o.GetPushedTime()) << Text(o.GetGroupNo())
        << Text(o.GetOriginBuyerNick()) << Text(o.GetOriginReceiverName()) << Text(o.GetOriginReceiverPhone())
        << Text(o.GetOriginReceiverMobile()) << Text(o.GetOriginReceiverDetailAddr()) << Text(o.GetOriginReceiverEmail())
        << Text(o.GetAgentNick()) << Text(o.GetPrivacyKey()) << Text(o.GetLogisticsCompanyCode())
        << Number(o.GetSendByPlatform()) << Number(o.GetOriginText().size());
    Tags(out, QStringLiteral(" "), o, o.GetTags());
    // No HasAttrs check is made here, unlike for a goods line; with a count of zero nothing is
    // written.
    Attrs(out, QStringLiteral(" "), o.GetAttrs());
    const IPromotionsPtr promotions = o.GetPromotions();
    for (int i = 0; i < promotions->GetCount(); ++i) {
        const IPromotionItemPtr p = promotions->GetPromotionItems(i);
        // A marker and seven values, so two promotions add 16 entries.
        out << QStringLiteral(" promotion") << Text(p->GetCode()) << Text(p->GetName()) << Text(p->GetDescription())
            << Text(p->GetItemId()) << Text(p->GetItemName()) << Number(p->GetItemNum()) << Text(p->GetDiscount());
    }
    // The goods lines come last, each with its SKUs directly after it. An entry of this list must
    // not be null, since it is dereferenced for Line.
    const IGoodsListPtr lines = o.GetGoodsList();
    for (int i = 0; i < lines->GetCount(); ++i)
        Line(out, *lines->GetItems(i));
    return out;
}

// Writes the orders of the lists into <folder>/<program>-adapter.txt when VELMORA_BENCH_DUMP names a folder.
inline void Write(const QString &program, const std::vector<IOrderItemsPtr> &lists)
{
    // Unset and empty are treated alike: nothing is built or written, and the disk is not touched.
    const QString folder = qEnvironmentVariable("VELMORA_BENCH_DUMP");
    if (folder.isEmpty())
        return;
    // Must come before the open, because QFile does not create missing folders; an existing folder
    // is left as it is.
    QDir().mkpath(folder);
    QFile out(QDir(folder).filePath(program + QStringLiteral("-adapter.txt")));
    // Truncate drops an earlier dump of the same program, so the file holds the orders of one call
    // only. If the file cannot be opened, the function returns without a dump and without an
    // error.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // A null list is passed over. Every order ends with a line break of its own, so the next
    // marker starts on a new line. The text is encoded as UTF-8 whatever the locale, and the file
    // is not opened in text mode, so line breaks are the same bytes on every platform.
    for (const IOrderItemsPtr &list : lists)
        for (int i = 0; list && i < list->GetCount(); ++i)
            out.write((Order(*list->GetItems(i)).join(u'\n') + u'\n').toUtf8());
}

} // namespace OrderDump
