// relay_sim.cpp — the relay server's rules (the customer and its courier, the numbers it takes, the balance)
// and its server thread.
#include "relay_sim/relay_sim.h"

#include "relay_sim/relay_accounts.h"
#include "vendor_sim/listen_thread.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QUrl>

namespace {

const QString CheckPath = QStringLiteral("CnZTO/CnZTO.php");
const QString AccountPath = QStringLiteral("CnZTO/CnZTO2.php");

// Translates between Qt's HTTP classes and TRelaySim::Handle(), which holds the rules and knows
// nothing of sockets. It keeps only a reference, so the simulator must outlive the server.
class TRelayHttpServer : public QAbstractHttpServer {
public:
    explicit TRelayHttpServer(TRelaySim &sim) : FSim(sim) {}

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        // Any method other than POST is passed on as "GET", so its body is not read for items.
        const QByteArray method = request.method() == QHttpServerRequest::Method::Post ? "POST" : "GET";
        // mid(1) drops the leading slash to match the path constants. The query is taken fully
        // encoded because the decoder needs the escapes intact to tell a literal "&" or "+" from a
        // separator or a blank.
        const TRelaySim::TReply reply = FSim.Handle(QString::fromLatin1(method), request.url().path().mid(1),
                                                    request.url().query(QUrl::FullyEncoded).toUtf8(), request.body());
        makeResponder(request, socket)
            .write(reply.body, {{"Content-Type", "text/html;charset=UTF-8"}},
                   static_cast<QHttpServerResponder::StatusCode>(reply.status));
        return true;
    }

    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    TRelaySim &FSim;
};

// The items of a query or form as PHP reads them: "+" is a blank, then the percent escapes, as UTF-8.
void RelaySimDecode(const QByteArray &text, QList<QPair<QString, QString>> &items)
{
    // Splitting comes before unescaping, so an escaped "&" stays inside its value. Items are
    // appended, which lets a form body follow the query in the same list.
    for (const QByteArray &part : text.split('&')) {
        if (part.isEmpty())
            continue;
        // Only the first "=" separates: "a=b=c" gives "a" and "b=c". A part without one becomes a
        // name with an empty value.
        const qsizetype eq = part.indexOf('=');
        QByteArray name = eq < 0 ? part : part.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        // Must happen before the percent escapes are resolved: "relay%2Bpass%261" then gives
        // "relay+pass&1", while a bare "relay+pass" gives "relay pass". The other way round, the
        // escaped plus would be lost too.
        name.replace('+', ' ');
        value.replace('+', ' ');
        items.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)), QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
}

QString CountsKey(const QString &wangDian, const QString &company)
{
    return wangDian + u'/' + company;
}

// A goods list the relay keeps: 1 to 5 lines, each with the five members.
bool GoodsListOk(const TJson &goods)
{
    if (!goods.IsArray() || goods.Count() < 1 || goods.Count() > 5)
        return false;
    // Tests only that the members are present; their values may be anything, even empty.
    for (int i = 0; i < goods.Count(); ++i)
        for (const char *member : {"top_tid", "top_title", "top_num_iid", "top_num", "top_sku_properties_name"})
            if (!goods[i].IsObject() || !goods[i].Contains(QString::fromLatin1(member)))
                return false;
    return true;
}

} // namespace

class TRelaySimThread : public TSimListenThread<TRelayHttpServer, TRelaySim> {
public:
    using TSimListenThread::TSimListenThread;
};

// The first item of that name wins, so in a POST the query takes precedence over the body. A
// missing item and an empty one both come back as an empty string.
QString TRelayRequest::Item(const QString &name) const
{
    for (const auto &item : items)
        if (item.first == name)
            return item.second;
    return QString();
}

QStringList TRelayRequest::Names() const
{
    QStringList names;
    for (const auto &item : items)
        names << item.first;
    return names;
}

TRelaySim::TRelaySim()
{
    AddCustomer(SeedCustomer());
}

// The server thread works on this object, so it is stopped before the members are destroyed.
TRelaySim::~TRelaySim()
{
    Stop();
}

TRelayCustomer TRelaySim::SeedCustomer()
{
    using namespace SimRelay;
    TRelayCustomer customer;
    customer.wangDian = QString::fromUtf8(WangDian);
    customer.uid = QString::fromUtf8(Uid);
    customer.password = QString::fromUtf8(Password);
    customer.companies = {QString::fromLatin1(Company), QString::fromLatin1(SecondCompany)};
    customer.jiekouNick = QString::fromUtf8(ShopNick);
    customer.jiekouKey = QString::fromLatin1(ShopKey);
    customer.name = QString::fromUtf8(SenderName);
    customer.phone = QString::fromLatin1(SenderPhone);
    customer.mobile = QString::fromLatin1(SenderMobile);
    customer.state = QString::fromUtf8(SenderState);
    customer.city = QString::fromUtf8(SenderCity);
    customer.district = QString::fromUtf8(SenderDistrict);
    customer.town = QString::fromUtf8(SenderTown);
    customer.address = QString::fromUtf8(SenderAddress);
    return customer;
}

void TRelaySim::AddCustomer(const TRelayCustomer &customer)
{
    std::lock_guard lock(FLock);
    FCustomers.append(customer);
    // The counts belong to the outlet and courier, not to the customer's uid. Adding another
    // customer of the same outlet with the same courier sets that pair back to the starting
    // figures.
    for (const QString &company : customer.companies)
        FCounts.insert(CountsKey(customer.wangDian, company), {SimRelay::StartRemain, SimRelay::StartUsedToday});
}

quint16 TRelaySim::Start(quint16 port)
{
    FPort = StartSimThread(FThread, *this, port);
    return FPort;
}

void TRelaySim::Stop()
{
    StopSimThread(FThread);
    FPort = 0;
}

QString TRelaySim::BaseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(FPort);
}

// A status of 0 switches the failures off, and a negative number of times keeps them on until the
// next call.
void TRelaySim::SetFailStatus(int status, int times)
{
    std::lock_guard lock(FLock);
    FFailStatus = status;
    FFailTimes = times;
}

void TRelaySim::RefuseType(const QString &type, const QString &message)
{
    std::lock_guard lock(FLock);
    FRefuseType = type;
    FRefuseMessage = message;
}

QList<TRelayRequest> TRelaySim::Requests() const
{
    std::lock_guard lock(FLock);
    return FRequests;
}

// Filters a copy from Requests(), which takes FLock itself. Holding the lock here as well would
// deadlock, since std::mutex is not recursive. An empty path matches both pages.
QList<TRelayRequest> TRelaySim::RequestsOf(const QString &type, const QString &path) const
{
    QList<TRelayRequest> found;
    for (const TRelayRequest &request : Requests())
        if (request.Type() == type && (path.isEmpty() || request.path == path))
            found << request;
    return found;
}

QList<TRelayRecord> TRelaySim::Records() const
{
    std::lock_guard lock(FLock);
    return FRecords;
}

// Customers, balances and the refusal settings stay. Numbers uploaded earlier can be sent again
// afterwards, because the duplicate check looks only at FRecords.
void TRelaySim::Clear()
{
    std::lock_guard lock(FLock);
    FRequests.clear();
    FRecords.clear();
}

// An unknown outlet or courier reads as 0, because value() returns a default TCounts without
// inserting it.
int TRelaySim::Remain(const QString &wangDian, const QString &company) const
{
    std::lock_guard lock(FLock);
    return FCounts.value(CountsKey(wangDian, company)).remain;
}

int TRelaySim::UsedToday(const QString &wangDian, const QString &company) const
{
    std::lock_guard lock(FLock);
    return FCounts.value(CountsKey(wangDian, company)).used;
}

// The caller must hold FLock. The pointer leads into FCustomers and may dangle once a customer is
// added, so it must not be kept beyond the lock.
const TRelayCustomer *TRelaySim::Customer(const QString &wangDian, const QString &uid) const
{
    for (const TRelayCustomer &customer : FCustomers)
        if (customer.wangDian == wangDian && customer.uid == uid)
            return &customer;
    return nullptr;
}

// Builds the answer and also notes the message in the request, which Handle() then stores. The
// HTTP status stays 200; only the JSON "status" says no.
TJson TRelaySim::Refuse(TRelayRequest &request, const QString &message)
{
    request.refusal = message;
    TJson answer = TJson::Object();
    answer.Add(QStringLiteral("status"), false);
    answer.Add(QStringLiteral("msg"), message);
    return answer;
}

// Decodes the request, then tries a forced failure, an unknown path and the relay's rules in that
// order. Each way out appends the request to the log, refused or not.
TRelaySim::TReply TRelaySim::Handle(const QString &method, const QString &path, const QByteArray &query, const QByteArray &body)
{
    TRelayRequest request;
    request.method = method;
    request.path = path;
    request.query = query;
    RelaySimDecode(query, request.items);
    if (method == QLatin1String("POST"))
        RelaySimDecode(body, request.items);

    // Held until the reply is ready, so the duplicate check, the new record and the counts act as
    // one step. Answer() and its helpers rely on this and must not lock again.
    std::lock_guard lock(FLock);
    TReply reply;
    // With a count of 2, two requests fail and the third is answered normally, as the count has
    // reached 0. A count of -1 is never lowered, so it fails without end.
    if (FFailStatus != 0 && FFailTimes != 0) {
        if (FFailTimes > 0)
            --FFailTimes;
        request.refusal = QStringLiteral("HTTP %1").arg(FFailStatus);
        FRequests.append(request);
        reply.status = FFailStatus;
        reply.body = "<html><body>" + QByteArray::number(FFailStatus) + "</body></html>";
        return reply;
    }
    if (path != CheckPath && path != AccountPath) {
        request.refusal = QStringLiteral("HTTP 404");
        FRequests.append(request);
        reply.status = 404;
        reply.body = "<html><body>404 Not Found</body></html>";
        return reply;
    }
    // Runs before the request is logged, because it may fill in the refusal and its "status"
    // decides the accepted flag.
    const TJson answer = Answer(request);
    request.accepted = answer.BoolByName(QStringLiteral("status"), false);
    FRequests.append(request);
    reply.body = answer.ToUtf8();
    return reply;
}

// The order of the checks decides which message a request with several faults gets: forced
// refusal, operation, version, customer, password, courier, then the upload's own fields.
TJson TRelaySim::Answer(TRelayRequest &request)
{
    const QString type = request.Type();
    const QString wangDian = request.Item(QStringLiteral("top_wangdian_name"));
    // May be null. That is reported only after the version check, and each branch tests it before
    // use.
    const TRelayCustomer *customer = Customer(wangDian, request.Item(QStringLiteral("top_uid")));
    if (!FRefuseType.isEmpty() && type == FRefuseType)
        return Refuse(request, FRefuseMessage);
    // The balance query differs from the other operations: it wants version 8 and asks for no
    // password. It lists every courier of the customer.
    if (type == QLatin1String("ChaShengYu") && request.path == CheckPath) {
        if (request.Item(QStringLiteral("top_version")) != QLatin1String("8"))
            return Refuse(request, QStringLiteral("版本过低，请升级软件"));
        if (!customer)
            return Refuse(request, QStringLiteral("网点或客户不存在"));
        TJson info = TJson::Array();
        for (const QString &company : customer->companies) {
            const TCounts counts = FCounts.value(CountsKey(wangDian, company));
            TJson entry = TJson::Object();
            entry.Add(QStringLiteral("top_jiekou_company"), company);
            entry.Add(QStringLiteral("top_count"), counts.remain);
            entry.Add(QStringLiteral("top_day_used"), counts.used);
            info.Add(std::move(entry));
        }
        TJson answer = TJson::Object();
        answer.Add(QStringLiteral("status"), true);
        answer.Add(QStringLiteral("info"), std::move(info));
        return answer;
    }
    // The check is taken on both paths, the upload only on CheckPath; an upload sent to the
    // account page is refused as an unknown operation.
    const bool check = type == QLatin1String("YanZheng");
    const bool record = type == QLatin1String("ShangChuan") && request.path == CheckPath;
    if (!check && !record)
        return Refuse(request, QStringLiteral("未知操作 ") + type);
    if (request.Item(QStringLiteral("top_version")) != QLatin1String("7"))
        return Refuse(request, QStringLiteral("版本过低，请升级软件"));
    if (!customer)
        return Refuse(request, QStringLiteral("网点或客户不存在"));
    if (request.Item(QStringLiteral("top_pwd")) != customer->password)
        return Refuse(request, QStringLiteral("客户密码错误"));
    const QString company = request.Item(QStringLiteral("top_jiekou_company"));
    if (!customer->companies.contains(company))
        return Refuse(request, QStringLiteral("该客户未开通此快递的中转服务"));

    TJson answer = TJson::Object();
    answer.Add(QStringLiteral("status"), true);
    // The same check succeeds on both pages, but only this one hands out the account and sender
    // contact; the other just confirms.
    if (check && request.path == AccountPath) {
        for (const auto &[name, value] :
             {std::pair<const char *, QString>{"top_jiekou_uid", customer->uid}, {"top_jiekou_nick", customer->jiekouNick},
              {"top_jiekou_key", customer->jiekouKey}, {"top_jiekou_name", customer->name}, {"top_jiekou_phone", customer->phone},
              {"top_jiekou_mobile", customer->mobile}, {"top_jiekou_state", customer->state}, {"top_jiekou_city", customer->city},
              {"top_jiekou_district", customer->district}, {"top_jiekou_town", customer->town},
              {"top_jiekou_address", customer->address}})
            answer.Add(QString::fromLatin1(name), value);
        return answer;
    }
    if (check) {
        answer.Add(QStringLiteral("msg"), QStringLiteral("验证成功"));
        return answer;
    }
    TRelayRecord entry;
    entry.wangDian = wangDian;
    entry.uid = customer->uid;
    entry.company = company;
    entry.danHao = request.Item(QStringLiteral("top_danhao"));
    entry.sellerNick = request.Item(QStringLiteral("top_seller_nick"));
    entry.jiekouNick = request.Item(QStringLiteral("top_jiekou_nick"));
    if (entry.danHao.isEmpty())
        return Refuse(request, QStringLiteral("单号不能为空"));
    // A number counts as used if the same courier already has it, whichever outlet or customer
    // sent it. The same number under another courier is accepted.
    for (const TRelayRecord &earlier : std::as_const(FRecords))
        if (earlier.danHao == entry.danHao && earlier.company == company)
            return Refuse(request, QStringLiteral("单号已上传过"));
    // Needs an "N" and at least one more character: "N1" passes, "N" alone does not.
    if (entry.sellerNick.size() < 2 || !entry.sellerNick.startsWith(u'N'))
        return Refuse(request, QStringLiteral("店铺名称格式错误"));
    // Parsing fills entry.goods, and the list check then reads it, so the two conditions must keep
    // this order.
    if (!entry.goods.TryParse(request.Item(QStringLiteral("top_order_json")).toUtf8()) || !GoodsListOk(entry.goods))
        return Refuse(request, QStringLiteral("商品信息格式错误"));
    if (entry.jiekouNick != customer->jiekouNick)
        return Refuse(request, QStringLiteral("接口账号不匹配"));
    // Reached only when each check has passed, so a refused upload leaves the records and balance
    // as they were.
    FRecords.append(entry);
    // A reference into the hash, so both changes are stored: from the starting figures, one upload
    // gives 4999 left and 13 used.
    TCounts &counts = FCounts[CountsKey(wangDian, company)];
    --counts.remain;
    ++counts.used;
    answer.Add(QStringLiteral("msg"), QStringLiteral("上传成功"));
    return answer;
}
