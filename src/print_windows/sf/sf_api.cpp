/*
 * Speaks the SF order interface: it writes XML requests, sends them inside a SOAP envelope and
 * returns the answer as JSON. A new order is gathered in OrderRequestXml from the group's first
 * order, its shop and the group's sums, with the receiver decrypted and both parties checked
 * before anything is sent. SoapRequest carries each kind of request through EndpointOf,
 * SoapEnvelope, ReturnOfEnvelope and XmlToJson. Shipments of several parcels need a second call
 * for sub-waybill numbers after the order is accepted. Bad data, connection errors and SOAP faults
 * raise shop errors, while a refusal of an order comes back as a reply whose Head is not "OK".
 */
#include "print_windows/sf/sf_api.h"

#include "data/lines/order_api.h"
#include "data/shops/shop_api.h"
#include "data/trades/trade_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "platform/privacy/cipher_settings.h"
#include "platform/privacy/simple_complex_search.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "print_engine/data/print_api.h"
#include "print_windows/waybill/waybill_printer_setup_controller.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "runtime/log_mask.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <functional>

namespace {

const QString SfLogTag = QStringLiteral("[顺丰接口]");
const QString SfSoapEnvelopeNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");

// One asterisk anywhere is enough for a text to count as masked.
bool SfIsMasked(const QString &text)
{
    return text.contains(u'*');
}

// The digits of a phone text whose other characters are all allowed separators; -1 when another character
// stands in it.
int SfDigitCount(const QString &text, const QString &separators)
{
    int digits = 0;
    for (const QChar c : text) {
        // isDigit also accepts digits of other scripts; the limit of 128 keeps to ASCII. A
        // full-width digit therefore falls through to the separator test and makes the result -1.
        // With the separators "- ", "12-34" gives 4 and "12x34" gives -1.
        if (c.isDigit() && c.unicode() < 128)
            ++digits;
        else if (!separators.contains(c))
            return -1;
    }
    return digits;
}

bool SfIsMobile(QString value)
{
    // Eleven digits cannot fit into ten characters, so shorter texts are refused at once.
    if (value.length() <= 10)
        return false;
    if (value.startsWith(QLatin1String("+86")))
        value = value.mid(3);
    // The prefix is removed with its plus sign, so "+86 " followed by eleven digits passes. "86"
    // without the plus stays in the count, which makes 13 digits and fails.
    return SfDigitCount(value, QStringLiteral("- ")) == 11;
}

bool SfIsLandline(const QString &value)
{
    // A hyphen at the end means that the part after it is absent, so the number is refused.
    if (value.endsWith(u'-'))
        return false;
    const int digits = SfDigitCount(value, QStringLiteral("- #"));
    // Also catches the -1 for a character that is not allowed, so the code below sees ASCII digits
    // and permitted separators only.
    if (digits <= 5)
        return false;
    QString first;
    for (const QChar c : value)
        if (c.isDigit())
            first += c;
    // A leading 0 is taken as an area code and allows up to 12 digits: "010-12345678" has 11 and
    // passes. Numbers starting with 400 or 800 get the same limit.
    if (first.startsWith(u'0'))
        return digits <= 12;
    if (first.startsWith(QLatin1String("400")) || first.startsWith(QLatin1String("800")))
        return digits <= 12;
    // Without such a prefix at most 8 digits pass, so 6 to 8 digits are a local number. An
    // eleven-digit mobile starting with 1 fails here and is left to SfIsMobile.
    return digits <= 8;
}

void SfRequire(const QString &value, const QString &text)
{
    // Trimmed for the test only, so a value of nothing but spaces is refused like an empty one.
    if (value.trimmed().isEmpty())
        RaiseShopError(ShopErrorCode::InvalidValue, text);
}

void SfValidatePhone(const QString &kind, const QString &value)
{
    ValidateValue(kind, value, [](const QString &v, bool &valid) { valid = TSfApi::IsPhoneValue(v); });
}

// The province, city, contact and telephone of the sender or the receiver, checked as the courier wants them.
struct TSfParty {
    QString Province, City, Contact, Tel;
};

TSfParty SfParty(const QString &province, const QString &city, const QString &contact, const QString &mobile,
                 const QString &phone, const QString &who, const QString &mobileKind, const QString &phoneKind)
{
    // The checks run in this order and the first one that fails raises, so the seller sees one
    // message at a time.
    SfRequire(province, who + QStringLiteral("省份不能为空，请检查数据。"));
    SfRequire(city, who + QStringLiteral("城市不能为空，请检查数据。"));
    SfRequire(contact, who + QStringLiteral("姓名不能为空，请检查数据。"));
    // The mobile wins whenever it is not empty. An invalid mobile is therefore reported and not
    // replaced by the phone, and the kind passed on matches the number that was checked.
    const QString tel = mobile.isEmpty() ? phone : mobile;
    SfValidatePhone(mobile.isEmpty() ? phoneKind : mobileKind, tel);
    return {province, city, contact, tel};
}

// Writes the Request element with its Head; body writes what goes inside Body.
QString SfRequest(const QString &service, const QString &uid, const QString &pwd,
                  const std::function<void(QXmlStreamWriter &)> &body)
{
    // No XML declaration is written, because this text becomes the content of an element in the
    // SOAP envelope. The writer escapes special characters in attributes and text.
    QString xml;
    QXmlStreamWriter w(&xml);
    w.writeStartElement(QStringLiteral("Request"));
    w.writeAttribute(QStringLiteral("service"), service);
    w.writeAttribute(QStringLiteral("lang"), QStringLiteral("zh-CN"));
    w.writeTextElement(QStringLiteral("Head"), uid + u',' + pwd);
    w.writeStartElement(QStringLiteral("Body"));
    // The body has to close each element it opens with writeStartElement; the two calls below are
    // meant for Body and Request.
    body(w);
    w.writeEndElement();
    w.writeEndElement();
    return xml;
}

// The element at the reader (a start element) and everything in it.
TJson SfElementJson(QXmlStreamReader &reader)
{
    // Copied now, because the reader moves on to other elements in the loop.
    const QString name = reader.name().toString();
    TJson object = TJson::Object();
    for (const QXmlStreamAttribute &a : reader.attributes())
        object.Add(a.name().toString(), TJson(a.value().toString()));
    QString text;
    bool children = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            children = true;
            const QString child = reader.name().toString();
            // The recursive call reads up to the child's own end tag, so an end tag met in this
            // loop belongs to the present element.
            object.Add(child, SfElementJson(reader));
        } else if (reader.isCharacters()) {
            text += reader.text();
        } else if (reader.isEndElement()) {
            break;
        }
    }
    // An element with neither attributes nor children becomes a plain string: <Head>OK</Head>
    // gives "OK", which is what the Head comparisons rely on.
    if (!children && object.Count() == 0)
        return TJson(text);
    // Text beside attributes or children is kept under the element's own name: <E code="1">bad</E>
    // gives {"code":"1","E":"bad"}. Whitespace used for indentation is dropped.
    if (!text.trimmed().isEmpty())
        object.Add(name, TJson(text));
    return object;
}

// The receiver columns of an order row the courier and the label need.
struct TSfReceiver {
    QString Name, Mobile, Phone, Address;
};

} // namespace

QString TSfApi::ChannelCode()
{
    return TCipherSettings::Value(QStringLiteral("SfChannelCode"));
}

QStringList TSfApi::Servers()
{
    QStringList servers;
    // Empty parts are skipped and the others trimmed: "a, b,,c" gives a, b and c.
    for (const QString &s : TCipherSettings::Value(QStringLiteral("SfServers")).split(u',', Qt::SkipEmptyParts))
        servers << s.trimmed();
    return servers;
}

TSfApi::TSfApi(TDbConnection *connection) : FConnection(connection) {}

QString TSfApi::WeightText(double kg)
{
    // "0.##": at most two decimals, none written when they are zero.
    QString text = QString::number(std::round(kg * 100) / 100, 'f', 2);
    // The two decimals always written guarantee a point, where this loop stops: 1.50 becomes
    // "1.5", and 10.00 becomes "10." and then "10", without losing the zero of the ten.
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// Serves two purposes: it checks the numbers of sender and receiver, and it tells
// DecryptReceiverIfNeeded whether a usable number is already there.
bool TSfApi::IsPhoneValue(const QString &value)
{
    return SfIsMobile(value) || SfIsLandline(value);
}

QString TSfApi::CargoText(const QString &titles)
{
    if (titles.length() <= MaxCargoLength)
        return titles;
    int length = MaxCargoLength;
    // The length counts UTF-16 units. When the cut would fall inside a surrogate pair, one unit
    // less is taken, so no half character is sent.
    if (titles.at(length - 1).isHighSurrogate())
        --length;
    return titles.left(length);
}

QString TSfApi::EndpointOf(const QString &url)
{
    QString address = url.trimmed();
    const bool http = address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
    const bool https = address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    // The check word travels in every request: plain http only where the address asks for it.
    if (!http && !https)
        address.prepend(QStringLiteral("https://"));
    // The query goes before the path is looked for, since a slash inside it would be taken for the
    // start of a path.
    const qsizetype query = address.indexOf(u'?');
    if (query >= 0)
        address.truncate(query);
    // A scheme is certain to be present by now, so the search succeeds and 3 skips "://".
    const qsizetype hostStart = address.indexOf(QLatin1String("://")) + 3;
    const qsizetype pathStart = address.indexOf(u'/', hostStart);
    if (pathStart < 0 || address.mid(pathStart) == QLatin1String("/")) {
        if (pathStart >= 0)
            address.truncate(pathStart);
        address += ServicePath;
    }
    return address;
}

QByteArray TSfApi::SoapEnvelope(const QString &requestXml)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    // Declaring the prefix before the first element makes the writer use "soap"; otherwise it
    // would make up a prefix.
    w.writeNamespace(SfSoapEnvelopeNs, QStringLiteral("soap"));
    w.writeStartElement(SfSoapEnvelopeNs, QStringLiteral("Envelope"));
    w.writeStartElement(SfSoapEnvelopeNs, QStringLiteral("Body"));
    // Written while the start tag of Body is still open, so the declaration lands on Body and
    // covers the operation element inside it.
    w.writeNamespace(ServiceNamespace, QStringLiteral("ns1"));
    w.writeStartElement(ServiceNamespace, OperationName);
    // Document/literal with an unqualified part, as the service's binding declares it.
    w.writeTextElement(QStringLiteral("arg0"), requestXml);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

QString TSfApi::ReturnOfEnvelope(const QByteArray &envelope)
{
    QXmlStreamReader reader(envelope);
    QString fault;
    bool inFault = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        const QStringView name = reader.name();
        // Once a Fault is seen, a "return" element no longer counts as the result, and the loop
        // goes on to find the fault text.
        if (name == QLatin1String("Fault") && reader.namespaceUri() == SfSoapEnvelopeNs) {
            inFault = true;
        } else if (inFault && name == QLatin1String("faultstring")) {
            fault = reader.readElementText();
        } else if (!inFault && name == QLatin1String("return") && reader.namespaceUri().isEmpty()) {
            // The request's answer is itself XML carried as text; the reader has already undone
            // its escaping, so XmlToJson can parse it directly.
            return reader.readElementText();
        }
    }
    // Raised after the loop, so a Fault without a faultstring is still reported as an error.
    if (inFault)
        RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("顺丰接口返回错误：") + fault);
    RaiseShopError(ShopErrorCode::InvalidValue,
                   QStringLiteral("顺丰接口返回的内容无法识别：") + (reader.hasError() ? reader.errorString() : QStringLiteral("没有返回结果")));
}

TJson TSfApi::XmlToJson(const QString &xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            // The root's own name is not part of the result, so callers' paths start below it, as
            // "Head" or "Body.OrderResponse.mailno".
            TJson root = SfElementJson(reader);
            if (!root.IsObject()) {
                // A root holding nothing but text comes back as a string. It is wrapped as
                // {"name":"text"} so that callers get an object; the reader stands on the root's
                // end tag here and still knows its name.
                TJson object = TJson::Object();
                object.Add(reader.name().toString(), root);
                return object;
            }
            return root;
        }
    }
    RaiseShopError(ShopErrorCode::InvalidValue,
                   QStringLiteral("顺丰接口返回的内容不是有效的XML：") + (reader.hasError() ? reader.errorString() : xml.left(200)));
}

QString TSfApi::MaskedForLog(const QString &requestXml)
{
    // The writer escapes "<" in text and quotes in attribute values, so neither pattern can stop
    // early inside a value.
    static const QRegularExpression head(QStringLiteral("<Head>[^<]*</Head>"));
    // Attributes are found by name, so a receiver attribute newly added to OrderRequestXml has to
    // be listed here to be masked.
    static const QRegularExpression personal(QStringLiteral("\\b(d_contact|d_tel|d_address|d_company)=\"([^\"]*)\""));
    QString text = requestXml;
    text.replace(head, QStringLiteral("<Head>******</Head>"));
    QString out;
    qsizetype last = 0;
    // The text is put together piece by piece because each replacement depends on the value found,
    // which a fixed replacement text cannot express. Without a match, last stays 0 and the whole
    // text is copied below.
    for (auto it = personal.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        out += m.captured(1) + QStringLiteral("=\"") + TLogMask::MaskPersonal(m.captured(2)) + u'"';
        last = m.capturedEnd();
    }
    out += text.mid(last);
    // The SMS service carries the receiver's mobile.
    static const QRegularExpression sms(QStringLiteral("(name=\"SMS\" value=\")([^\"]*)\""));
    // Relies on the name being written directly before the value, as the service helper in
    // OrderRequestXml does; a different order would not match.
    out.replace(sms, QStringLiteral("\\1******\""));
    return out;
}

void TSfApi::DecryptReceiverIfNeeded(TJson &row)
{
    const QString nick = row.ValueByName(QStringLiteral("top_seller_nick"));
    const TSimpleComplexSearch local(nick);
    // Values encrypted locally are decrypted with the seller's nick; anything else is taken as it
    // stands.
    const auto plain = [&](const char *column) {
        const QString text = row.ValueByName(QString::fromLatin1(column));
        return TSimpleComplexSearch::IsEncrypted(text) ? local.DecryptText(text) : text;
    };
    TSfReceiver receiver{plain("top_plain_recv_name"), plain("top_plain_recv_mobile"), plain("top_plain_recv_phone"),
                         plain("top_plain_recv_addr")};
    // One valid number is enough. A masked mobile needs no asterisk test of its own, since "*" is
    // not an allowed separator and makes IsPhoneValue fail. Phone and name are tested because a
    // good mobile alone would not reveal their masking.
    const bool readable = (IsPhoneValue(receiver.Mobile) || IsPhoneValue(receiver.Phone)) && !SfIsMasked(receiver.Phone)
        && !SfIsMasked(receiver.Name);
    if (!readable) {
        const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(row.ValueByName(QStringLiteral("top_shop_kind")));
        const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
        const IShopItemPtr shop = shops ? shops->ByPlatformAccount(nick) : nullptr;
        // When the platform or the shop is not found, the values decrypted locally are kept, and
        // the checks in SfParty decide whether they can be sent.
        if (platform && shop) {
            const QString tid = row.ValueByName(QStringLiteral("top_tid"));
            // With bit 0x80 among the platform's features the order is asked for by top_tid,
            // otherwise by top_source_tid, with top_tid again when that is empty.
            QString orderId = (platform->GetFeatures() & 0x80) != 0 ? tid : row.ValueByName(QStringLiteral("top_source_tid"));
            if (orderId.isEmpty())
                orderId = tid;
            const TPrivacyValues values = TShopPlatformServices::DecryptPrivacyIfNeeded(
                shop, orderId, receiver.Name, receiver.Mobile, receiver.Phone, receiver.Address,
                row.ValueByName(QStringLiteral("top_receiver_name")), row.ValueByName(QStringLiteral("top_receiver_mobile")),
                row.ValueByName(QStringLiteral("top_receiver_phone")), row.ValueByName(QStringLiteral("top_receiver_address")),
                row.ValueByName(QStringLiteral("top_privacy_key")), 0);
            receiver = {values.Name, values.Mobile, values.Phone, values.Address};
        }
    }
    // The results go back into the same columns, so later code reads plain values without knowing
    // which way they were obtained.
    row.Set(QStringLiteral("top_plain_recv_name"), TJson(receiver.Name));
    row.Set(QStringLiteral("top_plain_recv_mobile"), TJson(receiver.Mobile));
    row.Set(QStringLiteral("top_plain_recv_phone"), TJson(receiver.Phone));
    row.Set(QStringLiteral("top_plain_recv_addr"), TJson(receiver.Address));
}

TJson TSfApi::FirstOrderWithPlainReceiver(qint64 group)
{
    TJson first = TJson::Parse(TTradeApi(FConnection).GetJsonByXuHaoJustOne(QString::number(group), false));
    // A group without an order does not give an object; stopping here keeps the code below from
    // reading empty columns.
    if (!first.IsObject())
        RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("序号 %1 的订单不存在").arg(group));
    DecryptReceiverIfNeeded(first);
    return first;
}

QString TSfApi::OrderRequestXml(qint64 group, const TSfOrderOptions &options, const TSfAccount &account, TJson *firstOut)
{
    const TJson first = FirstOrderWithPlainReceiver(group);
    // Hands over the decrypted row so that OrderService can put the receiver into its reply
    // without decrypting again.
    if (firstOut)
        *firstOut = first;
    const auto order = [&first](const char *name) { return first.ValueByName(QString::fromLatin1(name)); };
    const QString nick = order("top_seller_nick");
    const TJson shop = TJson::Parse(TShopApi(FConnection).GetJsonBySellerNickShopKind(nick, order("top_shop_kind")));
    if (!shop.IsObject() || shop.Count() == 0)
        RaiseShopError(ShopErrorCode::InvalidValue,
                       QStringLiteral("店铺 ") + nick + QStringLiteral(" 信息不存在，店铺被删除？\r\n请尝试重新授权该店铺后重试。"));
    const auto seller = [&shop](const char *name) { return shop.ValueByName(QString::fromLatin1(name)); };

    TPrintApi print(FConnection);
    // The sums and goods texts are asked for by group number, whereas the receiver and the order
    // id come from the group's first order.
    const Currency amount = print.MyTradePaymentSum(group);
    TOrderApi lines(FConnection);
    const int quantity = lines.GetGoodsAmountByXuhao(group);
    // A fixed goods name from the settings takes precedence and is sent as written; only the
    // collected titles are shortened by CargoText. Without loaded settings the titles are used.
    QString cargo = TLocalSettings::Current() ? TLocalSettings::Current()->ValueByPath(FixedGoodsNameSetting) : QString();
    if (cargo.isEmpty())
        cargo = CargoText(lines.GetTitleListByXuHao(group));

    const TSfParty sender = SfParty(seller("top_seller_state"), seller("top_seller_city"), seller("top_seller_name"),
                                    seller("top_seller_mobile"), seller("top_seller_phone"), QStringLiteral("寄件人"),
                                    QStringLiteral("寄件人手机号"), QStringLiteral("寄件人电话号"));
    const TSfParty receiver = SfParty(order("top_receiver_state"), order("top_receiver_city"), order("top_plain_recv_name"),
                                      order("top_plain_recv_mobile"), order("top_plain_recv_phone"), QStringLiteral("收件人"),
                                      QStringLiteral("收件人手机号"), QStringLiteral("收件人联系电话号"));
    const QString &jProvince = sender.Province, &jCity = sender.City;
    const QString &dProvince = receiver.Province, &dCity = receiver.City;
    const QString sellerMobile = seller("top_seller_mobile");
    if (dProvince == QStringLiteral("海外"))
        RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("Velmora暂时不支持海外件，您可以联系客服以获得技术支持"));
    // Stays empty for other provinces, and d_country is then left out. The match is on the
    // beginning, so a longer official name that starts with one of these words counts too.
    QString dCountry;
    if (dProvince.startsWith(QStringLiteral("香港")))
        dCountry = QStringLiteral("HK");
    else if (dProvince.startsWith(QStringLiteral("澳门")))
        dCountry = QStringLiteral("MO");
    else if (dProvince.startsWith(QStringLiteral("台湾")))
        dCountry = QStringLiteral("TW");

    const QString weight = WeightText(options.AWeight);
    return SfRequest(QStringLiteral("OrderService"), account.SfUid, account.SfPwd, [&](QXmlStreamWriter &w) {
        w.writeStartElement(QStringLiteral("Order"));
        // Adds to the element opened last, so an element's attributes have to be written before
        // its first child.
        const auto attr = [&w](const char *name, const QString &value) { w.writeAttribute(QString::fromLatin1(name), value); };
        // The sub-waybill and look-up requests name the order by this same top_tid, so changing
        // the id here would cut them off from it.
        attr("orderid", order("top_tid"));
        attr("express_type", account.SfExpressType);
        attr("j_country", QString());
        attr("j_province", jProvince);
        attr("j_city", jCity);
        attr("j_company", seller("top_shop_name"));
        attr("j_contact", sender.Contact);
        attr("j_tel", sender.Tel);
        attr("declared_value", amount.ToString(3));
        attr("declared_value_currency", QStringLiteral("CNY"));
        attr("j_address", jProvince + jCity + seller("top_seller_district") + seller("top_seller_address"));
        if (!dCountry.isEmpty())
            attr("d_country", dCountry);
        attr("d_province", dProvince);
        attr("d_city", dCity);
        attr("d_company", order("top_buyer_nick"));
        attr("d_contact", receiver.Contact);
        attr("d_tel", receiver.Tel);
        attr("d_address", dProvince + dCity + order("top_receiver_district") + order("top_receiver_town") + order("top_plain_recv_addr"));
        // The order itself asks for one number. Further parcels are requested by OrderService: for
        // three parcels, one comes from here and two from OrderZDService.
        attr("parcel_quantity", QStringLiteral("1"));
        attr("pay_method", account.SfPayMethod);
        attr("routelabelForReturn", QStringLiteral("1"));
        attr("routelabelService", QStringLiteral("1"));

        w.writeStartElement(QStringLiteral("OrderOption"));
        if (!account.SfCustid.isEmpty())
            attr("custid", account.SfCustid);
        attr("cargo", cargo);
        attr("cargo_count", QString::number(quantity));
        attr("cargo_unit", QString());
        attr("cargo_weight", weight);
        attr("cargo_amount", QString());
        attr("cargo_total_weight", weight);
        attr("sendstarttime", QString());
        attr("remark", QStringLiteral("转寄协议客户"));
        const auto service = [&](const char *name, std::initializer_list<std::pair<const char *, QString>> values) {
            // An empty element stays open for attributes until the next element is written, so the
            // attr calls below still belong to it, and no writeEndElement may follow.
            w.writeEmptyElement(QStringLiteral("AddedService"));
            attr("name", QString::fromLatin1(name));
            for (const auto &[key, value] : values)
                attr(key, value);
        };
        if (options.SfCod)
            service("COD", {{"value", amount.ToString()}, {"value1", account.SfCustid}});
        if (options.SfInsure)
            service("INSURE", {{"value", (options.AInsure > Currency() ? options.AInsure : amount).ToString()}});
        if (options.SfMsg)
            service("MSG", {{"value", sellerMobile}});
        if (options.SfSms)
            service("SMS", {{"value", order("top_receiver_mobile")}});
        if (options.AIsFresh)
            service("IN41", {});
        // Closes OrderOption, so OtherInfo becomes its neighbour inside Order. The last call of
        // this block closes Order.
        w.writeEndElement();

        w.writeEmptyElement(QStringLiteral("OtherInfo"));
        attr("key", QStringLiteral("channelCode"));
        attr("value", ChannelCode());
        w.writeEndElement();
    });
}

QString TSfApi::OrderZDRequestXml(const QString &orderId, int childCount, const QString &SfUid, const QString &SfPwd)
{
    return SfRequest(QStringLiteral("OrderZDService"), SfUid, SfPwd, [&](QXmlStreamWriter &w) {
        w.writeEmptyElement(QStringLiteral("OrderZD"));
        w.writeAttribute(QStringLiteral("orderid"), orderId);
        // The count leaves out the main parcel, which already has its number from the order.
        w.writeAttribute(QStringLiteral("parcel_quantity"), QString::number(childCount));
    });
}

QString TSfApi::OrderSearchRequestXml(const QString &orderId, const QString &SfUid, const QString &SfPwd)
{
    // Asks by order id alone, so an order can be found again without knowing its waybill number.
    return SfRequest(QStringLiteral("OrderSearchService"), SfUid, SfPwd, [&](QXmlStreamWriter &w) {
        w.writeEmptyElement(QStringLiteral("OrderSearch"));
        w.writeAttribute(QStringLiteral("orderid"), orderId);
    });
}

TJson TSfApi::OrderService(qint64 group, const QString &SfUrl, const TSfOrderOptions &options, const TSfAccount &account)
{
    TJson first;
    const QString request = OrderRequestXml(group, options, account, &first);
    TJson reply = SoapRequest(SfUrl, request);
    // A refused order gets no sub-waybill call; its reply goes back to the caller, who can read
    // the reason.
    if (options.APackageCount >= 2 && reply.ValueByName(QStringLiteral("Head")) == QLatin1String("OK")) {
        // The check word stands before the customer code in this call, the reverse of
        // OrderZDRequestXml. Both are strings, so the compiler would not notice a swap. A failure
        // raises, and the caller then gets no reply with the main number alone.
        const QString subs = OrderZDService(SfUrl, first.ValueByName(QStringLiteral("top_tid")), options.APackageCount - 1,
                                            account.SfPwd, account.SfUid);
        TJson &mailno = reply.ForcePath(QStringLiteral("Body.OrderResponse.mailno"));
        // The main number comes first: "A" with the subs "B,C" becomes "A,B,C".
        mailno = TJson(mailno.AsString() + u',' + subs);
    }
    const std::pair<const char *, const char *> receiver[] = {
        {"receiverMobile", "top_plain_recv_mobile"}, {"receiverPhone", "top_plain_recv_phone"},
        {"receiverState", "top_receiver_state"},     {"receiverCity", "top_receiver_city"},
        {"receiverCounty", "top_receiver_district"}, {"receiverTownship", "top_receiver_town"},
        {"receiverAddress", "top_plain_recv_addr"},  {"receiverName", "top_plain_recv_name"}};
    // Added to refusals as well as successes, so the reply carries the plain receiver in either
    // case.
    for (const auto &[member, column] : receiver)
        reply.ForcePath(QStringLiteral("Body.OrderResponse.") + QLatin1String(member)) = TJson(first.ValueByName(QLatin1String(column)));
    return reply;
}

QString TSfApi::OrderZDService(const QString &url, const QString &orderId, int AChildPackageCount, const QString &SfPwd,
                               const QString &SfUid)
{
    const TJson reply = SoapRequest(url, OrderZDRequestXml(orderId, AChildPackageCount, SfUid, SfPwd));
    // Unlike OrderService, a refusal raises here, with the whole reply in the message, because
    // this method returns only the numbers and has no other way to report it.
    if (reply.ValueByName(QStringLiteral("Head")) != QLatin1String("OK"))
        RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("获取子单号失败:\r\n") + reply.ToString());
    // The name appears twice because the reply nests one element of that name in another.
    return reply.ValueByPath(QStringLiteral("Body.OrderZDResponse.OrderZDResponse.mailno_zd"));
}

TJson TSfApi::OrderSearchService(const QString &url, const QString &SfUid, qint64 group, const QString &SfPwd)
{
    // The receiver is not decrypted, since the look-up needs nothing but the order id.
    const TJson first = TJson::Parse(TTradeApi(FConnection).GetJsonByXuHaoJustOne(QString::number(group), false));
    return SoapRequest(url, OrderSearchRequestXml(first.ValueByName(QStringLiteral("top_tid")), SfUid, SfPwd));
}

TJson TSfApi::SoapRequest(const QString &url, const QString &requestXml)
{
    const QString endpoint = EndpointOf(url);
    // Logs the masked form of the request; the envelope below is built from the unmasked one.
    TLog::Info(SfLogTag, QStringLiteral("发送请求到 %1，请求内容:\r\n%2").arg(endpoint, MaskedForLog(requestXml)));
    THttpRequest request;
    request.url = endpoint;
    request.body = SoapEnvelope(requestXml);
    request.contentType = "text/xml; charset=UTF-8";
    // SOAP 1.1 over HTTP expects this header; a quoted empty value names no particular action.
    request.headers.append(qMakePair(QByteArray("SOAPAction"), QByteArray("\"\"")));
    // Filled by the lambda through a reference, so the send has to be finished before the tests
    // below read it.
    THttpReply reply;
    // The window keeps answering while the courier's server is asked.
    RunOffUiThread([&] { reply = THttpPool::Shared().Send(request); });
    if (reply.IsTransportError())
        RaiseShopError(ShopErrorCode::HttpStatusBase - reply.status,
                       QStringLiteral("顺丰接口连接失败：") + THttpTransport::Text(reply.status));
    // A SOAP fault comes with status 500 and says why; any other status without one is an HTTP error.
    const bool soap = reply.body.contains("Envelope");
    // Status 500 with an envelope goes on, and ReturnOfEnvelope raises its fault text. Status 502
    // with a web page raises here. Status 200 without an envelope also goes on and is reported
    // there as unreadable content.
    if (reply.status != 200 && !soap)
        RaiseHttpStatusError(reply.status, QStringLiteral("顺丰接口返回HTTP错误"));
    const QString text = ReturnOfEnvelope(reply.body);
    TLog::Info(SfLogTag, QStringLiteral("返回结果：\r\n%1").arg(text));
    return XmlToJson(text);
}
