// sf_sim.cpp — the courier's side of the exchange: the envelope read with pugixml (prefixes resolved by
// hand, as the service's own parser does), the request checked against the element list, numbers issued
// and the reply written back into the SOAP response; and the server thread.
#include "sf_sim/sf_sim.h"

#include "platform/privacy/cipher_settings.h"
#include "vendor_sim/listen_thread.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QRegularExpression>
#include <QTcpSocket>

#include <pugixml.hpp>

#include <sstream>

namespace {

// Answers courier order calls over HTTP from state held in memory. The HTTP server class passes
// each request to Handle, which applies a pending fault, checks path, method and SOAP wrapping,
// and gives the inner request text to Answer. Answer checks the account and the request's shape,
// then creates an order, adds sub numbers or looks an order up, and returns reply XML that Handle
// wraps in an envelope. Handle holds the lock throughout and logs the call on each way out, so
// Answer, OrderReply and NextNumber rely on that lock and must not take it again.
const char *const SoapNs = "http://schemas.xmlsoap.org/soap/envelope/";
const char *const SfNs = "http://service.expressservice.integration.sf.com/";

QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The local part of a prefixed name and the namespace its prefix is bound to among the node's ancestors.
QString LocalName(const pugi::xml_node &node)
{
    const QString name = U(node.name());
    // Without a colon indexOf gives -1, so mid(0) keeps the whole name; "soap:Body" has its colon
    // at 4 and gives "Body".
    return name.mid(name.indexOf(u':') + 1);
}

// Takes the node by value because the loop walks it up towards the root. The nearest declaration
// wins, as XML scoping demands, and an unbound prefix gives an empty string, which fails the
// callers' comparisons.
QString NamespaceOf(pugi::xml_node node)
{
    const QString name = U(node.name());
    const qsizetype colon = name.indexOf(u':');
    // "soap:Body" looks for the attribute "xmlns:soap", an unprefixed name for the default
    // "xmlns".
    const QString attribute = colon < 0 ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + name.left(colon);
    for (; node; node = node.parent())
        if (const pugi::xml_attribute a = node.attribute(attribute.toUtf8().constData()))
            return U(a.value());
    return QString();
}

// Returns a null node both when there is no element child and when there are several, so callers
// treat the two alike. Text and comments between elements are skipped. Reading a null pugixml node
// gives empty names and values, which lets callers chain lookups without testing each step.
pugi::xml_node OnlyElementChild(const pugi::xml_node &node)
{
    pugi::xml_node found;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element) {
            if (found)
                return pugi::xml_node();
            found = child;
        }
    return found;
}

// Gives the first text child, with entities already decoded by the parser. That is how the escaped
// request inside arg0 comes out as XML ready for a second parse.
QString Text(const pugi::xml_node &node)
{
    return U(node.child_value());
}

// Keeps document order, which the callers compare as a list: the right attributes in the wrong
// order count as a mismatch.
QStringList AttributeNames(const pugi::xml_node &node)
{
    QStringList names;
    for (const pugi::xml_attribute &a : node.attributes())
        names << U(a.name());
    return names;
}

// Writes no declaration and no indentation, because the result is placed as text inside the
// "return" element of the envelope.
QString Xml(const pugi::xml_document &doc)
{
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QString::fromStdString(out.str());
}

// The reply goes in as a text node, so saving escapes its markup and the client has to parse the
// content of "return" separately. The declaration is built by hand so that it names the encoding.
QByteArray Envelope(const QString &returnXml)
{
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node env = doc.append_child("soap:Envelope");
    env.append_attribute("xmlns:soap") = SoapNs;
    pugi::xml_node response = env.append_child("soap:Body").append_child("ns2:sfexpressServiceResponse");
    response.append_attribute("xmlns:ns2") = SfNs;
    response.append_child("return").append_child(pugi::node_pcdata).set_value(returnXml.toUtf8().constData());
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return QByteArray::fromStdString(out.str());
}

// Builds the SOAP fault body for calls that fail before the request XML is read; refusals of a
// readable envelope go through Refusal and Envelope instead.
QByteArray Fault(const QString &text)
{
    pugi::xml_document doc;
    pugi::xml_node env = doc.append_child("soap:Envelope");
    env.append_attribute("xmlns:soap") = SoapNs;
    pugi::xml_node fault = env.append_child("soap:Body").append_child("soap:Fault");
    fault.append_child("faultcode").append_child(pugi::node_pcdata).set_value("soap:Client");
    fault.append_child("faultstring").append_child(pugi::node_pcdata).set_value(text.toUtf8().constData());
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return QByteArray::fromStdString(out.str());
}

// Builds the courier's own error reply, with Head "ERR" and the code on the ERROR element. It does
// not touch the call, so the caller sets errorCode itself, and that is what marks the call as not
// accepted.
QString Refusal(const QString &service, const QString &code, const QString &text)
{
    pugi::xml_document doc;
    pugi::xml_node response = doc.append_child("Response");
    response.append_attribute("service") = service.toUtf8().constData();
    response.append_child("Head").append_child(pugi::node_pcdata).set_value("ERR");
    pugi::xml_node error = response.append_child("ERROR");
    error.append_attribute("code") = code.toUtf8().constData();
    error.append_child(pugi::node_pcdata).set_value(text.toUtf8().constData());
    return Xml(doc);
}

// The city code the courier routes a province to (a few; the rest go through Shenzhen).
QString AreaCode(const QString &province)
{
    static const QList<QPair<QString, QString>> codes{{QStringLiteral("浙江"), QStringLiteral("571")},
                                                      {QStringLiteral("北京"), QStringLiteral("010")},
                                                      {QStringLiteral("上海"), QStringLiteral("021")},
                                                      {QStringLiteral("广东"), QStringLiteral("020")},
                                                      {QStringLiteral("江苏"), QStringLiteral("025")},
                                                      {QStringLiteral("香港"), QStringLiteral("852")}};
    // Matching by prefix lets both "浙江" and "浙江省" give 571; a province not listed, such as "四川省",
    // falls through to 755.
    for (const auto &[name, code] : codes)
        if (province.startsWith(name))
            return code;
    return QStringLiteral("755");
}

// The courier's element list of an order, checked attribute by attribute in the order it gives.
void CheckOrder(const pugi::xml_node &order, TSfSimCall &call, const QString &channelCode)
{
    // The order of this list matters, since it is compared with the attributes as sent. d_country
    // is appended between the sender's and the receiver's fields, and just for the three regions
    // tested below.
    QStringList expected{"orderid", "express_type", "j_country", "j_province", "j_city", "j_company", "j_contact",
                         "j_tel", "declared_value", "declared_value_currency", "j_address"};
    const QString province = U(order.attribute("d_province").value());
    const bool foreign = province.startsWith(QStringLiteral("香港")) || province.startsWith(QStringLiteral("澳门"))
        || province.startsWith(QStringLiteral("台湾"));
    if (foreign)
        expected << "d_country";
    expected << QStringList{"d_province", "d_city", "d_company", "d_contact", "d_tel", "d_address", "parcel_quantity",
                            "pay_method", "routelabelForReturn", "routelabelService"};
    const QStringList names = AttributeNames(order);
    // One comparison catches a missing, extra, repeated or misplaced attribute. Checking goes on
    // afterwards, so a single refusal can report all the problems found.
    if (names != expected)
        call.problems << QStringLiteral("Order 的属性应为 %1，实为 %2").arg(expected.join(u','), names.join(u','));
    // Copies what was really sent, even when the list is wrong, so that the checks below and the
    // call log work from the same values.
    for (const QString &name : names)
        call.attributes.insert(name, U(order.attribute(name.toUtf8().constData()).value()));
    const auto &a = call.attributes;
    // Blank after trimming counts as empty. The company names and j_country are left out, so they
    // must be present as attributes but may be empty.
    for (const char *required : {"orderid", "express_type", "j_province", "j_city", "j_contact", "j_tel", "j_address",
                                 "d_province", "d_city", "d_contact", "d_tel", "d_address"})
        if (a.value(U(required)).trimmed().isEmpty())
            call.problems << QStringLiteral("%1 不能为空").arg(U(required));
    if (foreign) {
        const QString country = province.startsWith(QStringLiteral("香港"))   ? QStringLiteral("HK")
                                : province.startsWith(QStringLiteral("澳门")) ? QStringLiteral("MO")
                                                                               : QStringLiteral("TW");
        if (a.value(QStringLiteral("d_country")) != country)
            call.problems << QStringLiteral("d_country 应为 ") + country;
    }
    // The patterns are static so that they are compiled once. "100.000" passes money3 but "100.00"
    // does not; weight takes "2", "2.5" and "2.55" but not "2.555".
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    static const QRegularExpression money3(QStringLiteral("^\\d+\\.\\d{3}$"));
    static const QRegularExpression weight(QStringLiteral("^\\d+(\\.\\d{1,2})?$"));
    if (!digits.match(a.value(QStringLiteral("express_type"))).hasMatch())
        call.problems << QStringLiteral("express_type 不是产品编号");
    if (!money3.match(a.value(QStringLiteral("declared_value"))).hasMatch())
        call.problems << QStringLiteral("declared_value 应有三位小数");
    if (a.value(QStringLiteral("declared_value_currency")) != QLatin1String("CNY"))
        call.problems << QStringLiteral("declared_value_currency 应为 CNY");
    if (a.value(QStringLiteral("parcel_quantity")) != QLatin1String("1"))
        call.problems << QStringLiteral("parcel_quantity 应为 1");
    if (!QStringList{"1", "2", "3"}.contains(a.value(QStringLiteral("pay_method"))))
        call.problems << QStringLiteral("pay_method 应为 1、2 或 3");
    if (a.value(QStringLiteral("routelabelForReturn")) != QLatin1String("1") || a.value(QStringLiteral("routelabelService")) != QLatin1String("1"))
        call.problems << QStringLiteral("routelabel 应为 1");
    const QString sellerAddress = a.value(QStringLiteral("j_address"));
    // The address has to repeat province and city without a separator: "广东省" and "深圳市" require a
    // start of "广东省深圳市".
    if (!sellerAddress.startsWith(a.value(QStringLiteral("j_province")) + a.value(QStringLiteral("j_city"))))
        call.problems << QStringLiteral("j_address 应以省市开头");
    if (!a.value(QStringLiteral("d_address")).startsWith(province + a.value(QStringLiteral("d_city"))))
        call.problems << QStringLiteral("d_address 应以省市开头");

    // OrderOption, then OtherInfo, and nothing else.
    QStringList children;
    // Collects element names in order and ignores text and comments, so whitespace between the
    // elements does no harm.
    for (pugi::xml_node child = order.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            children << U(child.name());
    if (children != QStringList{"OrderOption", "OtherInfo"})
        call.problems << QStringLiteral("Order 的子元素应为 OrderOption,OtherInfo，实为 ") + children.join(u',');
    const pugi::xml_node option = order.child("OrderOption");
    QStringList optionExpected{"cargo", "cargo_count", "cargo_unit", "cargo_weight", "cargo_amount", "cargo_total_weight",
                               "sendstarttime", "remark"};
    // custid is optional, but when sent it has to come first. The test further down refuses it
    // when it is present and empty: a sender without a monthly account must leave the attribute
    // out.
    if (option.attribute("custid"))
        optionExpected.prepend(QStringLiteral("custid"));
    if (AttributeNames(option) != optionExpected)
        call.problems << QStringLiteral("OrderOption 的属性应为 %1，实为 %2").arg(optionExpected.join(u','), AttributeNames(option).join(u','));
    for (const pugi::xml_attribute &attr : option.attributes())
        call.option.insert(U(attr.name()), U(attr.value()));
    if (call.option.contains(QStringLiteral("custid")) && call.option.value(QStringLiteral("custid")).isEmpty())
        call.problems << QStringLiteral("custid 为空时不应出现");
    const QString cargo = call.option.value(QStringLiteral("cargo"));
    if (cargo.isEmpty())
        call.problems << QStringLiteral("cargo 不能为空");
    // Counts UTF-16 units, so a common Chinese character counts as one, whatever its size in
    // UTF-8.
    if (cargo.length() > 4000)
        call.problems << QStringLiteral("cargo 超过 4000 个字符");
    if (!digits.match(call.option.value(QStringLiteral("cargo_count"))).hasMatch())
        call.problems << QStringLiteral("cargo_count 不是数量");
    // Both weights are compared as text, so "1.5" and "1.50" differ although their values are
    // equal.
    if (!weight.match(call.option.value(QStringLiteral("cargo_weight"))).hasMatch()
        || call.option.value(QStringLiteral("cargo_weight")) != call.option.value(QStringLiteral("cargo_total_weight")))
        call.problems << QStringLiteral("cargo_weight 格式不对");
    // The added services, each at most once, in the courier's order, with their values.
    static const QStringList serviceOrder{"COD", "INSURE", "MSG", "SMS", "IN41"};
    // Holds the position of the previous service in serviceOrder. Starting at -1 lets a first COD,
    // at index 0, pass the test for a strictly rising index.
    int last = -1;
    for (pugi::xml_node child = option.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const QString name = U(child.attribute("name").value());
        const int index = int(serviceOrder.indexOf(name));
        // One test covers three cases: an unknown name has index -1, a repeat has the same index
        // as last, and a misplaced one a lower index. COD, MSG, INSURE gives 0, 2, 1 and fails at
        // INSURE.
        if (U(child.name()) != QLatin1String("AddedService") || index <= last)
            call.problems << QStringLiteral("增值服务 %1 不认识或顺序不对").arg(name);
        last = index;
        call.addedServices << name;
        const QStringList names = AttributeNames(child);
        // COD carries a second value and IN41 none at all; the other services carry exactly one.
        // The emptiness test below leaves IN41 out for the same reason.
        const QStringList want = name == QLatin1String("COD")    ? QStringList{"name", "value", "value1"}
                                 : name == QLatin1String("IN41") ? QStringList{"name"}
                                                                 : QStringList{"name", "value"};
        if (names != want)
            call.problems << QStringLiteral("增值服务 %1 的属性不对").arg(name);
        if (name != QLatin1String("IN41") && QString::fromUtf8(child.attribute("value").value()).isEmpty())
            call.problems << QStringLiteral("增值服务 %1 没有值").arg(name);
    }
    const pugi::xml_node other = order.child("OtherInfo");
    // The channel code is compared with the one the caller read from the settings, so simulator
    // and client need the same setting for an order to pass.
    if (AttributeNames(other) != QStringList{"key", "value"} || U(other.attribute("key").value()) != QLatin1String("channelCode")
        || U(other.attribute("value").value()) != channelCode)
        call.problems << QStringLiteral("渠道编码不对");
}

} // namespace

// Adapter between Qt's HTTP server and the simulator. It keeps a reference and no state of its
// own, so the simulator must outlive it; ~TSfSim stops the thread for that reason.
class TSfHttpServer : public QAbstractHttpServer {
public:
    explicit TSfHttpServer(TSfSim &sim) : FSim(sim) {}

protected:
    // Reduces the request to plain values for Handle and writes the answer back. Returning true
    // tells Qt the request has been dealt with, also when the connection was cut.
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        QByteArray contentType, soapAction;
        // Kept apart from the value because an empty SOAPAction header is accepted while a missing
        // one is a problem.
        bool hasSoapAction = false;
        for (const auto &[name, value] : request.headers()) {
            if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
                contentType = value;
            if (name.compare("SOAPAction", Qt::CaseInsensitive) == 0) {
                soapAction = value;
                hasSoapAction = true;
            }
        }
        const QString method = request.method() == QHttpServerRequest::Method::Get ? QStringLiteral("GET") : QStringLiteral("POST");
        const TSfSim::TReply reply = FSim.Handle(method, request.url().path(), contentType, soapAction, hasSoapAction, request.body());
        if (reply.drop) {
            // Closes the connection at once without writing a response, so the client meets a
            // transport error and not an HTTP status.
            socket->abort();
            return true;
        }
        makeResponder(request, socket)
            .write(reply.body, {{"Content-Type", "text/xml;charset=UTF-8"}},
                   static_cast<QHttpServerResponder::StatusCode>(reply.status));
        return true;
    }

    // Qt requires the override; it stays empty because handleRequest returns true for every
    // request.
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    TSfSim &FSim;
};

// A named class over the template, so the header can forward-declare it and needs none of the HTTP
// server includes.
class TSfSimThread : public TSimListenThread<TSfHttpServer, TSfSim> {
public:
    using TSimListenThread::TSimListenThread;
};

TSfSim::TSfSim()
{
    FAccounts.insert(U(CustomerCode), U(CheckWord));
}

// Defined here because the unique_ptr member needs the complete thread type to destroy it.
// Stopping first keeps the server from calling Handle on members that are being destroyed.
TSfSim::~TSfSim()
{
    Stop();
}

quint16 TSfSim::Start(quint16 port)
{
    FPort = StartSimThread(FThread, *this, port);
    return FPort;
}

void TSfSim::Stop()
{
    StopSimThread(FThread);
    FPort = 0;
}

// Uses the port stored by Start, so it gives a usable address after a successful Start and until
// Stop sets the port back to 0.
QString TSfSim::WsdlUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1%2?wsdl").arg(FPort).arg(U(ServicePath));
}

void TSfSim::AddAccount(const QString &customerCode, const QString &checkWord)
{
    std::lock_guard guard(FLock);
    FAccounts.insert(customerCode, checkWord);
}

// Both ends are included. Orders already stored keep their numbers, and nothing compares the new
// range with them, so a range overlapping numbers already issued would hand those out again.
void TSfSim::SetNumberRange(qint64 first, qint64 last)
{
    std::lock_guard guard(FLock);
    FNext = first;
    FLast = last;
}

void TSfSim::SetUnservedAddress(const QString &text, int filterResult, const QString &remark)
{
    std::lock_guard guard(FLock);
    FUnservedText = text;
    FUnservedResult = filterResult;
    FUnservedRemark = remark;
}

// A positive count runs down with each failed call, a negative one never runs out, and 0 turns the
// fault off whatever its kind.
void TSfSim::SetFault(TFault fault, int times)
{
    std::lock_guard guard(FLock);
    FFault = fault;
    FFaultTimes = times;
}

// Names match exactly, including case. On an unknown name *fault is left untouched, so the caller
// must test the result before using it.
bool TSfSim::FaultFromName(const QString &name, TFault *fault)
{
    static const QList<QPair<QString, TFault>> names{{QStringLiteral("none"), TFault::None},
                                                     {QStringLiteral("http"), TFault::HttpError},
                                                     {QStringLiteral("soap"), TFault::SoapFault},
                                                     {QStringLiteral("drop"), TFault::Drop},
                                                     {QStringLiteral("garbage"), TFault::Garbage}};
    for (const auto &[n, f] : names)
        if (n == name) {
            *fault = f;
            return true;
        }
    return false;
}

// Returns a copy taken under the lock, so the caller can walk it while the server goes on adding
// calls.
QList<TSfSimCall> TSfSim::Calls() const
{
    std::lock_guard guard(FLock);
    return FCalls;
}

// Filters the copy from Calls and takes no lock itself: std::mutex is not recursive, so locking
// here as well would deadlock.
QList<TSfSimCall> TSfSim::CallsFor(const QString &service) const
{
    QList<TSfSimCall> calls;
    for (const TSfSimCall &call : Calls())
        if (call.service == service)
            calls << call;
    return calls;
}

// A call counts as accepted when its errorCode stayed empty. That includes an order for an
// unserved address, which is answered with "OK" but gets no number.
int TSfSim::AcceptedCount(const QString &service) const
{
    int count = 0;
    for (const TSfSimCall &call : CallsFor(service))
        count += call.accepted ? 1 : 0;
    return count;
}

QStringList TSfSim::Numbers(const QString &orderId) const
{
    std::lock_guard guard(FLock);
    // value() gives a default order for an unknown id, hence the empty list, and unlike operator[]
    // it inserts nothing.
    return FOrders.value(orderId).numbers;
}

int TSfSim::OrderCount() const
{
    std::lock_guard guard(FLock);
    return int(FOrders.size());
}

void TSfSim::ClearCalls()
{
    std::lock_guard guard(FLock);
    FCalls.clear();
}

// Needs FLock held by the caller. Returns false and leaves number alone once FNext has passed
// FLast; the last number itself is still handed out.
bool TSfSim::NextNumber(QString &number)
{
    if (FNext > FLast)
        return false;
    // Pads with zeros to at least 12 digits: 7 becomes "000000000007", while the default start
    // 444000000001 already fills them.
    number = QStringLiteral("%1").arg(FNext++, 12, 10, QChar(u'0'));
    return true;
}

TSfSim::TReply TSfSim::Handle(const QString &method, const QString &path, const QByteArray &contentType,
                              const QByteArray &soapAction, bool hasSoapAction, const QByteArray &body)
{
    // Held until the reply is built, so calls are handled one at a time. The test for a repeated
    // order id and the later insert cannot be split by another call, nor can two calls draw the
    // same number.
    std::lock_guard guard(FLock);
    TSfSimCall call;
    call.method = method;
    call.path = path;
    call.contentType = contentType;
    call.soapAction = soapAction;
    TReply reply;
    // Comes before any checking, so even a malformed call uses up one of the planned failures.
    // With a count of 2 the first two calls fail, the count reaches 0 and the third is handled
    // normally.
    if (FFault != TFault::None && FFaultTimes != 0) {
        if (FFaultTimes > 0)
            --FFaultTimes;
        call.problems << QStringLiteral("fault");
        call.errorCode = QStringLiteral("fault");
        FCalls << call;
        switch (FFault) {
        case TFault::HttpError: return {503, QByteArrayLiteral("<html><body>Service Unavailable</body></html>"), false};
        case TFault::SoapFault: return {500, Fault(QStringLiteral("java.lang.NullPointerException")), false};
        case TFault::Drop: return {0, QByteArray(), true};
        case TFault::Garbage: return {200, QByteArrayLiteral("<<<not xml"), false};
        case TFault::None: break;
        }
    }
    // The service answers its WSDL and the operation at its path only.
    if (path != U(ServicePath)) {
        call.problems << QStringLiteral("路径不对：") + path;
        FCalls << call;
        return {404, QByteArrayLiteral("<html><body>Not Found</body></html>"), false};
    }
    if (method != QLatin1String("POST")) {
        call.problems << QStringLiteral("WSDL 被读取");
        FCalls << call;
        return {405, QByteArray(), false};
    }
    // Header problems do not return at once. They are gathered and turn into a SOAP fault below,
    // together with whatever the envelope shows. The prefix test allows a charset after the type.
    if (!contentType.startsWith("text/xml"))
        call.problems << QStringLiteral("Content-Type 不是 text/xml");
    if (!hasSoapAction)
        call.problems << QStringLiteral("缺少 SOAPAction");
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(body.constData(), size_t(body.size()));
    const pugi::xml_node envelope = doc.document_element();
    // Each level must hold exactly one element, so an envelope with a Header beside the Body gives
    // a null node here and ends in the fault below.
    const pugi::xml_node soapBody = envelope ? OnlyElementChild(envelope) : pugi::xml_node();
    const pugi::xml_node operation = soapBody ? OnlyElementChild(soapBody) : pugi::xml_node();
    const pugi::xml_node arg0 = operation ? OnlyElementChild(operation) : pugi::xml_node();
    // Envelope, Body and operation are matched by local name and namespace, so the client may
    // choose its prefixes. arg0 is compared by its full name and must therefore have no prefix.
    if (!parsed || LocalName(envelope) != QLatin1String("Envelope") || NamespaceOf(envelope) != U(SoapNs)
        || LocalName(soapBody) != QLatin1String("Body") || NamespaceOf(soapBody) != U(SoapNs)
        || LocalName(operation) != QLatin1String("sfexpressService") || NamespaceOf(operation) != U(SfNs)
        || U(arg0.name()) != QLatin1String("arg0") || !call.problems.isEmpty()) {
        call.problems << QStringLiteral("SOAP 报文不对");
        FCalls << call;
        return {500, Fault(QStringLiteral("Unmarshalling Error: ") + call.problems.join(u'；')), false};
    }
    // From here on the HTTP status stays 200, even for refusals: the courier's error travels
    // inside the reply XML. The call is logged after Answer has filled it in, because the log
    // stores a copy.
    call.requestXml = Text(arg0);
    call.replyXml = Answer(call);
    call.accepted = call.errorCode.isEmpty();
    FCalls << call;
    reply.body = Envelope(call.replyXml);
    return reply;
}

// Expects FLock to be held. It records what it learns in call as it goes, so a refused call still
// shows its service, Head and order id as far as they were read.
QString TSfSim::Answer(TSfSimCall &call)
{
    pugi::xml_document request;
    if (!request.load_string(call.requestXml.toUtf8().constData())) {
        call.errorCode = QStringLiteral("8000");
        call.problems << QStringLiteral("请求不是XML");
        return Refusal(QString(), call.errorCode, QStringLiteral("报文格式错误"));
    }
    const pugi::xml_node root = request.document_element();
    call.service = U(root.attribute("service").value());
    const QString service = call.service;
    // Shape problems are just noted at this point. The account test comes first, so a malformed
    // request with a wrong check word gets 4001 and not 8000.
    if (U(root.name()) != QLatin1String("Request") || AttributeNames(root) != QStringList{"service", "lang"}
        || U(root.attribute("lang").value()) != QLatin1String("zh-CN"))
        call.problems << QStringLiteral("Request 元素或其属性不对");
    QStringList children;
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            children << U(child.name());
    if (children != QStringList{"Head", "Body"})
        call.problems << QStringLiteral("Request 的子元素应为 Head,Body");

    // The Head: customer code, a comma, the check word.
    call.head = Text(root.child("Head"));
    // Splits at the first comma, so a check word may contain commas but a customer code may not.
    // Without a comma the whole Head is the customer code and the check word is empty.
    const qsizetype comma = call.head.indexOf(u',');
    const QString uid = comma < 0 ? call.head : call.head.left(comma);
    const QString word = comma < 0 ? QString() : call.head.mid(comma + 1);
    // The contains test is needed: value() gives an empty string for an unknown code, which would
    // equal the empty word of a Head without a comma.
    if (!FAccounts.contains(uid) || FAccounts.value(uid) != word) {
        call.errorCode = QStringLiteral("4001");
        return Refusal(service, call.errorCode, QStringLiteral("系统发生数据错误或运行时异常：校验码错误"));
    }

    const pugi::xml_node body = root.child("Body");
    // Null when Body is absent, empty or holds several elements; the empty name then fails the
    // element test of whichever service was asked for.
    const pugi::xml_node element = OnlyElementChild(body);
    const QString elementName = U(element.name());
    if (service == QLatin1String("OrderService")) {
        if (elementName != QLatin1String("Order"))
            call.problems << QStringLiteral("Body 中应为 Order");
        CheckOrder(element, call, TCipherSettings::Value(QStringLiteral("SfChannelCode")));
    } else if (service == QLatin1String("OrderZDService")) {
        if (elementName != QLatin1String("OrderZD") || AttributeNames(element) != QStringList{"orderid", "parcel_quantity"})
            call.problems << QStringLiteral("OrderZD 元素或其属性不对");
    } else if (service == QLatin1String("OrderSearchService")) {
        if (elementName != QLatin1String("OrderSearch") || AttributeNames(element) != QStringList{"orderid"})
            call.problems << QStringLiteral("OrderSearch 元素或其属性不对");
    } else {
        call.problems << QStringLiteral("不认识的服务 ") + service;
    }
    // CheckOrder has already filled the map for an order. The other services get their attributes
    // here, before the order id is read from them.
    if (call.attributes.isEmpty())
        for (const pugi::xml_attribute &a : element.attributes())
            call.attributes.insert(U(a.name()), U(a.value()));
    call.orderId = call.attributes.value(QStringLiteral("orderid"));
    // An unknown service is refused here as well, since it was noted as a problem. Below this
    // point the service is one of the three known ones and its element has the expected shape.
    if (!call.problems.isEmpty()) {
        call.errorCode = QStringLiteral("8000");
        return Refusal(service, call.errorCode, QStringLiteral("报文格式错误：") + call.problems.join(u'；'));
    }

    if (service == QLatin1String("OrderService")) {
        // Tested before a number is drawn, so a repeat uses none up. The id has to be new across
        // all accounts, not just for this customer.
        if (FOrders.contains(call.orderId)) {
            call.errorCode = QStringLiteral("8016");
            return Refusal(service, call.errorCode, QStringLiteral("重复下单"));
        }
        const QString address = call.attributes.value(QStringLiteral("d_address"));
        // The empty test is needed because every string contains the empty one, and without it no
        // address would be served. The reply has Head "OK" but no mailno, and nothing is stored,
        // so the same order id can be sent again later.
        if (!FUnservedText.isEmpty() && address.contains(FUnservedText)) {
            pugi::xml_document doc;
            pugi::xml_node response = doc.append_child("Response");
            response.append_attribute("service") = "OrderService";
            response.append_child("Head").append_child(pugi::node_pcdata).set_value("OK");
            pugi::xml_node order = response.append_child("Body").append_child("OrderResponse");
            order.append_attribute("orderid") = call.orderId.toUtf8().constData();
            order.append_attribute("filter_result") = QString::number(FUnservedResult).toUtf8().constData();
            order.append_attribute("remark") = FUnservedRemark.toUtf8().constData();
            return Xml(doc);
        }
        TOrder order;
        QString number;
        if (!NextNumber(number)) {
            call.errorCode = QStringLiteral("8150");
            return Refusal(service, call.errorCode, QStringLiteral("单号资源不足"));
        }
        order.customerCode = uid;
        order.numbers << number;
        order.origin = AreaCode(call.attributes.value(QStringLiteral("j_province")));
        order.dest = AreaCode(call.attributes.value(QStringLiteral("d_province")));
        FOrders.insert(call.orderId, order);
        // Passes the stored entry and not the local one; the pointer stays valid because the lock
        // keeps the map unchanged until the reply is built.
        return OrderReply(call, &FOrders[call.orderId], false);
    }
    const auto known = FOrders.find(call.orderId);
    // An order of another account gets the same answer as an unknown id.
    if (known == FOrders.end() || known->customerCode != uid) {
        call.errorCode = QStringLiteral("8005");
        return Refusal(service, call.errorCode, QStringLiteral("订单号不存在"));
    }
    if (service == QLatin1String("OrderSearchService"))
        return OrderReply(call, &*known, true);

    bool ok = false;
    const int count = call.attributes.value(QStringLiteral("parcel_quantity")).toInt(&ok);
    // The limit of 64 counts the main number and the sub numbers of earlier calls: a new order has
    // 1, so 63 more are accepted and 64 are refused.
    if (!ok || count < 1 || known->numbers.size() + count > 64) {
        call.errorCode = QStringLiteral("8000");
        return Refusal(service, call.errorCode, QStringLiteral("报文格式错误：子单数量不对"));
    }
    // Gathered apart from the order and attached after the loop, so running out of numbers halfway
    // leaves the order's own list as it was.
    QStringList subs;
    for (int i = 0; i < count; ++i) {
        QString number;
        if (!NextNumber(number)) {
            call.errorCode = QStringLiteral("8150");
            return Refusal(service, call.errorCode, QStringLiteral("单号资源不足"));
        }
        subs << number;
    }
    known->numbers << subs;
    pugi::xml_document doc;
    pugi::xml_node response = doc.append_child("Response");
    response.append_attribute("service") = "OrderZDService";
    response.append_child("Head").append_child(pugi::node_pcdata).set_value("OK");
    pugi::xml_node zd = response.append_child("Body").append_child("OrderZDResponse").append_child("OrderZDResponse");
    zd.append_attribute("orderid") = call.orderId.toUtf8().constData();
    zd.append_attribute("main_mailno") = known->numbers.first().toUtf8().constData();
    // Names just the numbers issued by this call; a look-up gives the full list.
    zd.append_attribute("mailno_zd") = subs.join(u',').toUtf8().constData();
    return Xml(doc);
}

// Serves both a new order and a look-up, which differ in the mailno attribute. Expects an order
// with at least one number, since it takes the first as the main one.
QString TSfSim::OrderReply(TSfSimCall &call, const TOrder *order, bool search) const
{
    pugi::xml_document doc;
    pugi::xml_node response = doc.append_child("Response");
    response.append_attribute("service") = call.service.toUtf8().constData();
    response.append_child("Head").append_child(pugi::node_pcdata).set_value("OK");
    pugi::xml_node body = response.append_child("Body").append_child("OrderResponse");
    const QString main = order->numbers.first();
    body.append_attribute("orderid") = call.orderId.toUtf8().constData();
    // A look-up names every number of the order, the main one first.
    body.append_attribute("mailno") = (search ? order->numbers.join(u',') : main).toUtf8().constData();
    body.append_attribute("origincode") = order->origin.toUtf8().constData();
    body.append_attribute("destcode") = order->dest.toUtf8().constData();
    body.append_attribute("filter_result") = "2";
    pugi::xml_node info = body.append_child("rls_info");
    info.append_attribute("invoke_result") = "OK";
    info.append_attribute("rls_code") = "1000";
    pugi::xml_node detail = info.append_child("rls_detail");
    detail.append_attribute("waybillNo") = main.toUtf8().constData();
    // Made from the destination's area code, so 571 gives "571WT-A01".
    detail.append_attribute("destRouteLabel") = (order->dest + QStringLiteral("WT-A01")).toUtf8().constData();
    // The four values are filled in by one arg() call, so a percent sign inside one of them is not
    // taken for a placeholder. k7 is the main number modulo 99991 in hexadecimal, so it is the
    // same each time the order is looked up: 444000000001 leaves 63592, written "f868".
    const QString qr = QStringLiteral("MMM={'k1':'%1','k2':'%2','k3':'','k4':'T4','k5':'%3','k6':'','k7':'%4'}")
                           .arg(order->origin, order->dest + QStringLiteral("WT"), main,
                                QString::number(main.toLongLong() % 99991, 16));
    detail.append_attribute("twoDimensionCode") = qr.toUtf8().constData();
    return Xml(doc);
}
