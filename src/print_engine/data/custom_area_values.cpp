/*
 * Builds the JSON object that fills a waybill's custom area, keyed by placeholder name. A caller
 * describes its order in TCustomAreaOrder, takes the group's texts from OfGroup or fills them in
 * itself, and passes both to CustomAreaValues. The chosen form decides whether numeric values go
 * in as JSON numbers or as text. The print date and time come from TClock, not from the caller.
 */
#include "print_engine/data/custom_area_values.h"

#include "print_engine/data/print_api.h"
#include "runtime/clock.h"

QString CustomAreaToday()
{
    return TClock::Current().Now().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString CustomAreaNow()
{
    return TClock::Current().Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

TCustomAreaTexts TCustomAreaTexts::OfGroup(TPrintApi &print, qint64 group)
{
    // WeightText is left empty here, so the text form shows Weight's own ToString.
    TCustomAreaTexts texts;
    texts.GoodsList = print.MyOrderList(group, false);
    texts.BuyerMessage = print.MyBuyerMessage(group, true).trimmed();
    texts.SellerMemo = print.MySellerMemo(group, true).trimmed();
    texts.CustomMemo = print.MyCustomMemo(group, true);
    texts.Gifts = print.MyGiftItemName(group);
    texts.Invoice = print.MyInvoiceInfo(group, true);
    texts.SellerFlag = print.MySellerFlag(group);
    texts.Quantity = print.MyNumSum(group);
    texts.Weight = print.MyItemWeightSum(group);
    texts.PostFee = print.MyPostFeeSum(group);
    texts.Payment = print.MyTradePaymentSum(group);
    return texts;
}

TJson CustomAreaValues(const TCustomAreaOrder &order, const TCustomAreaTexts &texts, TCustomAreaForm form)
{
    const bool typed = form == TCustomAreaForm::Typed;
    TJson values = TJson::Object();
    const auto text = [&values](const char *name, const QString &value) { values.Add(QString::fromUtf8(name), TJson(value)); };
    // A number as a JSON number where the program takes them so, else as its text.
    const auto number = [&](const char *name, const QString &shown) {
        // The typed form converts only whole numbers: "3" becomes 3, while an empty page number or
        // "1/2" stays a string.
        bool ok = false;
        const qint64 whole = shown.toLongLong(&ok);
        if (typed && ok)
            values.Add(QString::fromUtf8(name), TJson(whole));
        else
            text(name, shown);
    };
    const auto amount = [&](const char *name, const Currency &value, const QString &shown) {
        // The typed form sends the Currency as a double and ignores shown. The text form prefers
        // shown, which is how WeightText replaces Weight's text.
        if (typed)
            values.Add(QString::fromUtf8(name), TJson(value.ToDouble()));
        else
            text(name, shown.isEmpty() ? value.ToString() : shown);
    };
    number("页码", order.PageNo);
    number("总页数", order.TotalPages);
    text("打印日期", CustomAreaToday());
    text("打印时间", CustomAreaNow());
    text("店铺旺旺", order.ShopAccount);
    text("店铺名称", order.ShopName);
    text("店铺网址", order.ShopUrl);
    text("物品明细", texts.GoodsList);
    text("买家留言", texts.BuyerMessage);
    text("卖家备注", texts.SellerMemo);
    text("自定义区", texts.CustomMemo);
    text("满就送", texts.Gifts);
    text("发票信息", texts.Invoice);
    // Quantity, like Group below, goes through text and is parsed back; that succeeds for every
    // qint64, so the typed form gets a number.
    number("总数量", QString::number(texts.Quantity));
    amount("总重量", texts.Weight, texts.WeightText);
    amount("总邮费", texts.PostFee, QString());
    amount("总实付金额", texts.Payment, QString());
    number("订单序号", QString::number(order.Group));
    text("订单编号", order.OrderId);
    text("成交时间", order.Created);
    text("付款时间", order.Paid);
    text("买家旺旺", order.BuyerNick);
    text("打印编号", order.DayNo);
    text("快递单号", order.WaybillNo);
    text("快递公司", order.CompanyName);
    text("分销商旺旺", order.Distributor);
    text("货到付款LC", order.CodCode);
    text("旗帜颜色", texts.SellerFlag);
    return values;
}
