/*
 * Fills an order from the JSON shapes of an ordinary trade, a distributor order and a dealer
 * order, and keeps it current. FromJson picks the parser by the wrapper it finds or by the "type"
 * tag, and the parser rebuilds the goods lines. Refresh tries the shop's order service first, then
 * a direct request, and ends in the same parsers. DecryptReceiver needs the privacy key that such
 * a refresh supplies, ReplaceReceiver refreshes after it has written, and DelayLoad adds invoice
 * and brands once.
 */
#include "adapters/taobao/taobao_order_item.h"

#include "adapters/taobao/taobao_ext_attrs.h"
#include "adapters/taobao/taobao_goods.h"
#include "adapters/taobao/taobao_invoice.h"
#include "adapters/taobao/taobao_json.h"
#include "adapters/taobao/taobao_order_service.h"
#include "adapters/taobao/taobao_platform_service.h"
#include "adapters/taobao/taobao_shop_item.h"
#include "adapters/taobao/taobao_ych_worker.h"
#include "data/query/database_provider.h"
#include "platform/goods/goods_list.h"
#include "platform/areas/area_item.h"
#include "platform/orders/invoice.h"
#include "platform/orders/promotion_item.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/privacy/simple_complex_search.h"
#include "runtime/clock.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "server/vlm_helper.h"

#include <QRegularExpression>

#include <cmath>

namespace {

using TaobaoJson::Gateway;
using TaobaoJson::Text;


// The parsers rename the JSON before reading it, so the snake-case name given here is turned into
// its camel-cased form: "pay_time" looks up "payTime".
template <TaobaoJson::TSnakeName Name>
QString TextOf(const TJson &json)
{
    return json.ValueByName(TaobaoJson::CamelName<Name>());
}

template <TaobaoJson::TSnakeName Name>
Currency MoneyOf(const TJson &json)
{
    return TaobaoJson::Money(json, TaobaoJson::CamelName<Name>());
}

template <TaobaoJson::TSnakeName Name>
TDateTime TimeOf(const TJson &json, const TDateTime &def = TDateTime())
{
    return TaobaoJson::Time(json, TaobaoJson::CamelName<Name>(), def);
}

QString WithoutTrailingShi(QString text)
{
    // "北京市" becomes "北京". A text without that ending stays as it is.
    while (text.endsWith(u'市'))
        text.chop(1);
    return text;
}

QString WithoutSpaces(QString text)
{
    return text.remove(u' ');
}

// Only the low byte counts, so 256 becomes 0. With capped a flag above 5 becomes 0 as well: 7
// stays 7 for a trade but is 0 for distributor and dealer orders.
TOrderFlag FlagOf(qint64 value, bool capped)
{
    const quint8 flag = quint8(value);
    return TOrderFlag(capped && flag > 5 ? 0 : flag);
}

// Only the first character stays.
QString MaskName(const QString &name)
{
    // "张三丰" becomes "张**". The test for empty keeps the count of stars from going negative.
    return name.isEmpty() ? name : name.left(1) + QString(name.size() - 1, u'*');
}

// The first 4 and the last 4 characters stay, one "*" for each between.
QString MaskNumber(const QString &text)
{
    // "12345678901" has 11 characters, so 3 stars stand between the ends: "1234***8901".
    if (text.size() > 8)
        return text.left(4) + QString(text.size() - 8, u'*') + text.right(4);
    // Under 4 characters all but the last stay, "123" becoming "12*"; from 4 to 8 the first four
    // stay, "1234567" becoming "1234***". An empty text stays empty.
    const int head = text.size() < 4 ? std::max<int>(int(text.size()) - 1, 0) : 4;
    return text.left(head) + QString(text.size() - head, u'*');
}

// Digits and "*" only, as the pattern ^[0-9*]*$ reads it (its "$" also before one final line feed); looked
// at without the pattern engine since every downloaded trade has a phone to test.
bool IsMaskedDigits(const QString &text)
{
    qsizetype end = text.size();
    if (end > 0 && text.at(end - 1) == u'\n')
        --end;
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t c = text.at(i).unicode();
        if ((c < u'0' || c > u'9') && c != u'*')
            return false;
    }
    // An empty text passes too, so a trade without a phone takes the first phone branch in
    // ReadTrade.
    return true;
}

// The paths are literals, so they are read without a text made for each trade. Under a member that may
// be missing (nullptr): the paths then start with that member's name.
const TJson *FirstPath(const TJson *json, std::initializer_list<QString> paths)
{
    // The first path that exists wins, even if the list it leads to is empty.
    for (const QString &path : paths)
        if (const TJson *found = json ? json->ItemByPath(path) : nullptr)
            return found;
    return nullptr;
}

// The platform's order type as the model's interface: a type of the model's own class is one without
// the search through the virtual bases (every downloaded order looks its type up).
IOrderTypePtr AsOrderType(const IShopIdentPtr &ident)
{
    // The result shares the ownership of ident while pointing at the order type, so it keeps the
    // object alive like any other pointer to it.
    if (TBaseOrderType *type = ExactClass<TBaseOrderType>(ident.get()))
        return IOrderTypePtr(ident, type);
    return std::dynamic_pointer_cast<IOrderType>(ident);
}

} // namespace

// RefreshTrade sends this list with the registry's field names added. The request names the fields
// it wants, so a new member read in ReadTrade normally has to be asked for here too. These are the
// marketplace's snake-case names, not the camel-cased ones of the parser.
const char *const TTaobaoOrderItem::TradeFields =
    "seller_nick,payment,seller_rate,post_fee,receiver_name,receiver_state,receiver_address,receiver_zip,"
    "receiver_mobile,receiver_phone,consign_time,received_payment,promotion_details,est_con_time,invoice_kind,"
    "receiver_country,receiver_town,order_tax_fee,paid_coupon_fee,shop_pick,tid_str,tid,num,num_iid,status,title,"
    "type,price,discount_fee,has_post_fee,total_fee,created,pay_time,modified,end_time,buyer_message,buyer_memo,"
    "buyer_flag,seller_memo,seller_flag,invoice_no,invoice_name,invoice_type,buyer_nick,trade_attr,credit_card_fee,"
    "step_trade_status,step_paid_fee,mark_desc,shipping_type,buyer_cod_fee,adjust_fee,trade_from,service_orders, "
    "buyer_rate,receiver_city,receiver_district,service_tags,orders,trade_ext,asdp_biz_type,asdp_ads,ob_tag";

TTaobaoOrderItem::TTaobaoOrderItem(const IShopItemPtr &shop, const QString &serialNo)
    : TTaobaoOrderItem(std::dynamic_pointer_cast<TTaobaoShopItem>(shop), serialNo)
{
    // A shop of another class is the order's shop all the same.
    FShop = shop;
}

TTaobaoOrderItem::TTaobaoOrderItem(const std::shared_ptr<TTaobaoShopItem> &shop, const QString &serialNo)
    : TBaseOrderItem(shop, serialNo), FTaobaoShop(shop)
{
    SetSource(TOrderSource::osTaobao);
}

QString TTaobaoOrderItem::Decrypt(const QString &text, TTaobaoKeyType type, TOrderEncryptPart part) const
{
    // Too short to be a cipher text (the shop would give it back as it is): most phones and e-mails.
    if (text.size() < 4)
        return text;
    // FParseShop is set only while ReadTrade runs; at other times the shop is looked up. Without a
    // shop the text comes back unchanged.
    const auto shop = FParseShop ? FParseShop : TaobaoShop();
    return shop ? shop->DecryptBase64(text, type, part) : text;
}

TJson TTaobaoOrderItem::CallShop(const QString &method, const THttpPairs &params) const
{
    const IShopItemPtr shop = GetShop();
    if (!shop)
        RaiseShopError(-1, QStringLiteral("订单所属店铺已不存在"));
    return shop->Rest(method, params, Gateway);
}

// A code the platform does not know becomes "fixed". Without a list of types the order's type is
// set to null.
void TTaobaoOrderItem::SetTaobaoOrderType(const QString &code)
{
    const auto platform = TTaobaoShopPlatformService::Instance();
    const IOrderTypesPtr types = platform ? platform->GetOrderTypes() : nullptr;
    IOrderTypePtr type = types ? AsOrderType(types->Find(code)) : nullptr;
    if (!type && types)
        type = AsOrderType(types->Find(QStringLiteral("fixed")));
    SetOrderType(type);
}

// The wrappers are tested first and the "type" tag only after them, so a wrapped answer is read by
// its shape whatever the tag says. What remains is taken for a trade; without a "trade" member it
// changes only the pay type and the origin.
void TTaobaoOrderItem::FromJson(const TJson &source)
{
    SetPayType(TOrderPayType::ptAlipay);
    if (const TJson *trade = source.Find(QStringLiteral("trade_fullinfo_get_response")))
        return ParseTrade(*trade);
    // The camel-cased wrapper counts only when no "trade" stands beside it; a source that has both
    // goes on to the tests below.
    if (source.Contains(QStringLiteral("tradeFullinfoGetResponse")) && !source.Contains(QStringLiteral("trade")))
        return ParseTrade(source[QStringLiteral("tradeFullinfoGetResponse")]);
    const TJson *purchase = source.ItemByPath(QStringLiteral("fenxiao_orders_get_response.purchase_orders.purchase_order"));
    // Only the first order of the list is read, since this object holds a single order.
    if (purchase && purchase->IsArray() && purchase->Count() > 0)
        return ParseDistributorOrder((*purchase)[0]);
    const TJson *dealer =
        source.ItemByPath(QStringLiteral("fenxiao_dealer_requisitionorder_query_response.dealer_orders.dealer_order"));
    if (dealer && dealer->IsArray() && dealer->Count() > 0)
        return ParseDealerOrder((*dealer)[0]);
    // A bare order has no wrapper to tell its kind, so the tag decides.
    const QString type = GetTags().Values(QStringLiteral("type"));
    if (type == QLatin1String("fenxiao"))
        return ParseDistributorOrder(source);
    if (type == QLatin1String("jingxiao"))
        return ParseDealerOrder(source);
    ParseTrade(source);
}

// Spares the copy that ParseTrade makes: the trade is renamed in the caller's own tree, whose
// snake-case names can no longer be found afterwards. Other shapes go through FromJson and are
// copied there.
void TTaobaoOrderItem::FromParsedText(TJson &source, const QByteArray &text)
{
    const QString member = QStringLiteral("trade_fullinfo_get_response");
    // Found for reading: the renaming below changes a parsed tree's names where they are, and the tree
    // need not learn that its nodes may have been written (it would then free them one by one).
    const TJson *node = std::as_const(source).Find(member);
    if (!node)
        return FromJson(source);
    SetPayType(TOrderPayType::ptAlipay);
    // The origin is taken from the text as it arrived, so the renaming below does not show in it.
    SetOriginUtf8(text, member);
    const TJson *trade = node->Find(QStringLiteral("trade"));
    if (!trade)
        return;
    // source is a non-const reference, so writing through this cast is allowed; const was only
    // added for the lookup.
    CamelCaseJsonNames(const_cast<TJson &>(*trade));
    ReadTrade(*trade);
}

void TTaobaoOrderItem::ParseTrade(const TJson &node)
{
    // Taken before the copy is renamed, so the origin keeps the names as they came. Refresh hands
    // another order's origin text to FromJson, where its "trade" member is found again.
    SetOriginJson(node);
    const TJson *found = node.Find(QStringLiteral("trade"));
    if (!found)
        return;
    TJson trade = *found;
    CamelCaseJsonNames(trade);
    ReadTrade(trade);
}

// Expects camel-cased names. The order of steps matters: the serial number is the key of the
// attributes, a time from tradeAttr is the fallback for the dated fields after it, and the goods
// lines must exist before service orders are matched with them.
void TTaobaoOrderItem::ReadTrade(const TJson &trade)
{
    struct TParseShop {
        std::shared_ptr<TTaobaoShopItem> &shop;
        // Lets go of the shop at the end of the read, also when a field raises. In between Decrypt
        // uses it for field after field without looking it up each time.
        ~TParseShop() { shop.reset(); }
    } parseShop{FParseShop = TaobaoShop()};
    const auto normal = TTaobaoKeyType::tktNormal;
    // Every member the trade is read for, found in one pass.
    const TaobaoJson::TFields<"tid", "buyer_open_uid", "buyerNick", "type", "status", "seller_memo", "payment", "oaid",
                              "discount_fee", "trade_from", "express_agency_fee", "sellerFlag", "receiver_name",
                              "receiver_country", "receiver_state", "receiver_city", "receiver_district", "receiver_town",
                              "receiver_address", "receiver_zip", "serviceTags", "receiver_mobile", "receiver_phone",
                              "buyer_message", "buyer_email", "promotionDetails", "deliveryCps", "promiseSignTime",
                              "tradeAttr", "total_fee", "created", "pay_time", "modified", "consign_time", "est_con_time",
                              "esDate", "post_fee", "orders", "asdpBizType", "asdpAds", "serviceOrders", "obTag">
        f(trade);

    FSerialNo = f.Text<"tid">();
    FBuyerId = f.Text<"buyer_open_uid">();
    FOriginBuyerNick = f.Text<"buyerNick">();
    FBuyerNick = Decrypt(FOriginBuyerNick, normal, TOrderEncryptPart::epNick);
    const TJson *type = f.Find<"type">();
    // A missing or null type counts as "fixed", the same type an unknown code falls back to.
    SetTaobaoOrderType(!type || type->IsNull() ? QStringLiteral("fixed") : f.Peek<"type">().Text());
    FStatus = TTaobaoOrderService::OrderStatus(f.Peek<"status">().Text());
    FSellerRemark = f.Text<"seller_memo">();
    FPayAmount = f.Money<"payment">();
    FPrivacyKey = f.Text<"oaid">();
    // Reset because the same object may be read again by Refresh, and old amounts must not stay.
    FPlatformDiscount = FSellerDiscount = FCaptialDiscount = Currency();
    FDiscountAmount = f.Money<"discount_fee">();
    FIdCardName.clear();
    FIdCardNo.clear();
    // The numbers of the lines are appended to this further down; without the reset each refresh
    // would repeat them.
    FLogisticsNo.clear();
    SetLogisticsId(QString());
    FSource = TOrderSource::osTaobao;
    FSourceName = TradeFromToSourceName(f.Peek<"trade_from">().Text());
    FCollectionAmount = f.Money<"express_agency_fee">();
    FFlag = FlagOf(f.Int<"sellerFlag">(), false);
    FOriginReceiverName = f.Text<"receiver_name">();
    SetReceiverName(Decrypt(FOriginReceiverName, normal, TOrderEncryptPart::epName));
    FCountry = f.Text<"receiver_country">();
    FProvince = WithoutTrailingShi(f.Text<"receiver_state">());
    FCity = f.Text<"receiver_city">();
    FCounty = f.Text<"receiver_district">();
    // Many addresses need a name at this level for the area lookup, so a missing district takes
    // the city's.
    if (FCounty.isEmpty())
        FCounty = FCity;
    FTownship = f.Text<"receiver_town">();
    FAddress = WithoutSpaces(f.Text<"receiver_address">());
    FOriginReceiverDetailAddr = FAddress;
    FZipCode = f.Text<"receiver_zip">();

    // Logistics service tags: pieces "name=value" become tags, "companyCode=…" the courier id.
    const TJson *serviceTags =
        FirstPath(f.Find<"serviceTags">(), {QStringLiteral("logisticsTag.logisticServiceTagList.logisticServiceTag"),
                                            QStringLiteral("logisticsTagList[0].logisticServiceTagList.logisticServiceTagList")});
    // A tag text "a=1;companyCode=ABC" adds both pieces as tags and sets the courier id to "ABC".
    // With several company codes the last one stays.
    for (int i = 0; serviceTags && i < serviceTags->Count(); ++i)
        for (const QString &piece : (*serviceTags)[i].ValueByName(QStringLiteral("serviceTag")).split(u';', Qt::SkipEmptyParts)) {
            if (piece.startsWith(QStringLiteral("companyCode")))
                FLogisticsId = piece.section(u'=', 1);
            GetTags().Add(piece);
        }
    // Makes GetAreaCode look the code up again for the address just read.
    FAreaCode.clear();

    // The origin member keeps the text as it came, the other one the decrypted form; the
    // receiver's name, mobile and e-mail are stored in such pairs.
    FOriginReceiverMobile = f.Text<"receiver_mobile">();
    FReceiverMobile = Decrypt(FOriginReceiverMobile, normal, TOrderEncryptPart::epPhone);
    const QString phone = f.Text<"receiver_phone">();
    QString prefix;
    QByteArray cipher;
    int version = 0;
    // Three outcomes: digits with stars or a cipher text are kept and passed to Decrypt, a
    // landline is kept readable, and anything else is dropped from both members. "138****0000"
    // passes the first test, while the hyphen in "0571-88888888" fails it.
    if (IsMaskedDigits(phone)
        || TTaobaoShopItem::ParseCipher(phone, TOrderEncryptPart::epSimple, prefix, cipher, version)) {
        FOriginReceiverPhone = phone;
        FReceiverPhone = Decrypt(phone, normal, TOrderEncryptPart::epSimple);
    } else if (IsLandlineNumber(phone)) {
        // A buyer's landline as written ("0571-88888888") is a phone the courier can call: keep it, and
        // keep its downloaded copy under the shop's own cipher like every stored receiver value, never in
        // the clear beside the protected name and mobile.
        FReceiverPhone = phone;
        FOriginReceiverPhone = FParseShop ? TSimpleComplexSearch(FParseShop->GetPlatformAccount()).EncryptText(phone)
                                          : phone;
    } else {
        FOriginReceiverPhone.clear();
        FReceiverPhone.clear();
    }
    FRemark = f.Text<"buyer_message">();
    FOriginReceiverEmail = f.Text<"buyer_email">();
    FReceiverEmail = Decrypt(FOriginReceiverEmail, normal, TOrderEncryptPart::epSimple);

    const IPromotionsPtr promotions = GetPromotions();
    promotions->Clear();
    if (const TJson *list = FirstPath(f.Find<"promotionDetails">(),
                                      {QStringLiteral("promotionDetail"), QStringLiteral("promotionDetailList")}))
        for (int i = 0; i < list->Count(); ++i) {
            const TJson &entry = (*list)[i];
            auto promotion = std::make_shared<TBasePromotionItem>(Self());
            promotion->SetCode(TextOf<"promotion_id">(entry));
            promotion->SetName(TextOf<"promotion_name">(entry));
            promotion->SetDescription(TextOf<"promotion_desc">(entry));
            promotion->SetItemId(TextOf<"gift_item_id">(entry));
            promotion->SetItemName(TextOf<"gift_item_name">(entry));
            promotion->SetItemNum(int(entry.IntByName(QStringLiteral("giftItemNum"))));
            promotion->SetDiscount(MoneyOf<"discount_fee">(entry));
            promotions->Add(promotion);
        }

    const IRegisteredExtAttrsPtr registry = TaobaoExtAttrs();
    // Adds nothing when the registry is missing or does not know the id. Mind the order: this
    // takes the value before the key, the collection's Add takes the key first.
    auto addAttr = [&](int typeId, const QString &value, const QString &key) {
        if (const IItemAttrPtr attr = registry ? registry->ItemById(typeId) : nullptr)
            GetAttrs().Add(attr, key, value);
    };
    if (f.Has<"deliveryCps">())
        addAttr(14, f.Text<"deliveryCps">(), FSerialNo);
    // The first of several sources: an attribute of type 12 or 13 and then esDate may replace it
    // below.
    FExpectEndTime = f.Time<"promiseSignTime">();
    // Emptied because est_con_time below falls back on this member, and a second read would
    // otherwise bring back the old time.
    FLatestDeliveryTime = TDateTime();
    if (const TJson *attrText = f.Find<"tradeAttr">()) {
        GetAttrs().Clear();
        TJsonParseError error;
        const TJson attrs = TJson::Parse(attrText->AsString(), &error);
        // The registry drives the loop, not the JSON: members of tradeAttr that no registered
        // field name leads to are ignored, and a text that does not parse adds nothing.
        for (int i = 0; error.ok && registry && i < registry->GetCount(); ++i) {
            const IItemAttrPtr attr = registry->GetItems(i);
            const QString field = attr->GetFieldName();
            const TJson *value = field.isEmpty() ? nullptr : attrs.ItemByPath(field);
            if (!value)
                continue;
            const QString text = value->AsString();
            GetAttrs().Add(attr, FSerialNo, text);
            const TDateTime when = TaobaoJson::Time(text);
            // Type 12 sets the expected end outright, type 13 only while none is known, that is
            // while the value is below 1. With both present 12 wins, whichever the registry lists
            // first.
            if (attr->GetTypeId() == 10)
                FLatestDeliveryTime = when;
            else if (attr->GetTypeId() == 12 || (attr->GetTypeId() == 13 && FExpectEndTime.Value() < 1))
                FExpectEndTime = when;
        }
    }
    FPayType = TOrderPayType::ptAlipay;
    FPayName = QStringLiteral("支付宝");
    FPayNo = FSerialNo;
    FGoodsAmount = f.Money<"total_fee">();
    FCreateTime = f.Time<"created">();
    FPayTime = f.Time<"pay_time">();
    FConfirmTime = FPayTime;
    FModifiedTime = f.Time<"modified">();
    FShipTime = f.Time<"consign_time">();
    // The present value is the default: est_con_time wins when given, otherwise the time from
    // attribute 10 stays. esDate treats the expected end in the same way.
    FLatestDeliveryTime = f.Time<"est_con_time">(FLatestDeliveryTime);
    FExpectEndTime = f.Time<"esDate">(FExpectEndTime);
    FPostFee = f.Money<"post_fee">();
    // The console asked for no invoice: one of no type stands in, so none is fetched later.
    if (GetTags().Values(QStringLiteral("captureInvoice")) == QLatin1String("0") && !FInvoice)
        SetInvoice(std::make_shared<TTaobaoInvoice>(Self(), TInvoiceType::itNone));

    const IGoodsListPtr lines = GetGoodsList();
    lines->Clear();
    const TJson *orders = FirstPath(f.Find<"orders">(), {QStringLiteral("order"), QStringLiteral("orderList")});
    for (int i = 0; orders && i < orders->Count(); ++i) {
        const IGoodsItemPtr item = lines->Add();
        // A Taobao item can read the line as it is, since the whole trade is renamed already;
        // FromJson would copy and rename it once more.
        auto *taobao = ClassCast<TTaobaoGoodsItem>(item.get());
        if (taobao)
            taobao->FromCamelJson((*orders)[i]);
        else
            item->FromJson((*orders)[i]);
        TBaseGoodsItem *line = taobao ? taobao : dynamic_cast<TBaseGoodsItem *>(item.get());
        if (!line)
            continue;
        // Numbers are joined as "A,B," and the last comma goes after the loop. Every line's number
        // is added, repeats included.
        if (!line->GetLogisticsNo().isEmpty())
            FLogisticsNo += line->GetLogisticsNo() + u',';
        // The first line that names a company decides for the order; one that is set already is
        // kept.
        if (line->GetCompany() && !GetLogisticsCompany())
            SetLogisticsCompany(line->GetCompany());
    }
    if (!FLogisticsNo.isEmpty())
        FLogisticsNo.chop(1);

    // The attributes from here on are added after the tradeAttr block because that block empties
    // the collection.
    if (f.Peek<"asdpBizType">().Text() == QLatin1String("logistics_upgrade"))
        addAttr(TaobaoAttr::LogisticsUpgrade, QStringLiteral("1"), FSerialNo);
    // A comma list: "201,204" adds two attributes, and a code not listed here adds none.
    for (const QString &code : f.Text<"asdpAds">().split(u',', Qt::SkipEmptyParts)) {
        if (code == QLatin1String("201")) {
            addAttr(TaobaoAttr::OnDemandDelivery, code, FSerialNo);
        } else if (code == QLatin1String("202")) {
            addAttr(TaobaoAttr::SfDelivery, code, FSerialNo);
            addAttr(TaobaoAttr::CourierOption, QStringLiteral("{\"TIMED-DELIVERY\":{\"value\":247}}"), FSerialNo);
        } else if (code == QLatin1String("203")) {
            addAttr(TaobaoAttr::PromisedShipment, code, FSerialNo);
        } else if (code == QLatin1String("204")) {
            addAttr(TaobaoAttr::PromisedArrival, code, FSerialNo);
        }
    }
    // A service order belongs to the lines whose serial number equals its extServiceBizId. Without
    // such a line, or without a registered id 13000, it leaves no trace.
    if (const TJson *services = FirstPath(f.Find<"serviceOrders">(),
                                          {QStringLiteral("serviceOrderList"), QStringLiteral("serviceOrder")}))
        for (int s = 0; s < services->Count(); ++s) {
            const QString bizId = (*services)[s].ValueByName(QStringLiteral("extServiceBizId"));
            for (int i = 0; i < lines->GetCount(); ++i) {
                const IGoodsItemPtr line = lines->GetItems(i);
                if (line->GetSerialNo() != bizId || !registry)
                    continue;
                if (const IItemAttrPtr attr = registry->ItemById(13000))
                    line->GetAttrs().Add(attr, bizId, (*services)[s].ValueByName(QStringLiteral("tmserSpuCode")));
            }
        }
    if (f.Peek<"obTag">().Text() == QLatin1String("lg"))
        addAttr(TaobaoAttr::BuyerUrge, TDateTime::Now().ToString(), FSerialNo);
}

// Here the origin is the renamed copy written out as text, unlike that of a trade. It has no
// wrapper, so FromJson needs the "type" tag "fenxiao" to find its way back to this method.
void TTaobaoOrderItem::ParseDistributorOrder(const TJson &source)
{
    TJson order = source;
    CamelCaseJsonNames(order);
    SetOriginText(order.ToString(true));
    const auto key = TTaobaoKeyType::tktDistributor;

    FSerialNo = TextOf<"id">(order);
    FRemark = TextOf<"memo">(order).left(1000);
    // The blank as default keeps at(0) valid when the member is missing. It matches no case, and
    // the ship type stays as it was.
    switch (order.ValueByName(QStringLiteral("shipping"), QStringLiteral(" ")).at(0).unicode()) {
    case 'F': FShipType = TShipType::stExpress; break;
    case 'E': FShipType = TShipType::stEMS; break;
    case 'O': FShipType = TShipType::stPost; break;
    case 'S': FShipType = TShipType::stFree; break;
    default: break;
    }
    FStatus = DistributorOrderStatus(TextOf<"status">(order));
    FSellerRemark = TextOf<"supplier_memo">(order).left(1000);
    FPayTime = TimeOf<"pay_time">(order);
    FModifiedTime = TimeOf<"modified">(order);
    FFlag = FlagOf(order.IntByName(QStringLiteral("supplierFlag")), true);
    const QString from = TextOf<"distributor_from">(order);
    FSourceName = from == QLatin1String("taobao") ? QStringLiteral("淘宝") : from;
    FSource = TOrderSource::osTaobao;
    FAgentNick = TextOf<"distributor_username">(order);
    if (const TJson *receiver = order.Find(QStringLiteral("receiver")); receiver && receiver->IsObject()) {
        FOriginReceiverName = receiver->ValueByName(QStringLiteral("name"));
        // Only the masked name is kept readable; the origin member holds the text as sent. The
        // buyer's nick is masked once more from it, which changes nothing: "张**" stays "张**".
        SetReceiverName(MaskName(Decrypt(FOriginReceiverName, key, TOrderEncryptPart::epName)));
        FBuyerNick = MaskName(FReceiverName);
        FProvince = WithoutTrailingShi(receiver->ValueByName(QStringLiteral("state")));
        FCity = receiver->ValueByName(QStringLiteral("city"));
        FCounty = receiver->ValueByName(QStringLiteral("district"));
        if (FCounty.isEmpty())
            FCounty = FCity;
        FTownship = receiver->ValueByName(QStringLiteral("town"));
        FAddress = TAreaItem::TrimAddress(receiver->ValueByName(QStringLiteral("address")), FProvince, FCity, FCounty,
                                          FTownship, QString(), false, 1);
        FZipCode = receiver->ValueByName(QStringLiteral("zip"));
        FOriginReceiverMobile = receiver->ValueByName(QStringLiteral("mobilePhone"));
        // A plain mobile number is not sent to Decrypt. Plain or decrypted, it is masked:
        // "12345678901" becomes "1234***8901".
        FReceiverMobile = MaskNumber(TTaobaoShopItem::IsMobileNumber(FOriginReceiverMobile)
                                         ? FOriginReceiverMobile
                                         : Decrypt(FOriginReceiverMobile, key, TOrderEncryptPart::epPhone));
        FOriginReceiverPhone = receiver->ValueByName(QStringLiteral("phone"));
        FReceiverPhone = TTaobaoShopItem::IsMobileNumber(FOriginReceiverPhone) || IsLandlineNumber(FOriginReceiverPhone)
                             ? FOriginReceiverPhone
                             : MaskNumber(Decrypt(FOriginReceiverPhone, key, TOrderEncryptPart::epSimple));
        const QString oaid = receiver->ValueByName(QStringLiteral("oaid"), order.ValueByName(QStringLiteral("oaid")));
        // "DEFAULT" counts as no key. DecryptReceiver then refreshes the order first instead of
        // asking with it.
        FPrivacyKey = oaid == QLatin1String("DEFAULT") ? QString() : oaid;
    }
    SetTaobaoOrderType(QStringLiteral("fenxiao"));
    FCreateTime = TimeOf<"created">(order);
    FPostFee = MoneyOf<"post_fee">(order);
    FPayAmount = MoneyOf<"distributor_payment">(order);

    const IGoodsListPtr lines = GetGoodsList();
    lines->Clear();
    const TJson *entries = FirstPath(&order, {QStringLiteral("subPurchaseOrders.subPurchaseOrder"),
                                              QStringLiteral("subPurchaseOrders.subPurchaseOrderList")});
    // Also the divisor for the postage below; with no entries the loop does not run and nothing is
    // divided by zero.
    const int count = entries ? entries->Count() : 0;
    for (int i = 0; i < count; ++i) {
        const TJson &entry = (*entries)[i];
        auto line = std::dynamic_pointer_cast<TBaseGoodsItem>(lines->Add());
        const QString status = TextOf<"status">(entry);
        line->SetSerialNo(TextOf<"fenxiao_id">(entry));
        line->SetStatus(DistributorOrderStatus(status));
        line->SetName(TextOf<"title">(entry));
        line->SetPrice(MoneyOf<"price">(entry));
        line->SetId(TextOf<"item_id">(entry));
        line->SetQuantity(quint32(entry.IntByName(QStringLiteral("num"))));
        line->SetPayment(MoneyOf<"distributor_payment">(entry));
        // An even share, rounded per line: 10 raw units over 3 entries give 3 each, so the shares
        // need not add up to the order's postage.
        line->SetPostFee(Currency::FromRaw(std::llround(double(FPostFee.Raw()) / count)));
        line->SetSkuId(TextOf<"sku_id">(entry));
        line->SetSn(TextOf<"item_outer_id">(entry));
        if (status == QLatin1String("TRADE_REFUNDED") || status == QLatin1String("TRADE_CLOSED")) {
            line->SetRefundStatus(TRefundStatus::rsDone);
            line->SetRefundStep(TRefundStep::rsSuccess);
        } else if (status == QLatin1String("TRADE_REFUNDING")) {
            // DistributorOrderStatus does not know TRADE_REFUNDING and has given osUnknown above,
            // so the line's status is set again here.
            line->SetStatus(osAfterPay);
            line->SetRefundStatus(TRefundStatus::rsInServicing);
            line->SetRefundStep(TRefundStep::rsRequire);
        }
        auto sku = std::dynamic_pointer_cast<TBaseGoodsSku>(line->GetSkus()->Add());
        sku->SetId(line->GetSkuId());
        sku->SetOuterId(TextOf<"sku_outer_id">(entry));
        // These property texts use the full-width colon and comma: "颜色：红，尺码：M" gives "红 M".
        // Because of those separators the shared table is not used.
        sku->SetName(BuildSkuSpecName(*sku, nullptr, TextOf<"sku_properties">(entry), QChar(0xFF1A), QChar(0xFF0C)));
    }
}

// The status is read before the lines because each line takes the order's, and the postage before
// it is shared out at the end. A bare order comes here through the "type" tag "jingxiao".
void TTaobaoOrderItem::ParseDealerOrder(const TJson &source)
{
    TJson order = source;
    CamelCaseJsonNames(order);
    SetOriginText(order.ToString(true));
    FRemark.clear();
    FShipType = TShipType::stExpress;
    const QString status = TextOf<"order_status">(order);
    static const QHash<QString, TOrderStatus> statuses{
        {QStringLiteral("WAIT_FOR_SUPPLIER_AUDIT1"), osBeforePay}, {QStringLiteral("SUPPLIER_REFUSE"), osBeforePay},
        {QStringLiteral("WAIT_FOR_APPLIER_AUDIT"), osBeforePay},   {QStringLiteral("WAIT_FOR_SUPPLIER_AUDIT2"), osBeforePay},
        {QStringLiteral("BOTH_AGREE_WAIT_PAY"), osBeforePay},      {QStringLiteral("WAIT_FOR_SUPPLIER_DELIVER"), osAfterPay},
        {QStringLiteral("WAIT_FOR_APPLIER_STORAGE"), osAfterSent}, {QStringLiteral("TRADE_FINISHED"), osAfterSign},
        {QStringLiteral("TRADE_CLOSED"), osClosed}};
    // A status missing from the table keeps the order's present one; a distributor order would
    // become osUnknown instead.
    FStatus = statuses.value(status, FStatus);
    FSellerRemark = TextOf<"supplier_memo">(order).left(1000);
    FFlag = FlagOf(order.IntByName(QStringLiteral("supplierMemoFlag")), true);
    FPayTime = TimeOf<"pay_time">(order);
    FModifiedTime = TimeOf<"modified_time">(order);
    FSource = TOrderSource::osTaobao;
    FSourceName = QStringLiteral("TAOBAO");
    FAgentNick = TextOf<"applier_nick">(order);
    SetTaobaoOrderType(QStringLiteral("jingxiao"));
    FCreateTime = TimeOf<"applied_time">(order);
    FSerialNo = TextOf<"dealer_order_id">(order);
    FPostFee = MoneyOf<"logistics_fee">(order);
    FPayAmount = MoneyOf<"total_price">(order);
    const auto key = TTaobaoKeyType::tktNormal;
    if (const TJson *receiver = order.Find(QStringLiteral("receiver")); receiver && receiver->IsObject()) {
        // The receiver's name serves as the buyer's nick too, so one decryption fills both.
        FOriginBuyerNick = receiver->ValueByName(QStringLiteral("name"));
        FBuyerNick = Decrypt(FOriginBuyerNick, key, TOrderEncryptPart::epName);
        SetReceiverName(FBuyerNick);
        FOriginReceiverName = FReceiverName;
        FProvince = WithoutTrailingShi(receiver->ValueByName(QStringLiteral("state")));
        FCity = receiver->ValueByName(QStringLiteral("city"));
        FCounty = receiver->ValueByName(QStringLiteral("district"));
        if (FCounty.isEmpty())
            FCounty = FCity;
        FTownship.clear();
        FAddress = TAreaItem::TrimAddress(receiver->ValueByName(QStringLiteral("address")), FProvince, FCity, FCounty,
                                          QString(), QString(), false, 1);
        FZipCode = receiver->ValueByName(QStringLiteral("zip"));
        FReceiverMobile = Decrypt(receiver->ValueByName(QStringLiteral("mobilePhone")), key, TOrderEncryptPart::epPhone);
        FOriginReceiverMobile = FReceiverMobile;
        FReceiverPhone = Decrypt(receiver->ValueByName(QStringLiteral("phone")), key, TOrderEncryptPart::epSimple);
        FOriginReceiverPhone = FReceiverPhone;
    }
    const IGoodsListPtr lines = GetGoodsList();
    lines->Clear();
    if (const TJson *details = FirstPath(&order, {QStringLiteral("dealerOrderDetails.dealerOrderDetail")}))
        for (int i = 0; i < details->Count(); ++i) {
            const TJson &entry = (*details)[i];
            // Deleted details get no line, and so no share of the postage either.
            if (entry.BoolByName(QStringLiteral("isDeleted")))
                continue;
            auto line = std::dynamic_pointer_cast<TBaseGoodsItem>(lines->Add());
            line->SetSerialNo(TextOf<"dealer_detail_id">(entry));
            line->SetStatus(FStatus);
            line->SetName(TextOf<"product_title">(entry));
            line->SetPrice(MoneyOf<"original_price">(entry));
            line->SetId(TextOf<"product_id">(entry));
            line->SetQuantity(quint32(entry.IntByName(QStringLiteral("quantity"))));
            line->SetPayment(MoneyOf<"price_count">(entry));
            line->SetSn(TextOf<"sku_number">(entry));
            line->SetSkuId(TextOf<"sku_id">(entry));
            auto sku = std::dynamic_pointer_cast<TBaseGoodsSku>(line->GetSkus()->Add());
            sku->SetId(line->GetSkuId());
            sku->SetName(TextOf<"sku_spec">(entry));
        }
    // Shared out after the loop because only now the number of lines is known: of 3 details with 1
    // deleted, each remaining line gets half.
    for (int i = 0; i < lines->GetCount(); ++i)
        if (auto line = std::dynamic_pointer_cast<TBaseGoodsItem>(lines->GetItems(i)))
            line->SetPostFee(Currency::FromRaw(std::llround(double(FPostFee.Raw()) / lines->GetCount())));
}

TOrderStatus TTaobaoOrderItem::DistributorOrderStatus(const QString &text)
{
    // The keys are matched letter for letter, the spelling ACOUNTED included; a corrected key
    // would turn that status into osUnknown.
    static const QHash<QString, TOrderStatus> map{
        {QStringLiteral("WAIT_BUYER_PAY"), osBeforePay},
        {QStringLiteral("WAIT_SELLER_SEND_GOODS"), osAfterPay},
        {QStringLiteral("WAIT_SELLER_SEND_GOODS_ACOUNTED"), osAfterPay},
        {QStringLiteral("WAIT_BUYER_CONFIRM_GOODS"), osAfterSent},
        {QStringLiteral("WAIT_BUYER_CONFIRM_GOODS_ACOUNTED"), osAfterSent},
        {QStringLiteral("PAY_ACOUNTED_GOODS_CONFIRM"), osAfterSent},
        {QStringLiteral("PAY_WAIT_ACOUNT_GOODS_CONFIRM"), osAfterSent},
        {QStringLiteral("TRADE_FINISHED"), osAfterSign},
        {QStringLiteral("TRADE_CLOSED"), osClosed}};
    return map.value(text, osUnknown);
}

bool TTaobaoOrderItem::IsLandlineNumber(const QString &text)
{
    // Wants 0, 400 or 800 in front, then digits, spaces, "#" and "-" with at least one more digit,
    // and 7 characters in all. "0571-88888888" passes; "88888888" fails for want of the prefix.
    static const QRegularExpression pattern(QStringLiteral("^(0|400|800)[0-9 #-]*[0-9][0-9 #-]*$"));
    return text.size() >= 7 && pattern.match(text).hasMatch();
}

QString TTaobaoOrderItem::TradeFromToSourceName(const QString &tradeFrom)
{
    // Every order has one, and a shop's orders have a handful of them: each is named once per thread.
    thread_local QHash<QString, QString> named;
    if (const auto found = named.constFind(tradeFrom); found != named.constEnd())
        return *found;
    // Bounds the table. The names are returned by value, so emptying it does not touch a result
    // given out earlier.
    if (named.size() >= 1024)
        named.clear();
    // Kept as a copy of its own: the text asked about may be one that lives only for the read.
    const QString own(tradeFrom.constData(), tradeFrom.size());
    return *named.insert(own, NameTradeFrom(own));
}

// "WAP,TAOBAO,X" gives "手机;淘宝;X": a code without a name stands for itself. An empty text gives an
// empty name.
QString TTaobaoOrderItem::NameTradeFrom(const QString &tradeFrom)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("WAP"), QStringLiteral("手机")},      {QStringLiteral("HITAO"), QStringLiteral("嗨淘")},
        {QStringLiteral("TOP"), QStringLiteral("TOP平台")},   {QStringLiteral("TAOBAO"), QStringLiteral("淘宝")},
        {QStringLiteral("JHS"), QStringLiteral("聚划算")},    {QStringLiteral("CUNTAO"), QStringLiteral("村淘")}};
    QString result;
    for (const QString &piece : tradeFrom.split(u',', Qt::SkipEmptyParts)) {
        const QString name = names.value(piece, piece);
        // Looks for the name in the joined text, so "WAP,WAP" names 手机 only once.
        if (!result.contains(name))
            result += name + u';';
    }
    if (!result.isEmpty())
        result.chop(1);
    return result;
}

// An order tagged CopyAdd or ChaiFen is asked for under its source trade's number. Otherwise the
// serial number counts up to the first comma and then up to the first underscore: "123_1,456"
// gives "123".
QString TTaobaoOrderItem::GetPlatformOrderId()
{
    const QString from = GetTags().Values(QStringLiteral("top_trade_from"));
    if (from == QLatin1String("CopyAdd") || from == QLatin1String("ChaiFen"))
        return GetTags().Values(QStringLiteral("top_source_tid"));
    return FSerialNo.section(u',', 0, 0).section(u'_', 0, 0);
}

QString TTaobaoOrderItem::GetAreaCode()
{
    // Looked up on the first request and kept. When no area is found the code stays empty, and the
    // next call tries again.
    if (FAreaCode.isEmpty() && !FProvince.isEmpty())
        if (const IAreaItemPtr area = AreaRoot()->ByTownship(FProvince, FCity, FCounty, FTownship, true))
            FAreaCode = area->GetCode();
    return FAreaCode;
}

// The service's answer is used only when exactly one order came back and its origin text parses;
// in every other case the marketplace is asked directly. There, failed distributor and dealer
// requests are swallowed, while errors of RefreshTrade reach the caller.
void TTaobaoOrderItem::Refresh()
{
    const IShopItemPtr shop = GetShop();
    const IOrderServicePtr service = shop ? shop->GetOrderService() : nullptr;
    if (service) {
        TTagList options;
        options.Assign(GetTags());
        const IOrderItemsPtr found = service->FetchOrdersByIds(GetPlatformOrderId(), &options);
        if (found && found->GetCount() == 1) {
            TJsonParseError error;
            const TJson json = TJson::Parse(found->GetItems(0)->GetOriginText(), &error);
            if (error.ok) {
                // The service returned another object. Its text is read into this one, so holders
                // of this order see the new values.
                FromJson(json);
                return;
            }
        }
    }
    const QString type = GetTags().Values(QStringLiteral("type"));
    if (type == QLatin1String("fenxiao"))
        RefreshDistributorOrder(false);
    else if (type == QLatin1String("jingxiao"))
        RefreshDealerOrder(false);
    else
        RefreshTrade();
}

void TTaobaoOrderItem::RefreshTrade()
{
    QString fields = QString::fromLatin1(TradeFields);
    const IShopItemPtr shop = GetShop();
    const IOrderServicePtr service = shop ? shop->GetOrderService() : nullptr;
    // Asks for the registered attributes' own fields as well, which ReadTrade looks for in the
    // trade. Types without a field name are skipped, as they would leave an empty entry in the
    // list.
    if (const IRegisteredExtAttrsPtr registry = service ? service->GetExtAttrs() : TaobaoExtAttrs())
        for (int i = 0; i < registry->GetCount(); ++i)
            if (!registry->GetItems(i)->GetFieldName().isEmpty())
                fields += u',' + registry->GetItems(i)->GetFieldName();
    const TJson reply = CallShop(QStringLiteral("TaobaoTradeFullinfoGet"),
                                 {Text("tid", GetPlatformOrderId(), true), Text("fields", fields, true),
                                  HttpPair("includeOaid", true)});
    // A null reply leaves the order as it was, and nothing is reported.
    if (reply.IsNull())
        return;
    FromJson(reply);
    // Comes after the read because the serial number reported is the one just taken from the
    // trade.
    if (TTaobaoYchWorker *audit = TTaobaoYchWorker::Instance())
        audit->ReportOrder(QStringLiteral("下载订单"), QStringList{FSerialNo});
}

// True only when an order was read. raise decides whether an exception is passed on or becomes
// false; an empty answer gives false either way.
bool TTaobaoOrderItem::RefreshDistributorOrder(bool raise)
{
    try {
        const TJson reply = CallShop(
            QStringLiteral("TaobaoFenxiaoOrdersGet"),
            {Text("purchaseOrderId", GetPlatformOrderId()),
             HttpPair("fields", "id,memo,buyer_nick,shipping,status,supplier_memo,pay_time,modified,supplier_flag,"
                                "distributor_from,supplier_username,distributor_username,receiver,created,post_fee,"
                                "distributor_payment,sub_purchase_orders,oaid")});
        const TJson *list = reply.ItemByPath(QStringLiteral("purchaseOrders.purchaseOrderList"));
        if (!list || list->Count() == 0)
            return false;
        // Called directly because this reply names its list differently from the wrapper FromJson
        // looks for.
        ParseDistributorOrder((*list)[0]);
        return true;
    } catch (const std::exception &) {
        if (raise)
            throw;
        return false;
    }
}

bool TTaobaoOrderItem::RefreshDealerOrder(bool raise)
{
    try {
        // The id goes out as the text of a JSON array: order 123 is asked for as "[123]".
        const TJson reply = CallShop(QStringLiteral("TaobaoJdpJxTradeListGetByDealerOrderIds"),
                                     {Text("dealerOrderIds", u'[' + GetPlatformOrderId() + u']')});
        // The first entry whose response can be read as an object fills the order; unreadable ones
        // are passed over. The response comes as an object or as a string holding one.
        for (int i = 0; reply.IsArray() && i < reply.Count(); ++i) {
            const TJson *value = reply[i].Find(QStringLiteral("jdpResponse"));
            if (!value)
                continue;
            TJsonParseError error;
            const TJson response = value->IsObject() ? *value : TJson::Parse(value->AsString(), &error);
            if (!error.ok || !response.IsObject())
                continue;
            FromJson(response);
            return true;
        }
        return false;
    } catch (const std::exception &) {
        if (raise)
            throw;
        return false;
    }
}

// However many threads ask, one does the loading: the first to move the status from unknown to
// loading. The others look every 10 ms until it is loaded and then return.
void TTaobaoOrderItem::DelayLoad()
{
    bool loads = false;
    {
        // Held only to claim the work. The loading itself makes remote calls and runs without the
        // lock; the waiting threads read the status as an atomic.
        std::lock_guard lock(FDelayLock);
        if (FDelayStatus == TDelayLoadStatus::dlsUnknown) {
            FDelayStatus = TDelayLoadStatus::dlsLoading;
            loads = true;
        }
    }
    if (!loads) {
        while (FDelayStatus == TDelayLoadStatus::dlsLoading)
            TClock::Current().Sleep(10);
        return;
    }
    struct TLoaded {
        std::atomic<TDelayLoadStatus> &status;
        // Set also when the loading raises, since the waiting threads would otherwise never leave
        // their loop. It also means that a failed load is not repeated.
        ~TLoaded() { status = TDelayLoadStatus::dlsLoaded; }
    } loaded{FDelayStatus};
    // Called for its effect: it fetches the invoice unless one is set, such as the empty one
    // ReadTrade puts in for captureInvoice "0".
    GetInvoice();
    const IShopItemPtr shop = GetShop();
    auto *goods = shop ? dynamic_cast<TTaobaoGoodsService *>(shop->GetGoodsService().get()) : nullptr;
    const IGoodsListPtr lines = GetGoodsList();
    for (int i = 0; goods && i < lines->GetCount(); ++i) {
        auto line = std::dynamic_pointer_cast<TBaseGoodsItem>(lines->GetItems(i));
        // Limited to one category because every item not in the cache costs a remote read.
        if (line && line->GetCategory() == QLatin1String("1512"))
            line->SetBrandId(goods->GetCachedGoods(line->GetId())->GetBrandId());
    }
}

void TTaobaoOrderItem::StorePrivacyKey()
{
    // Bound, not spliced: the key and the order number come from the marketplace.
    try {
        GetDBProviders()->ExecuteSQL(QStringLiteral("update top_trade set top_privacy_key=:key where top_source_tid=:tid"),
                                     TIsolationLevel::ilUnspecified,
                                     {{QStringLiteral(":key"), FPrivacyKey}, {QStringLiteral(":tid"), FSerialNo}});
    } catch (const std::exception &e) {
        // The order itself holds the new key; the rows get it with the next download.
        TLog::Warning(QStringLiteral("淘宝订单"), QStringLiteral("订单 %1 的隐私键未能写入本地数据库：%2").arg(FSerialNo, QString::fromUtf8(e.what())));
    }
}

// Returns the parts that are now readable, or 0 when no receiver was taken over. It asks at most
// twice, with a refresh for a new key in between.
TOrderEncryptParts TTaobaoOrderItem::DecryptReceiver()
{
    // Without a key there is nothing to ask with; one refresh may bring it.
    if (FPrivacyKey.isEmpty())
        Refresh();
    if (FPrivacyKey.isEmpty())
        return 0;
    // Reads FPrivacyKey at the time of the call, so the second use below asks with the refreshed
    // key. An answer without a receiver gives a null value.
    auto ask = [this]() -> TJson {
        const THttpPairs query{HttpPair(QString(), THttpPairs{Text("oaid", FPrivacyKey, true), Text("tid", FSerialNo, true),
                                                              Text("scene", QStringLiteral("1007"), true)},
                                        true)};
        const TJson reply = CallShop(QStringLiteral("TaobaoTopOaidDecrypt"),
                                     {HttpPair("queryList", query, true), HttpPair("hardEnvInfo", TVlmHelper::GetCurrentHardwareInfos())});
        const TJson *list = reply.ItemByPath(QStringLiteral("receivers.receiverList"));
        return list && list->Count() > 0 ? (*list)[0] : TJson();
    };
    TJson entry = ask();
    if (entry.IsNull())
        return 0;
    if (!entry.BoolByName(QStringLiteral("matched"))) {
        // The receiver of an entry that no longer matches belongs to the old key: take the order's new key
        // from the marketplace and ask with that, and keep the receiver when that does not match either.
        const QString oldKey = FPrivacyKey;
        Refresh();
        StorePrivacyKey();
        // With no key or the same one the second request could only repeat the first, so it is not
        // sent.
        if (FPrivacyKey.isEmpty() || FPrivacyKey == oldKey)
            return 0;
        entry = ask();
        if (entry.IsNull() || !entry.BoolByName(QStringLiteral("matched")))
            return 0;
    }
    // Written only after an entry has matched, so address, name and phones come from one answer.
    FProvince = entry.ValueByName(QStringLiteral("state"));
    FCity = entry.ValueByName(QStringLiteral("city"));
    FCounty = entry.ValueByName(QStringLiteral("district"));
    FTownship = entry.ValueByName(QStringLiteral("town"));
    FAddress = WithoutSpaces(entry.ValueByName(QStringLiteral("addressDetail")));
    SetReceiverName(entry.ValueByName(QStringLiteral("name")));
    FReceiverMobile = entry.ValueByName(QStringLiteral("mobile"));
    FReceiverPhone = entry.ValueByName(QStringLiteral("phone"));
    // A fixed set: it does not depend on which of the values were filled.
    return EncryptParts({TOrderEncryptPart::epName, TOrderEncryptPart::epPhone, TOrderEncryptPart::epMobile,
                         TOrderEncryptPart::epAddress});
}

void TTaobaoOrderItem::DecryptParts(TOrderEncryptParts &parts)
{
    // The caller's set is replaced as a whole, not added to, and stays as it was when nothing
    // could be decrypted.
    if (const TOrderEncryptParts decrypted = DecryptReceiver())
        parts = decrypted;
}

void TTaobaoOrderItem::ReplaceReceiver(const QString &name, const QString &mobile, const QString &phone,
                                       const QString &province, const QString &city, const QString &county,
                                       const QString &, const QString &address, const QString &zip)
{
    // A value of just U+FEFF means "not given" and leaves its parameter out, while an empty text
    // is sent. This holds for name, address, phone and mobile; province, city, county and zip are
    // sent whatever they are.
    const QChar notSet(0xFEFF);
    auto isSet = [notSet](const QString &value) { return !(value.size() == 1 && value.at(0) == notSet); };
    // Every value may be empty: an empty phone clears the receiver's phone at Taobao.
    THttpPairs params{Text("tid", FSerialNo, true), Text("receiverState", province, true, true),
                      Text("receiverCity", city, true, true), Text("receiverDistrict", county, true, true),
                      Text("receiverZip", zip, true, true)};
    if (isSet(name))
        params.push_back(Text("receiverName", name, true, true));
    if (isSet(address))
        params.push_back(Text("receiverAddress", address, true, true));
    if (isSet(phone))
        params.push_back(Text("receiverPhone", phone, true, true));
    if (isSet(mobile))
        params.push_back(Text("receiverMobile", mobile, true, true));
    CallShop(QStringLiteral("TaobaoTradeShippingaddressUpdate"), params);
    // Reads the trade back, so the order shows what the marketplace now holds and not the values
    // passed in.
    Refresh();
}

IInvoicePtr TTaobaoOrderItem::GetInvoice()
{
    if (!FInvoice) {
        auto invoice = std::make_shared<TTaobaoInvoice>(Self(), TInvoiceType::itElectronic);
        // Stored before the fetch, so the invoice is asked for once even when nothing is found.
        // The electronic type given above does not last: Refresh resets it before asking.
        FInvoice = invoice;
        invoice->Refresh();
    }
    return FInvoice;
}

IOrderItemPtr TTaobaoOrderList::CreateOrder()
{
    return std::make_shared<TTaobaoOrderItem>(GetShop());
}

QString ParseSkuPropertiesName(const QString &text)
{
    QStringList values;
    for (const QString &pair : text.split(u';', Qt::SkipEmptyParts)) {
        // Taobao writes "property id:value id:name:value"; the ids mean nothing to a seller.
        const QStringList parts = pair.split(u':');
        // "1627:28320:颜色:红;20509:28314:尺码:M" gives "颜色:红;尺码:M". A piece of fewer than four parts
        // has no ids in front and is kept whole.
        values << (parts.size() >= 4 ? parts.mid(parts.size() - 2).join(u':') : pair);
    }
    return values.join(u';');
}
