// taobao_orders.cpp — the generated orders of the simulated Taobao shops and the order methods.
#include "vendor_sim/taobao_orders.h"

#include "platform/privacy/cipher_settings.h"
#include "platform/helpers/ini_file.h"
#include "runtime/clock.h"
#include "platform/helpers/platform_helpers.h"
#include "runtime/crypto.h"
#include "runtime/date_time.h"
#include "vendor_sim/sim_draw.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_rate_methods.h"
#include "vendor_sim/taobao_wrapper_methods.h"
#include "vendor_sim/vendor_sim.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <tuple>

namespace {

struct TArea {
    const char *state, *city, *district, *town;
};
// Real divisions of the china-division data, so that the area lookup finds every order.
const TArea Areas[] = {
    {"浙江省", "杭州市", "西湖区", "北山街道"},   {"北京市", "北京市", "朝阳区", "建外街道"},
    {"上海市", "上海市", "浦东新区", "陆家嘴街道"}, {"广东省", "深圳市", "南山区", "粤海街道"},
    {"江苏省", "南京市", "鼓楼区", "宁海路街道"}, {"四川省", "成都市", "武侯区", "浆洗街街道"},
    {"湖北省", "武汉市", "洪山区", "珞南街道"},   {"福建省", "厦门市", "思明区", "鹭江街道"},
    {"山东省", "青岛市", "市南区", "八大关街道"}, {"陕西省", "西安市", "雁塔区", "小寨路街道"},
};
const char *const Surnames[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴", "徐", "孙"};
const char *const Given[] = {"伟", "芳", "娜", "敏", "静", "强", "磊", "洋", "艳", "勇", "军", "杰", "娟", "涛"};
const char *const Roads[] = {"文三路", "中山路", "人民路", "解放路", "建设路", "长江路", "和平路", "新华路"};
const char *const Goods[] = {"纯棉T恤", "牛仔裤", "运动鞋", "保温杯", "蓝牙耳机", "羽绒服", "双肩包", "连衣裙"};
const char *const Colours[] = {"黑色", "白色", "红色", "藏青色", "灰色"};
const char *const Sizes[] = {"S", "M", "L", "XL", "XXL"};
// Statuses across Taobao's vocabulary, most orders waiting for shipment as in a live shop.
const char *const Statuses[] = {"WAIT_SELLER_SEND_GOODS", "WAIT_SELLER_SEND_GOODS", "WAIT_SELLER_SEND_GOODS",
                                "WAIT_SELLER_SEND_GOODS", "WAIT_BUYER_PAY",        "WAIT_BUYER_CONFIRM_GOODS",
                                "SELLER_CONSIGNED_PART",  "TRADE_FINISHED",         "TRADE_CLOSED",
                                "TRADE_CLOSED_BY_TAOBAO"};
const char *const TradeFrom[] = {"WAP,WAP", "TAOBAO", "WAP,TAOBAO", "JHS,WAP", "TOP"};

constexpr qint64 TidBase = 4000000000000000000LL;
constexpr qint64 OidBase = 5000000000000000000LL;

using SimDraw::Mix;
using SimDraw::Pick;

QString Fen(qint64 fen)
{
    return QStringLiteral("%1.%2").arg(fen / 100).arg(fen % 100, 2, 10, QLatin1Char('0'));
}

// The three kinds of orders a Taobao shop can have; each has its own ids and draws on the one clock.
enum class TKind { Trade, Distributor, Dealer };

struct TConfig {
    TKind kind = TKind::Trade;
    int count = TSimTaobaoOrders::DefaultCount;
    quint32 seed = 1;
    int clock = 0;
    int lines = 0;
    QString start;
    // The seller the shop's trades are sold by.
    QString nick;
    QByteArray secret;
    // What the seller did to the orders (shipments, memos), by order number: the shop's own member, read
    // while the state is locked (null when there is none).
    const TJson *marks = nullptr;
    QByteArray fenxiaoSecret;
    // The trades' receivers as Taobao hands them out today: masked text with the oaid that decrypts them.
    // The older form ("cipher") sends them encrypted under the shop's secret instead.
    bool cipherReceivers = false;

    int NewPerTick() const { return std::max(1, count * TSimTaobaoOrders::NewPercent / 100); }
    // A shop sells distributor or dealer orders only when it is given some.
    int Total() const { return kind != TKind::Trade && count == 0 ? 0 : count + clock * NewPerTick(); }
    QDateTime Start() const { return QDateTime::fromString(start, QStringLiteral("yyyy-MM-dd HH:mm:ss")); }
    // The shop's clock starts once the first orders of every kind are there: the most of any kind.
    int origin = 0;
    QDateTime TickBase(int tick) const
    {
        return Start().addSecs(qint64(std::max(origin, count)) * TSimTaobaoOrders::CreatedStepSeconds + qint64(tick) * TSimTaobaoOrders::TickSeconds);
    }
    // The seed of the kind's draws: the trades keep the shop's seed, the other kinds draw apart from them.
    quint32 Seed() const { return kind == TKind::Trade ? seed : seed ^ (kind == TKind::Distributor ? 0x5F3759DFu : 0x2545F491u); }
    // What the generated orders depend on; the marks go on top of them (Generate).
    QString Key() const
    {
        return QStringLiteral("%1/%2/%3/%4/%5/%6/%7/%8/%9/")
                   .arg(int(kind)).arg(count).arg(origin).arg(seed).arg(clock).arg(lines)
                   .arg(start, QString::fromLatin1(secret.toHex()), QString::fromLatin1(fenxiaoSecret.toHex()))
               + nick + u'/' + (cipherReceivers ? QStringLiteral("c/") : QStringLiteral("m/"));
    }
};

TConfig ConfigOf(const TJson &shop, TKind kind = TKind::Trade)
{
    const TJson &orders = shop["orders"];
    TConfig config;
    config.kind = kind;
    config.count = kind == TKind::Trade         ? int(orders.IntByName("count", TSimTaobaoOrders::DefaultCount))
                   : kind == TKind::Distributor ? int(orders.IntByName("distributors"))
                                                : int(orders.IntByName("dealers"));
    config.origin = int(std::max({orders.IntByName("count", TSimTaobaoOrders::DefaultCount), orders.IntByName("distributors"),
                                  orders.IntByName("dealers")}));
    config.seed = quint32(orders.IntByName("seed", 1));
    config.clock = orders.IntByName("clock");
    config.lines = orders.IntByName("lines");
    config.start = orders.ValueByName("start", QStringLiteral("2026-12-10 08:00:00"));
    config.nick = shop.ValueByName("nick", QString::fromUtf8(SimTaobao::Nick));
    config.cipherReceivers = orders.ValueByName("receiverForm") == QLatin1String("cipher");
    config.secret = QByteArray::fromBase64(shop.ValueByName("secret").toLatin1());
    config.marks = shop.Find("orderMarks");
    config.fenxiaoSecret = QByteArray::fromBase64(shop.ValueByName("fenxiaoSecret").toLatin1());
    return config;
}

QString FieldIv()
{
    // Read once: every generated receiver field is encrypted with it.
    static const QString iv = [] {
        const TIniFile shipped(QStringLiteral(":/keys/taobao.ini"));
        return TCipherSettings::Value(QStringLiteral("TaobaoFieldAesIv"), shipped.ReadString(QStringLiteral("Keys"), QStringLiteral("TaobaoFieldAesIv")));
    }();
    return iv;
}

// Taobao's protected forms: "~cipher~1~" for names, "$head$cipher$1$" for mobile numbers. Distributor
// orders come under the shop's distributor secret.
QString EncryptName(const QByteArray &secret, const QString &plain)
{
    return u'~' + QString::fromLatin1(AesCbcEncrypt(secret, FieldIv().toLatin1(), plain.toUtf8()).toBase64()) + QStringLiteral("~1~");
}

QString EncryptMobile(const QByteArray &secret, const QString &plain)
{
    return u'$' + plain.left(3) + u'$' + QString::fromLatin1(AesCbcEncrypt(secret, FieldIv().toLatin1(), plain.mid(3).toUtf8()).toBase64())
           + QStringLiteral("$1$");
}

QString EncryptName(const TConfig &config, const QString &plain) { return EncryptName(config.secret, plain); }
QString EncryptMobile(const TConfig &config, const QString &plain) { return EncryptMobile(config.secret, plain); }

// Taobao's masked forms: the name's first character, the mobile's first three and last four digits, a
// phone's last four digits (only digits and "*", whatever separators the buyer typed) and the detail
// address with its numbers starred.
QString TaobaoMaskedName(const QString &plain)
{
    return plain.left(1) + QString(std::max<qsizetype>(plain.size() - 1, 1), u'*');
}

QString TaobaoMaskedMobile(const QString &plain)
{
    return plain.left(3) + QStringLiteral("****") + plain.right(4);
}

QString TaobaoMaskedPhone(const QString &plain)
{
    QString digits;
    for (const QChar c : plain)
        if (c.isDigit())
            digits += c;
    return digits.isEmpty() ? QString() : QString(std::max<qsizetype>(digits.size() - 4, 0), u'*') + digits.right(4);
}

QString TaobaoMaskedAddress(const QString &plain)
{
    QString masked;
    for (const QChar c : plain) {
        const bool digit = c.isDigit();
        if (!digit)
            masked += c;
        else if (!masked.endsWith(u'*'))
            masked += u'*';
    }
    return masked;
}

struct TOrder {
    int index = 0;  // its place in the generator's draw, which breaks ties of the modification time
    qint64 stamp = 0;  // the modification time in milliseconds, for ordering
    QString tid;  // the order number of its kind (purchase and requisition orders too)
    QDateTime modified;
    QString modifiedText;
    QString createdText;  // the trade's "created", read once for the sold list
    TJson trade;          // the trade, purchase order or requisition order
    // The answers' entries of the order, made with it: its push-database entry, whose "jdpResponse" text
    // is kept as UTF-8 and written as it is, and (trades) its sold-list entry.
    TJson pushed;
    TJson sold;
    TJson receiver;  // trades: the plain receiver behind the oaid
};

// What a sold list is filtered by, as the call names it: the creation window, the status and the types.
struct TSoldFilter {
    QString start, end, status, type;
    bool operator==(const TSoldFilter &) const = default;
};

using TOrderPtr = std::shared_ptr<const TOrder>;

struct TGenerated {
    // By modification time, then by their place in the draw. A generation with the seller's marks shares
    // the orders they leave alone with the generation without them.
    std::vector<TOrderPtr> orders;
    QHash<QString, TOrderPtr> byTid;
    int changedByLastTick = 0;
    QDateTime lastModified;
    // The marks applied (trades only), each as it stood, and all of them as the shop held them.
    QHash<QString, std::shared_ptr<const TJson>> marks;
    TJson marksApplied;

    const TOrder *Find(const QString &tid) const
    {
        const auto it = byTid.constFind(tid);
        return it == byTid.constEnd() ? nullptr : it->get();
    }

    // The sold list's last look-up: every page of a window asks the same, and the orders do not change
    // under it (a change makes a new generation), so a shop of many orders is filtered once a window.
    mutable std::mutex soldLock;
    mutable std::optional<TSoldFilter> soldFilter;
    mutable std::shared_ptr<const std::vector<const TOrder *>> sold;
};

// What every kind of order draws alike: its times and its receiver.
struct TDraw {
    quint32 r = 0;
    QDateTime created;
    const TArea *area = nullptr;
    QString name, mobile, address;
};

TDraw DrawOrder(const TConfig &config, int index, int version, int lastTick, QDateTime &modified)
{
    TDraw d;
    const quint32 r = d.r = Mix(config.Seed(), quint32(index));
    const int tick = index < config.count ? 0 : 1 + (index - config.count) / config.NewPerTick();
    const int inTick = index < config.count ? index : (index - config.count) % config.NewPerTick();
    d.created = (tick == 0 ? config.Start() : config.TickBase(tick)).addSecs(qint64(inTick) * TSimTaobaoOrders::CreatedStepSeconds);
    modified = version == 0 ? d.created.addSecs(30) : config.TickBase(lastTick).addSecs(1800 + index % 1500);
    d.area = &Pick(Areas, r >> 3);
    d.name = QString::fromUtf8(Pick(Surnames, r >> 5)) + QString::fromUtf8(Pick(Given, r >> 9))
             + ((r & 1) ? QString::fromUtf8(Pick(Given, r >> 13)) : QString());
    d.mobile = QStringLiteral("1%1%2").arg(3 + (r >> 7) % 7).arg(qint64(Mix(config.Seed(), quint32(index), 1)) % 1000000000LL, 9, 10, QLatin1Char('0'));
    d.address = QStringLiteral("%1 %2 号 %3 室").arg(QString::fromUtf8(Pick(Roads, r >> 11))).arg(1 + (r >> 4) % 300).arg(101 + (r >> 6) % 1500);
    return d;
}

// One goods line's draw: the item, its SKU and the amounts in fen.
struct TLineDraw {
    quint32 g = 0;
    qint64 price = 0, discount = 0;
    int num = 0;
    QString title, colour, size;

    qint64 ItemId() const { return TSimTaobaoOrders::FirstItemId + (g >> 4) % TSimTaobaoOrders::ItemCount; }
    qint64 SkuId() const { return TSimTaobaoOrders::FirstSkuId + (g >> 2) % TSimTaobaoOrders::SkuCount; }
    QString OuterIid() const { return QStringLiteral("G%1").arg((g >> 4) % 800, 4, 10, QLatin1Char('0')); }
    QString OuterSkuId() const { return OuterIid() + QStringLiteral("-%1").arg((g >> 2) % 25); }
    qint64 Total() const { return price * num; }
    qint64 Payment() const { return price * num - discount; }
};

TLineDraw DrawLine(const TConfig &config, int index, int k)
{
    TLineDraw l;
    const quint32 g = l.g = Mix(config.Seed(), quint32(index), quint32(k + 1));
    l.price = 990 + qint64(g % 49900);
    l.num = 1 + int((g >> 8) % 3);
    l.discount = (g >> 12) % 3 == 0 ? l.price * l.num / 10 : 0;
    l.title = QString::fromUtf8(Pick(Goods, g >> 4));
    l.colour = QString::fromUtf8(Pick(Colours, g >> 2));
    l.size = QString::fromUtf8(Pick(Sizes, g >> 22));
    return l;
}

int LineCount(const TConfig &config, quint32 r)
{
    return config.lines > 0 ? config.lines : int(1 + (r >> 19) % 5);
}

// The changes every kind of order shares: a new memo with its flag, or an address the buyer changed.
// False for the kind's own changes.
bool MemoOrAddressChanged(quint32 c, const QString &memoText, QString &memo, int &flag, QString &address)
{
    switch (c % 4) {
    case 1:
        memo = memoText;
        flag = int(c % 6);
        return true;
    case 2:
        address = QStringLiteral("%1 %2 号（改）").arg(QString::fromUtf8(Pick(Roads, c >> 3))).arg(1 + (c >> 5) % 500);
        return true;
    default:
        return false;
    }
}

// plain: the receiver behind the trade's oaid, as the oaid decryption answers it.
TJson MakeTrade(const TConfig &config, int index, int version, int lastTick, QDateTime &modified, TJson &plain)
{
    const TDraw d = DrawOrder(config, index, version, lastTick, modified);
    const quint32 r = d.r;
    const qint64 tid = TidBase + qint64(config.seed % 1000) * 1000000000LL + index;
    const QDateTime &created = d.created;
    const TArea &area = *d.area;
    const QString &name = d.name;
    const QString &mobile = d.mobile;
    QString address = d.address;
    QString status = QString::fromUtf8(Pick(Statuses, r >> 17));
    QString memo;
    QString refund;
    int flag = int((r >> 21) % 6);
    // What the ticks changed: each change moves the order on along Taobao's own course.
    for (int v = 1; v <= version; ++v) {
        const quint32 c = Mix(config.Seed(), quint32(index), quint32(1000 + v));
        if (MemoOrAddressChanged(c, QStringLiteral("第%1次备注：请发顺丰").arg(v), memo, flag, address))
            continue;
        if (c % 4 == 0)
            status = status == QLatin1String("WAIT_BUYER_PAY")           ? QStringLiteral("WAIT_SELLER_SEND_GOODS")
                     : status == QLatin1String("WAIT_SELLER_SEND_GOODS") ? QStringLiteral("WAIT_BUYER_CONFIRM_GOODS")
                                                                         : QStringLiteral("TRADE_FINISHED");
        else
            refund = QStringLiteral("WAIT_SELLER_AGREE");
    }

    const int lineCount = LineCount(config, r);
    TJson lines = TJson::Array();
    qint64 total = 0, payment = 0;
    for (int k = 0; k < lineCount; ++k) {
        const TLineDraw l = DrawLine(config, index, k);
        const quint32 g = l.g;
        total += l.Total();
        payment += l.Payment();
        TJson line = TJson::Object();
        line.Add("oid", TJson(OidBase + qint64(config.seed % 1000) * 1000000000LL + qint64(index) * 10 + k));
        line.Add("num_iid", TJson(l.ItemId()));
        line.Add("sku_id", TJson(l.SkuId()));
        line.Add("title", l.title);
        line.Add("outer_iid", l.OuterIid());
        line.Add("outer_sku_id", l.OuterSkuId());
        line.Add("sku_properties_name", QStringLiteral("1627207:%1:颜色分类:%2;20509:%3:尺码:%4")
                                            .arg(28320 + (g >> 2) % 5).arg(l.colour)
                                            .arg(28314 + (g >> 22) % 5).arg(l.size));
        line.Add("price", Fen(l.price));
        line.Add("num", l.num);
        line.Add("total_fee", Fen(l.Total()));
        line.Add("payment", Fen(l.Payment()));
        line.Add("divide_order_fee", Fen(l.Payment()));
        line.Add("discount_fee", Fen(l.discount));
        // A partly shipped trade's lines are each sent or still waiting, as Taobao reports them.
        line.Add("status", status != QLatin1String("SELLER_CONSIGNED_PART") ? status
                           : k == 0 && lineCount > 1                        ? QStringLiteral("WAIT_BUYER_CONFIRM_GOODS")
                                                                            : QStringLiteral("WAIT_SELLER_SEND_GOODS"));
        line.Add("refund_status", k == 0 && !refund.isEmpty() ? refund : QStringLiteral("NO_REFUND"));
        line.Add("cid", QString::number(50000000 + (g >> 4) % 800));
        line.Add("pic_path", QStringLiteral("https://img.alicdn.com/sim/%1.jpg").arg((g >> 4) % 800));
        lines.Add(line);
    }
    const qint64 postFee = (r >> 23) % 2 ? 0 : 800;

    // A landline comes protected like the other receiver fields, never in the clear.
    const QString landline = (r >> 25) % 5 == 0 ? QStringLiteral("0571-8%1").arg((r >> 2) % 10000000, 7, 10, QLatin1Char('0'))
                                                 : QString();
    const QString oaid = QStringLiteral("oaid%1%2v%3").arg(config.seed).arg(index).arg(version);
    const QString &spaced = address;
    plain = TJson::Object();
    plain.Add("name", name);
    plain.Add("mobile", mobile);
    plain.Add("phone", landline);
    plain.Add("state", QString::fromUtf8(area.state));
    plain.Add("city", QString::fromUtf8(area.city));
    plain.Add("district", QString::fromUtf8(area.district));
    plain.Add("town", QString::fromUtf8(area.town));
    plain.Add("addressDetail", spaced);
    plain.Add("oaid", oaid);
    TJson trade = TJson::Object();
    trade.Add("tid", TJson(tid));
    trade.Add("tid_str", QString::number(tid));
    trade.Add("type", (r >> 27) % 9 == 0 ? "step" : "fixed");
    trade.Add("status", status);
    trade.Add("buyer_nick", EncryptName(config, QStringLiteral("买家%1").arg(r % 100000)));
    trade.Add("buyer_open_uid", QStringLiteral("AAF%1").arg(r, 8, 16, QLatin1Char('0')));
    trade.Add("seller_nick", config.nick);
    trade.Add("seller_memo", memo);
    trade.Add("seller_flag", flag);
    trade.Add("buyer_message", (r >> 29) % 3 == 0 ? QString::fromUtf8("请尽快发货，谢谢") : QString());
    trade.Add("created", created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    trade.Add("pay_time", status == QLatin1String("WAIT_BUYER_PAY") ? QString() : created.addSecs(20).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    trade.Add("modified", modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    trade.Add("total_fee", Fen(total));
    trade.Add("payment", Fen(payment + postFee));
    trade.Add("discount_fee", Fen(total - payment));
    trade.Add("post_fee", Fen(postFee));
    trade.Add("trade_from", QString::fromUtf8(Pick(TradeFrom, r >> 14)));
    trade.Add("oaid", oaid);
    if (config.cipherReceivers) {
        trade.Add("receiver_name", EncryptName(config, name));
        trade.Add("receiver_mobile", EncryptMobile(config, mobile));
        trade.Add("receiver_phone", landline.isEmpty() ? landline : EncryptName(config, landline));
    } else {
        trade.Add("receiver_name", TaobaoMaskedName(name));
        trade.Add("receiver_mobile", TaobaoMaskedMobile(mobile));
        trade.Add("receiver_phone", TaobaoMaskedPhone(landline));
    }
    trade.Add("receiver_country", "");
    trade.Add("receiver_state", QString::fromUtf8(area.state));
    trade.Add("receiver_city", QString::fromUtf8(area.city));
    trade.Add("receiver_district", QString::fromUtf8(area.district));
    trade.Add("receiver_town", QString::fromUtf8(area.town));
    trade.Add("receiver_address", config.cipherReceivers ? spaced : TaobaoMaskedAddress(spaced));
    trade.Add("receiver_zip", "310000");
    TJson orders = TJson::Object();
    orders.Add("order", lines);
    trade.Add("orders", orders);
    return trade;
}

const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The seller's actions win over what the generator made of the order, and make it changed at their time.
void ApplyMark(const TJson &mark, TOrder &order)
{
    if (const TJson *status = mark.Find("status")) {
        order.trade.Set("status", *status);
        TJson &lines = order.trade.ForcePath("orders").ForcePath("order");
        for (int i = 0; i < lines.Count(); ++i)
            lines.ItemAt(i).Set("status", *status);
    }
    if (const TJson *time = mark.Find("consignTime"))
        order.trade.Set("consign_time", *time);
    if (const TJson *memo = mark.Find("memo"))
        order.trade.Set("seller_memo", *memo);
    if (const TJson *flag = mark.Find("flag"))
        order.trade.Set("seller_flag", *flag);
    if (const TJson *message = mark.Find("buyerMessage"))
        order.trade.Set("buyer_message", *message);
    if (const TJson *refund = mark.Find("refundStatus")) {
        TJson &lines = order.trade.ForcePath("orders").ForcePath("order");
        if (lines.Count() > 0)
            lines.ItemAt(0).Set("refund_status", *refund);
    }
    // A receiver the seller changed: the new values behind the same oaid, the trade showing their masked
    // forms.
    if (const TJson *receiver = mark.Find("receiver")) {
        for (int i = 0; i < receiver->Count(); ++i)
            order.receiver.Set(receiver->NameAt(i), (*receiver)[i]);
        const auto value = [&order](const char *name) { return order.receiver.ValueByName(QString::fromLatin1(name)); };
        order.trade.Set("receiver_name", TaobaoMaskedName(value("name")));
        order.trade.Set("receiver_mobile", TaobaoMaskedMobile(value("mobile")));
        order.trade.Set("receiver_phone", TaobaoMaskedPhone(value("phone")));
        order.trade.Set("receiver_state", value("state"));
        order.trade.Set("receiver_city", value("city"));
        order.trade.Set("receiver_district", value("district"));
        order.trade.Set("receiver_town", value("town"));
        order.trade.Set("receiver_address", TaobaoMaskedAddress(value("addressDetail")));
        order.trade.Set("receiver_zip", value("zip"));
    }
    const QDateTime modified = QDateTime::fromString(mark.ValueByName("modified"), TimeFormat);
    if (modified.isValid() && order.modified < modified) {
        order.modified = modified;
        order.trade.Set("modified", mark.ValueByName("modified"));
    }
}

constexpr qint64 DistributorBase = 3000000000000000000LL;
constexpr qint64 DistributorLineBase = 3100000000000000000LL;
constexpr qint64 DealerBase = 2000000000000000000LL;
constexpr qint64 DealerLineBase = 2100000000000000000LL;

const char *const DistributorStatuses[] = {
    "WAIT_SELLER_SEND_GOODS", "WAIT_SELLER_SEND_GOODS", "WAIT_SELLER_SEND_GOODS",        "WAIT_SELLER_SEND_GOODS_ACOUNTED",
    "WAIT_BUYER_PAY",         "WAIT_BUYER_CONFIRM_GOODS", "PAY_WAIT_ACOUNT_GOODS_CONFIRM", "TRADE_FINISHED",
    "TRADE_CLOSED",           "WAIT_SELLER_SEND_GOODS"};
const char *const DealerStatuses[] = {
    "WAIT_FOR_SUPPLIER_DELIVER", "WAIT_FOR_SUPPLIER_DELIVER", "WAIT_FOR_SUPPLIER_DELIVER", "WAIT_FOR_SUPPLIER_DELIVER",
    "WAIT_FOR_SUPPLIER_AUDIT1",  "BOTH_AGREE_WAIT_PAY",       "WAIT_FOR_APPLIER_STORAGE",  "TRADE_FINISHED",
    "TRADE_CLOSED",              "SUPPLIER_REFUSE"};
const char *const Shippings[] = {"FAST", "FAST", "EMS", "ORDINARY", "SELLER"};

QString TimeText(const QDateTime &time)
{
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// The receiver as the distribution service writes it: the region repeated at the start of the address.
TJson DistributionReceiver(const TDraw &d, const QString &address, const QString &name, const QString &mobile,
                           const QString &phone)
{
    TJson receiver = TJson::Object();
    receiver.Add("name", name);
    receiver.Add("mobile_phone", mobile);
    receiver.Add("phone", phone);
    receiver.Add("state", QString::fromUtf8(d.area->state));
    receiver.Add("city", QString::fromUtf8(d.area->city));
    receiver.Add("district", QString::fromUtf8(d.area->district));
    receiver.Add("address", QString::fromUtf8(d.area->state) + QString::fromUtf8(d.area->city)
                                + QString::fromUtf8(d.area->district) + address);
    receiver.Add("zip", "310000");
    return receiver;
}

QString Landline(quint32 r)
{
    return QStringLiteral("0571-8%1").arg((r >> 2) % 10000000, 7, 10, QLatin1Char('0'));
}

// A distributor purchase order ("fenxiao"), as taobao.fenxiao.orders.get answers it.
TJson MakeDistributorOrder(const TConfig &config, int index, int version, int lastTick, QDateTime &modified)
{
    const TDraw d = DrawOrder(config, index, version, lastTick, modified);
    const quint32 r = d.r;
    const qint64 id = DistributorBase + qint64(config.seed % 1000) * 1000000000LL + index;
    QString status = QString::fromUtf8(Pick(DistributorStatuses, r >> 17));
    QString memo, address = d.address;
    bool refunding = false;
    int flag = int((r >> 21) % 7);  // Taobao sends flags the seller's colours do not have
    for (int v = 1; v <= version; ++v) {
        const quint32 c = Mix(config.Seed(), quint32(index), quint32(1000 + v));
        if (MemoOrAddressChanged(c, QStringLiteral("第%1次供应商备注").arg(v), memo, flag, address))
            continue;
        if (c % 4 == 0)
            status = status == QLatin1String("WAIT_BUYER_PAY")                    ? QStringLiteral("WAIT_SELLER_SEND_GOODS")
                     : status.startsWith(QLatin1String("WAIT_SELLER_SEND_GOODS")) ? QStringLiteral("WAIT_BUYER_CONFIRM_GOODS")
                                                                                  : QStringLiteral("TRADE_FINISHED");
        else
            refunding = true;
    }
    const qint64 postFee = (r >> 23) % 2 ? 0 : 1000;
    TJson lines = TJson::Array();
    qint64 total = 0, payment = 0;
    for (int k = 0; k < LineCount(config, r); ++k) {
        const TLineDraw l = DrawLine(config, index, k);
        total += l.Total();
        payment += l.Payment();
        TJson line = TJson::Object();
        const qint64 lineId = DistributorLineBase + qint64(config.seed % 1000) * 1000000000LL + qint64(index) * 10 + k;
        line.Add("id", TJson(lineId));
        line.Add("fenxiao_id", TJson(lineId));
        line.Add("tc_order_id", TJson(OidBase + 900000000000000000LL + qint64(index) * 10 + k));
        line.Add("status", k == 0 && refunding ? QStringLiteral("TRADE_REFUNDING") : status);
        line.Add("title", l.title);
        line.Add("item_id", TJson(l.ItemId()));
        line.Add("sku_id", TJson(l.SkuId()));
        line.Add("item_outer_id", l.OuterIid());
        line.Add("sku_outer_id", l.OuterSkuId());
        line.Add("sku_properties", QStringLiteral("颜色分类：%1，尺码：%2").arg(l.colour, l.size));
        line.Add("price", Fen(l.price));
        line.Add("num", l.num);
        line.Add("total_fee", Fen(l.Total()));
        line.Add("distributor_payment", Fen(l.Payment()));
        lines.Add(line);
    }
    // A quarter of the mobiles come plain, as the distribution service sends many of them.
    const QString mobile = (r >> 25) % 4 == 0 ? d.mobile : EncryptMobile(config.fenxiaoSecret, d.mobile);
    TJson order = TJson::Object();
    order.Add("id", TJson(id));
    order.Add("fenxiao_id", TJson(id));
    order.Add("tc_order_id", TJson(TidBase + 900000000000000000LL + index));
    order.Add("status", status);
    order.Add("trade_type", "AGENT");
    order.Add("pay_type", "ALIPAY_SURETY");
    order.Add("shipping", QString::fromUtf8(Pick(Shippings, r >> 26)));
    order.Add("distributor_from", (r >> 28) % 4 == 0 ? "other" : "taobao");
    order.Add("distributor_username", QStringLiteral("分销商%1").arg(r % 500));
    order.Add("supplier_username", QString::fromUtf8("velmora供货"));
    order.Add("buyer_nick", EncryptName(config.fenxiaoSecret, QStringLiteral("买家%1").arg(r % 100000)));
    order.Add("memo", (r >> 29) % 3 == 0 ? QString::fromUtf8("请尽快发货，谢谢") : QString());
    order.Add("supplier_memo", memo);
    order.Add("supplier_flag", flag);
    order.Add("created", TimeText(d.created));
    order.Add("pay_time", status == QLatin1String("WAIT_BUYER_PAY") ? QString() : TimeText(d.created.addSecs(20)));
    order.Add("modified", TimeText(modified));
    order.Add("post_fee", Fen(postFee));
    order.Add("total_fee", Fen(total + postFee));
    order.Add("distributor_payment", Fen(payment + postFee));
    order.Add("oaid", (r >> 24) % 6 == 0 ? QStringLiteral("DEFAULT") : QStringLiteral("fxoaid%1%2v%3").arg(config.seed).arg(index).arg(version));
    order.Add("receiver", DistributionReceiver(d, address, EncryptName(config.fenxiaoSecret, d.name), mobile,
                                               (r >> 27) % 5 == 0 ? Landline(r) : QString()));
    TJson subs = TJson::Object();
    subs.Add("sub_purchase_order", lines);
    order.Add("sub_purchase_orders", subs);
    return order;
}

// A dealer requisition order ("jingxiao"), as taobao.fenxiao.dealer.requisitionorder.query answers it.
TJson MakeDealerOrder(const TConfig &config, int index, int version, int lastTick, QDateTime &modified)
{
    const TDraw d = DrawOrder(config, index, version, lastTick, modified);
    const quint32 r = d.r;
    const qint64 id = DealerBase + qint64(config.seed % 1000) * 1000000000LL + index;
    QString status = QString::fromUtf8(Pick(DealerStatuses, r >> 17));
    QString memo, address = d.address;
    int flag = int((r >> 21) % 6);
    int deleted = 0;
    const int lineCount = LineCount(config, r);
    for (int v = 1; v <= version; ++v) {
        const quint32 c = Mix(config.Seed(), quint32(index), quint32(1000 + v));
        if (MemoOrAddressChanged(c, QStringLiteral("第%1次供应商备注").arg(v), memo, flag, address))
            continue;
        if (c % 4 == 0)
            status = status == QLatin1String("WAIT_FOR_SUPPLIER_DELIVER") ? QStringLiteral("WAIT_FOR_APPLIER_STORAGE")
                     : status == QLatin1String("WAIT_FOR_APPLIER_STORAGE") ? QStringLiteral("TRADE_FINISHED")
                     : status == QLatin1String("TRADE_FINISHED") || status == QLatin1String("TRADE_CLOSED")
                         ? status
                         : QStringLiteral("WAIT_FOR_SUPPLIER_DELIVER");
        else
            deleted = std::min(deleted + 1, lineCount - 1);  // the dealer takes a line off; the last stays
    }
    const qint64 postFee = (r >> 23) % 2 ? 0 : 1200;
    TJson lines = TJson::Array();
    qint64 total = 0;
    for (int k = 0; k < lineCount; ++k) {
        const TLineDraw l = DrawLine(config, index, k);
        const bool gone = k >= lineCount - deleted;
        if (!gone)
            total += l.Payment();
        TJson line = TJson::Object();
        line.Add("dealer_detail_id", TJson(DealerLineBase + qint64(config.seed % 1000) * 1000000000LL + qint64(index) * 10 + k));
        line.Add("product_id", TJson(l.ItemId()));
        line.Add("product_title", l.title);
        line.Add("sku_id", TJson(l.SkuId()));
        line.Add("sku_number", l.OuterSkuId());
        line.Add("sku_spec", l.colour + u' ' + l.size);
        line.Add("quantity", l.num);
        line.Add("original_price", Fen(l.price));
        line.Add("price_count", Fen(l.Payment()));
        line.Add("is_deleted", gone);
        lines.Add(line);
    }
    TJson order = TJson::Object();
    order.Add("dealer_order_id", TJson(id));
    order.Add("supplier_nick", QString::fromUtf8("velmora供货"));
    order.Add("applier_nick", QStringLiteral("经销商%1").arg(r % 300));
    order.Add("order_status", status);
    order.Add("pay_type", "ALIPAY");
    order.Add("logistics_type", "LOGISTICS");
    order.Add("supplier_memo", memo);
    order.Add("supplier_memo_flag", flag);
    order.Add("applied_time", TimeText(d.created));
    order.Add("pay_time", status == QLatin1String("WAIT_FOR_SUPPLIER_DELIVER") ? TimeText(d.created.addSecs(20)) : QString());
    order.Add("modified_time", TimeText(modified));
    order.Add("logistics_fee", Fen(postFee));
    order.Add("total_price", Fen(total + postFee));
    order.Add("receiver", DistributionReceiver(d, address, EncryptName(config.secret, d.name), EncryptMobile(config.secret, d.mobile),
                                               (r >> 27) % 5 == 0 ? Landline(r) : QString()));
    TJson details = TJson::Object();
    details.Add("dealer_order_detail", lines);
    order.Add("dealer_order_details", details);
    return order;
}

// Taobao's reply of a list method holding the one order: {response: {lists: {item: [order]}, total_results: 1}}.
TJson ListOfOne(const char *response, const char *lists, const char *item, const TJson &order)
{
    TJson list = TJson::Array();
    list.Add(order);
    TJson items = TJson::Object();
    items.Add(QString::fromLatin1(item), list);
    TJson inner = TJson::Object();
    inner.Add(QString::fromLatin1(lists), items);
    inner.Add("total_results", 1);
    TJson wrapped = TJson::Object();
    wrapped.Add(QString::fromLatin1(response), inner);
    return wrapped;
}

// Taobao's reply of the full trade: {"trade_fullinfo_get_response": {"trade": trade}}.
TJson TradeResponse(const TJson &trade)
{
    TJson inner = TJson::Object(), wrapped = TJson::Object();
    inner.Add("trade", trade);
    wrapped.Add("trade_fullinfo_get_response", inner);
    return wrapped;
}

// The order of the kind and the push database's "jdpResponse" of it: Taobao's reply of its own method.
TJson MakeOrder(const TConfig &config, int index, int version, int lastTick, QDateTime &modified, QByteArray &response,
                TJson &receiver)
{
    TJson order, wrapped = TJson::Object();
    switch (config.kind) {
    case TKind::Trade:
        order = MakeTrade(config, index, version, lastTick, modified, receiver);
        wrapped = TradeResponse(order);
        break;
    case TKind::Distributor:
        order = MakeDistributorOrder(config, index, version, lastTick, modified);
        wrapped = ListOfOne("fenxiao_orders_get_response", "purchase_orders", "purchase_order", order);
        break;
    case TKind::Dealer:
        order = MakeDealerOrder(config, index, version, lastTick, modified);
        wrapped = ListOfOne("fenxiao_dealer_requisitionorder_query_response", "dealer_orders", "dealer_order", order);
        break;
    }
    response = wrapped.ToUtf8();
    return order;
}

QString IdOf(const TJson &order, TKind kind)
{
    return order.ValueByName(kind == TKind::Trade ? "tid" : kind == TKind::Distributor ? "id" : "dealer_order_id");
}

// The order's entry in the push database's lists, its reply text held as UTF-8.
TJson PushedEntry(const TOrder &order, TKind kind, const QByteArray &response)
{
    TJson entry = TJson::Object();
    entry.Add("tid", TJson(order.tid.toLongLong()));
    if (kind == TKind::Distributor)
        entry.Add("fenxiaoId", TJson(order.tid.toLongLong()));
    else if (kind == TKind::Dealer)
        entry.Add("dealerOrderId", TJson(order.tid.toLongLong()));
    entry.Add("jdpModified", order.modifiedText);
    // The distribution tables name the time of the push so.
    if (kind != TKind::Trade)
        entry.Add("pushModified", order.modifiedText);
    entry.Add("jdpResponse", TJson::Utf8String(response));
    return entry;
}

// The trade's entry in the sold list: the fields the list asks for.
TJson SoldEntry(const TOrder &order)
{
    TJson entry = TJson::Object();
    entry.Add("tid", order.trade["tid"]);
    entry.Add("modified", order.modifiedText);
    entry.Add("sellerFlag", order.trade["seller_flag"]);
    return entry;
}

bool ModifiedBefore(const TOrderPtr &a, const TOrderPtr &b)
{
    return std::tie(a->stamp, a->index) < std::tie(b->stamp, b->index);
}

// The orders as the generator draws them, before anything the seller did.
std::shared_ptr<TGenerated> GenerateDrawn(const TConfig &config)
{
    auto generated = std::make_shared<TGenerated>();
    const int total = config.Total();
    generated->orders.reserve(size_t(total));
    for (int i = 0; i < total; ++i) {
        // An order is changed by the ticks after its creation whose draw picks it.
        const int createdTick = i < config.count ? 0 : 1 + (i - config.count) / config.NewPerTick();
        int version = 0, lastTick = 0;
        for (int t = createdTick + 1; t <= config.clock; ++t)
            if (Mix(config.Seed(), quint32(i), quint32(t + 500)) % 100 < quint32(TSimTaobaoOrders::ChangedPercent)) {
                ++version;
                lastTick = t;
            }
        if (lastTick == config.clock && version > 0)
            ++generated->changedByLastTick;
        auto order = std::make_shared<TOrder>();
        QByteArray response;
        order->index = i;
        order->trade = MakeOrder(config, i, version, lastTick, order->modified, response, order->receiver);
        order->tid = IdOf(order->trade, config.kind);
        order->modifiedText = order->modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        order->stamp = order->modified.toMSecsSinceEpoch();
        order->createdText = order->trade.ValueByName("created");
        order->pushed = PushedEntry(*order, config.kind, response);
        if (config.kind == TKind::Trade)
            order->sold = SoldEntry(*order);
        generated->byTid.insert(order->tid, order);
        generated->lastModified = std::max(generated->lastModified, order->modified);
        generated->orders.push_back(std::move(order));
    }
    std::sort(generated->orders.begin(), generated->orders.end(), ModifiedBefore);
    return generated;
}

// The drawn order with the seller's mark on it.
std::shared_ptr<const TOrder> MarkedOrder(const TOrder &drawn, const TJson &mark, TKind kind)
{
    auto order = std::make_shared<TOrder>(drawn);
    ApplyMark(mark, *order);
    order->modifiedText = order->modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    order->stamp = order->modified.toMSecsSinceEpoch();
    order->pushed = PushedEntry(*order, kind, TradeResponse(order->trade).ToUtf8());
    if (kind == TKind::Trade)
        order->sold = SoldEntry(*order);
    return order;
}

// The orders of the shop's current clock with the seller's marks. The drawn orders are kept by what they
// depend on, the marked ones by their drawn generation: a mark (one shipment, one memo) makes a new
// generation from the last one by replacing the orders whose marks changed, so that a shop of thousands
// of orders is not drawn again after every action.
std::shared_ptr<const TGenerated> Generate(const TConfig &config)
{
    static std::mutex lock;
    static std::map<QString, std::shared_ptr<const TGenerated>> drawnCache;
    static std::map<QString, std::shared_ptr<const TGenerated>> markedCache;
    std::lock_guard guard(lock);
    const QString key = config.Key();
    auto found = drawnCache.find(key);
    if (found == drawnCache.end()) {
        if (drawnCache.size() > 24) {  // a few runs of every kind
            drawnCache.clear();
            markedCache.clear();
        }
        found = drawnCache.emplace(key, GenerateDrawn(config)).first;
    }
    const std::shared_ptr<const TGenerated> &drawn = found->second;
    if (config.kind != TKind::Trade || !config.marks || config.marks->Count() == 0)
        return drawn;

    // Whether the marks are what the last generation applied.
    const TJson &marks = *config.marks;
    std::shared_ptr<const TGenerated> &last = markedCache[key];
    if (last && last->marksApplied == marks)
        return last;

    // The last generation with the orders whose marks changed replaced and put in their places.
    const TGenerated &from = last ? *last : *drawn;
    auto generated = std::make_shared<TGenerated>();
    generated->orders = from.orders;
    generated->byTid = from.byTid;
    generated->marks = from.marks;
    generated->changedByLastTick = drawn->changedByLastTick;
    generated->lastModified = from.lastModified;
    auto renew = [&](const QString &tid, const TJson *mark) {
        const TOrderPtr was = from.byTid.value(tid);
        const TOrderPtr base = drawn->byTid.value(tid);
        if (!was || !base)
            return;  // a mark of one of the shop's fixed trades
        const TOrderPtr now = mark ? MarkedOrder(*base, *mark, config.kind) : base;
        std::vector<TOrderPtr> &orders = generated->orders;
        orders.erase(std::lower_bound(orders.begin(), orders.end(), was, ModifiedBefore));
        orders.insert(std::upper_bound(orders.begin(), orders.end(), now, ModifiedBefore), now);
        generated->byTid.insert(tid, now);
        generated->lastModified = std::max(generated->lastModified, now->modified);
    };
    QSet<QString> named;
    named.reserve(marks.Count());
    for (int i = 0; i < marks.Count(); ++i) {
        const QString tid = marks.NameAt(i);
        named.insert(tid);
        const auto it = generated->marks.constFind(tid);
        if (it != generated->marks.constEnd() && **it == marks[i])
            continue;
        renew(tid, &marks[i]);
        generated->marks.insert(tid, std::make_shared<const TJson>(marks[i]));
    }
    // Marks taken away (a test's reset) give the orders back as drawn.
    if (generated->marks.size() != named.size())
        for (const QString &tid : from.marks.keys())
            if (!named.contains(tid)) {
                renew(tid, nullptr);
                generated->marks.remove(tid);
            }
    generated->marksApplied = marks;
    last = generated;
    return generated;
}

TJson *ShopById(TSimState &state, qint64 shopId)
{
    return state.data.ForcePath(QStringLiteral("taobao")).ForcePath(QStringLiteral("shops")).Find(QString::number(shopId ? shopId : 501));
}

const TJson &ShopById(const TSimState &state, qint64 shopId)
{
    return state.data[QStringLiteral("taobao")][QStringLiteral("shops")][QString::number(shopId ? shopId : 501)];
}

QDateTime TimeParam(const TSimRequest &request, const char *name)
{
    return QDateTime::fromString(request.Param(QString::fromLatin1(name)), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The orders modified within [start, end], oldest first.
std::vector<const TOrder *> InWindow(const TGenerated &generated, const QDateTime &start, const QDateTime &end)
{
    std::vector<const TOrder *> found;
    auto first = std::lower_bound(generated.orders.begin(), generated.orders.end(), start,
                                  [](const std::shared_ptr<const TOrder> &o, const QDateTime &t) { return o->modified < t; });
    for (auto it = first; it != generated.orders.end() && !(end < (*it)->modified); ++it)
        found.push_back(it->get());
    return found;
}


// The members "fields" asks for (all without it), in the gateway's names: "sub_purchase_orders" travels
// as subPurchaseOrders.
TJson WithFields(const TJson &order, const QString &fields)
{
    TJson out = TJson::Object();
    if (fields.trimmed().isEmpty()) {
        out = order;
    } else {
        for (const QString &field : fields.split(u',', Qt::SkipEmptyParts))
            if (const TJson *value = order.Find(field.trimmed()))
                out.Add(field.trimmed(), *value);
    }
    CamelCaseJsonNames(out);
    return out;
}

// The order numbers of a look-up: an array, or one text "[1,2]" or "1,2".
QStringList IdsOf(const TJson &ids)
{
    QStringList out;
    if (ids.IsArray()) {
        for (int i = 0; i < ids.Count(); ++i)
            out << ids[i].AsString();
        return out;
    }
    QString text = ids.AsString();
    text.remove(u'[').remove(u']').remove(u'"');
    for (const QString &id : text.split(u',', Qt::SkipEmptyParts))
        out << id.trimmed();
    return out;
}

// The page of the orders kept, oldest change first; total counts all of them.
template <typename TKeep>
std::vector<const TOrder *> PageOf(const TGenerated &generated, int pageNo, int pageSize, int &total, TKeep keep)
{
    std::vector<const TOrder *> page;
    total = 0;
    for (const auto &kept : generated.orders) {
        const TOrder &order = *kept;
        if (!keep(order))
            continue;
        if (total >= (pageNo - 1) * pageSize && total < pageNo * pageSize)
            page.push_back(&order);
        ++total;
    }
    return page;
}

// The orders of the sold list: created within [start, end], of the status and of one of the types when
// named, oldest change first. Taobao filters the sold list by creation time; its changes are what the push
// database serves.
std::shared_ptr<const std::vector<const TOrder *>> SoldOrders(const TGenerated &generated, const TSoldFilter &filter)
{
    std::lock_guard guard(generated.soldLock);
    if (generated.sold && generated.soldFilter == filter)
        return generated.sold;
    // The times compared as their texts (one fixed layout), so that a list of many orders answers fast;
    // a missing end finds nothing, a missing start no lower bound.
    const QDateTime start = QDateTime::fromString(filter.start, TimeFormat);
    const QDateTime end = QDateTime::fromString(filter.end, TimeFormat);
    const QString startText = start.isValid() ? start.toString(TimeFormat) : QString();
    const QString endText = end.isValid() ? end.toString(TimeFormat) : QString();
    auto found = std::make_shared<std::vector<const TOrder *>>();
    const QStringList types = filter.type.split(u',');
    for (const auto &each : generated.orders) {
        const TOrder &order = *each;
        const QString &created = order.createdText;
        if (created < startText || endText.isEmpty() || endText < created)
            continue;
        if ((!filter.status.isEmpty() && order.trade.ValueByName("status") != filter.status)
            || (!filter.type.isEmpty() && !types.contains(order.trade.ValueByName("type"))))
            continue;
        found->push_back(&order);
    }
    generated.soldFilter = filter;
    generated.sold = found;
    return found;
}

// What a distribution list call names: its window's two parameters and where its list goes in the reply.
struct TListNames {
    const char *start, *end, *lists, *list;
};

// A page (50 at most) of the orders kept, within the window on at(order) when windowed; Taobao refuses
// a window of more than 7 days.
template <typename TKeep, typename TAt>
TJson DistributionList(const TSimRequest &request, const TGenerated &generated, const TListNames &names, bool windowed,
                       TKeep keep, TAt at)
{
    const QDateTime start = TimeParam(request, names.start), end = TimeParam(request, names.end);
    if (start.isValid() && end.isValid() && start.secsTo(end) > 7 * 86400)
        return SimTopRefusal("41", QStringLiteral("Invalid arguments:%1,%2").arg(QLatin1String(names.start), QLatin1String(names.end)),
                             "isv.invalid-parameter", QString::fromUtf8("查询时间跨度不能超过7天"));
    int total = 0;
    const auto page = PageOf(generated, std::max(1, request.params["pageNo"].AsInt(1)),
                             std::clamp(request.params["pageSize"].AsInt(50), 1, 50), total, [&](const TOrder &order) {
                                 if (!keep(order))
                                     return false;
                                 const QDateTime t = windowed ? at(order) : QDateTime();
                                 return !windowed || ((!start.isValid() || !(t < start)) && (!end.isValid() || !(end < t)));
                             });
    TJson list = TJson::Array();
    for (const TOrder *order : page)
        list.Add(WithFields(order->trade, request.Param("fields")));
    TJson lists = TJson::Object();
    lists.Add(QString::fromLatin1(names.list), list);
    TJson data = TJson::Object();
    data.Add("totalResults", total);
    data.Add(QString::fromLatin1(names.lists), lists);
    return data;
}


TJson SimMissing(const QString &name)
{
    TJson error = TJson::Object();
    error.Add("code", "40");
    error.Add("msg", "Missing required arguments:" + name);
    error.Add("sub_code", "isv.missing-parameter:" + name);
    error.Add("sub_msg", QString::fromUtf8("缺少参数 ") + name);
    TJson data = TJson::Object();
    data.Add("error_response", error);
    return SimFail(4, QString::fromUtf8(data.ToUtf8()));
}


// ---- the seller's actions on the orders

// An order the marketplace knows: a generated one, or one of the shop's fixed "trades" (status
// "WAIT_SELLER_SEND_GOODS" unless the entry names one).
struct TKnownOrder {
    bool found = false;
    QString status;
    TJson trade;  // the generated trade, null for a fixed one
};

TKnownOrder Known(const TJson &shop, const QString &tid)
{
    TKnownOrder known;
    const auto generated = Generate(ConfigOf(shop));
    if (const TOrder *order = generated->Find(tid)) {
        known.found = true;
        known.trade = order->trade;
        known.status = known.trade.ValueByName("status");
        return known;
    }
    const TJson &trades = shop["trades"];
    for (int i = 0; i < trades.Count(); ++i)
        if (trades[i].ValueByName("tid") == tid) {
            known.found = true;
            known.status = trades[i].ValueByName("status", QStringLiteral("WAIT_SELLER_SEND_GOODS"));
        }
    if (const TJson *mark = shop["orderMarks"].Find(tid); known.found && mark && mark->Contains("status"))
        known.status = mark->ValueByName("status");
    return known;
}

bool IsShipped(const QString &status)
{
    return status == QLatin1String("WAIT_BUYER_CONFIRM_GOODS") || status == QLatin1String("TRADE_BUYER_SIGNED")
           || status == QLatin1String("TRADE_FINISHED");
}

// The time of an action: now, and never before the orders' last change, so that the next incremental
// download of the push database sees the order as changed.
QString ActionTime(const TJson &shop)
{
    const QDateTime last = Generate(ConfigOf(shop))->lastModified.addSecs(1);
    const QDateTime now = TClock::Current().Now();
    return (now < last ? last : now).toString(TimeFormat);
}

TJson &MarkOf(TJson &shop, const QString &tid)
{
    TJson &marks = shop.ForcePath("orderMarks");
    if (!marks.Contains(tid))
        marks.Set(tid, TJson::Object());
    return *marks.Find(tid);
}

// The refusals of a shipment: Taobao sends only paid orders that wait for it, once.
TJson SendRefusal(const TJson &shop, const QString &tid, const char *service)
{
    const TKnownOrder order = Known(shop, tid);
    const QString code = QStringLiteral("isv.logistics-%1-service-error").arg(QString::fromLatin1(service));
    if (!order.found)
        return SimTopRefusal("15", "Remote service error", code + QStringLiteral(":B01"), QString::fromUtf8("订单不存在"));
    if (IsShipped(order.status))
        return SimTopRefusal("15", "Remote service error", code + QStringLiteral(":B27"),
                             QString::fromUtf8("该订单已发货，不能重复发货"));
    if (order.status != QLatin1String("WAIT_SELLER_SEND_GOODS") && order.status != QLatin1String("SELLER_CONSIGNED_PART"))
        return SimTopRefusal("15", "Remote service error", code + QStringLiteral(":B04"),
                             QString::fromUtf8("订单状态不允许发货"));
    return TJson();
}

// Taobao wants waybill and sub-order numbers as strings: a number has lost its leading zeros on the way.
bool IsTextParam(const TJson &params, const char *name)
{
    const TJson *value = params.Find(QString::fromLatin1(name));
    return !value || value->IsString();
}

void MarkShipped(TJson &shop, const QString &tid, const QString &outSid, const QString &companyCode, const char *how)
{
    const QString time = ActionTime(shop);
    TJson &mark = MarkOf(shop, tid);
    mark.Set("status", "WAIT_BUYER_CONFIRM_GOODS");
    mark.Set("outSid", outSid);
    mark.Set("companyCode", companyCode);
    mark.Set("consignTime", time);
    mark.Set("sendType", how);
    mark.Set("modified", time);
}

QString CompanyName(const QString &code)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("YTO"), QString::fromUtf8("圆通速递")}, {QStringLiteral("STO"), QString::fromUtf8("申通快递")},
        {QStringLiteral("ZTO"), QString::fromUtf8("中通快递")}, {QStringLiteral("YUNDA"), QString::fromUtf8("韵达快递")},
        {QStringLiteral("SF"), QString::fromUtf8("顺丰速运")},  {QStringLiteral("EMS"), QStringLiteral("EMS")},
        {QStringLiteral("HTKY"), QString::fromUtf8("百世汇通")}};
    return names.value(code, code);
}

TJson Object(std::initializer_list<std::pair<const char *, TJson>> members)
{
    TJson object = TJson::Object();
    for (const auto &[name, value] : members)
        object.Add(QString::fromLatin1(name), value);
    return object;
}

TJson TraceEntry(const QString &time, const char *desc, const char *action)
{
    return Object({{"statusTime", time}, {"statusDesc", QString::fromUtf8(desc)}, {"action", QString::fromLatin1(action)}});
}

TJson ShippingOf(const QString &tid, const TJson &mark)
{
    return Object({{"tid", tid},
                   {"outSid", mark["outSid"]},
                   {"companyName", CompanyName(mark.ValueByName("companyCode"))},
                   {"status", "CREATED"}});
}

constexpr int MemoLimit = 1000;
} // namespace

void TSimTaobaoOrders::Configure(TSimState &state, int count, quint32 seed, int lines, qint64 shopId)
{
    if (TJson *shop = ShopById(state, shopId)) {
        TJson &orders = shop->ForcePath(QStringLiteral("orders"));
        orders.Set("count", count);
        orders.Set("seed", qint64(seed));
        orders.Set("lines", lines);
        orders.Set("clock", 0);
    }
}

void TSimTaobaoOrders::UseCipherReceivers(TSimState &state, bool cipher, qint64 shopId)
{
    if (TJson *shop = ShopById(state, shopId))
        shop->ForcePath(QStringLiteral("orders")).Set("receiverForm", cipher ? QStringLiteral("cipher") : QStringLiteral("masked"));
}

void TSimTaobaoOrders::Advance(TSimState &state, int ticks, qint64 shopId)
{
    if (TJson *shop = ShopById(state, shopId)) {
        TJson &orders = shop->ForcePath(QStringLiteral("orders"));
        orders.Set("clock", orders.IntByName("clock") + ticks);
    }
}

void TSimTaobaoOrders::ConfigureDistribution(TSimState &state, int distributors, int dealers, qint64 shopId)
{
    if (TJson *shop = ShopById(state, shopId)) {
        TJson &orders = shop->ForcePath(QStringLiteral("orders"));
        orders.Set("distributors", distributors);
        orders.Set("dealers", dealers);
    }
}

namespace {

constexpr TKind Kinds[] = {TKind::Trade, TKind::Distributor, TKind::Dealer};

} // namespace

QString TSimTaobaoOrders::LastModified(const TSimState &state, qint64 shopId)
{
    QDateTime last;
    for (const TKind kind : Kinds)
        last = std::max(last, Generate(ConfigOf(ShopById(state, shopId), kind))->lastModified);
    return last.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

int TSimTaobaoOrders::OrderCount(const TSimState &state, qint64 shopId)
{
    int count = 0;
    for (const TKind kind : Kinds)
        count += ConfigOf(ShopById(state, shopId), kind).Total();
    return count;
}

int TSimTaobaoOrders::ChangedByLastTick(const TSimState &state, qint64 shopId)
{
    int count = 0;
    for (const TKind kind : Kinds)
        count += Generate(ConfigOf(ShopById(state, shopId), kind))->changedByLastTick;
    return count;
}

TJson TSimTaobaoOrders::Trade(const TSimState &state, const QString &tid, qint64 shopId)
{
    const auto generated = Generate(ConfigOf(ShopById(state, shopId)));
    const TOrder *order = generated->Find(tid);
    return order ? order->trade : TJson();
}

QStringList TSimTaobaoOrders::OrderIds(const TSimState &state, qint64 shopId)
{
    const auto generated = Generate(ConfigOf(ShopById(state, shopId)));
    QStringList tids;
    for (const auto &order : generated->orders)
        tids << order->tid;
    return tids;
}

QStringList TSimTaobaoOrders::Tids(const TSimState &state, const QString &status, const QString &type, qint64 shopId)
{
    QStringList tids;
    for (const auto &order : Generate(ConfigOf(ShopById(state, shopId)))->orders)
        if (order->trade.ValueByName("status") == status && order->trade.ValueByName("type") == type)
            tids << order->tid;
    return tids;
}

void RegisterTaobaoOrderMethods(TVendorSim &sim)
{
    AddSimTopMethod(sim, "TaobaoTradesSoldGet", {"pageNo", "pageSize", "fields"}, [](TSimContext &context, TJson &shop) {
        // Asked by rate status, the list is of the finished orders still to be rated.
        if (!context.request.Param("rateStatus").isEmpty())
            return SimTaobaoUnratedPage(context, shop);
        const auto generated = Generate(ConfigOf(shop));
        const TSoldFilter filter{context.request.Param("startCreated"), context.request.Param("endCreated"),
                                 context.request.Param("status"), context.request.Param("type")};
        const std::shared_ptr<const std::vector<const TOrder *>> kept = SoldOrders(*generated, filter);
        const std::vector<const TOrder *> &found = *kept;
        const int pageNo = std::max(1, context.request.params["pageNo"].AsInt(1));
        const int pageSize = std::clamp(context.request.params["pageSize"].AsInt(40), 1, 100);
        // The list's own fields come at once; any other field asked for is taken from the trade.
        QStringList more;
        for (const QString &field : context.request.Param("fields").split(u',', Qt::SkipEmptyParts))
            if (const QString name = field.trimmed(); name != QLatin1String("tid") && name != QLatin1String("modified") &&
                                                      name != QLatin1String("seller_flag"))
                more << name;
        TJson list = TJson::Array();
        for (size_t i = size_t(pageNo - 1) * pageSize; i < found.size() && i < size_t(pageNo) * pageSize; ++i) {
            if (more.isEmpty()) {
                list.Add(found[i]->sold);
                continue;
            }
            TJson entry = found[i]->sold;
            const TJson extra = WithFields(found[i]->trade, more.join(u','));
            for (int k = 0; k < extra.Count(); ++k)
                entry.Set(extra.NameAt(k), extra[k]);
            list.Add(entry);
        }
        TJson data = TJson::Object();
        // Asked to, Taobao says whether a page follows in place of counting the whole list.
        if (context.request.Param("useHasNext") == QLatin1String("true"))
            data.Add("hasNext", size_t(pageNo) * pageSize < found.size());
        else
            data.Add("totalResults", int(found.size()));
        TJson trades = TJson::Object();
        trades.Add("tradeList", list);
        data.Add("trades", trades);
        return data;
    });
    // The refunds the shop received: one per refunding line of a trade modified in the window, the refund's
    // state ("status", optionally asked for) with its line's ("orderStatus"), 100 a page at most. Without
    // any on the page the answer holds no "refunds".
    AddSimTopMethod(sim, "TaobaoRefundsReceiveGet", {"fields", "startModified", "endModified", "pageNo", "pageSize"},
                    [](TSimContext &context, TJson &shop) {
        const auto generated = Generate(ConfigOf(shop));
        const TSimRequest &request = context.request;
        const QDateTime start = QDateTime::fromString(request.Param("startModified"), TimeFormat);
        const QDateTime end = QDateTime::fromString(request.Param("endModified"), TimeFormat);
        if (!start.isValid() || !end.isValid() || end < start)
            return SimTopRefusal("15", "Invalid arguments", QStringLiteral("isv.invalid-parameter:start_modified"),
                                 QString::fromUtf8("开始时间或结束时间不正确"));
        const QString status = request.Param("status");
        const QString buyer = request.Param("buyerNick");
        const QString seller = shop.ValueByName("nick");
        std::vector<TJson> refunds;
        for (const TOrderPtr &held : generated->orders) {
            const TOrder &order = *held;
            if (order.modified < start || end < order.modified)
                continue;
            if (!buyer.isEmpty() && order.trade.ValueByName("buyer_nick") != buyer)
                continue;
            const TJson &lines = order.trade["orders"]["order"];
            for (int k = 0; k < lines.Count(); ++k) {
                const QString refund = lines[k].ValueByName("refund_status");
                if (refund.isEmpty() || refund == QLatin1String("NO_REFUND") || (!status.isEmpty() && refund != status))
                    continue;
                TJson entry = TJson::Object();
                entry.Add("refundId", TJson(lines[k]["oid"].AsInt64() + 7000000000000000LL));
                entry.Add("tid", TJson(order.trade["tid"].AsInt64()));
                entry.Add("oid", TJson(lines[k]["oid"].AsInt64()));
                entry.Add("status", refund);
                entry.Add("orderStatus", lines[k].ValueByName("status"));
                entry.Add("sellerNick", seller);
                entry.Add("buyerNick", order.trade.ValueByName("buyer_nick"));
                entry.Add("modified", order.modifiedText);
                refunds.push_back(entry);
            }
        }
        const int pageNo = std::max(1, request.params["pageNo"].AsInt(1));
        const int pageSize = std::clamp(request.params["pageSize"].AsInt(40), 1, 100);
        TJson list = TJson::Array();
        for (size_t i = size_t(pageNo - 1) * pageSize; i < refunds.size() && i < size_t(pageNo) * pageSize; ++i)
            list.Add(refunds[i]);
        TJson data = TJson::Object();
        if (request.Param("useHasNext") == QLatin1String("true"))
            data.Add("hasNext", size_t(pageNo) * pageSize < refunds.size());
        else
            data.Add("totalResults", int(refunds.size()));
        if (list.Count() > 0) {
            TJson wrapped = TJson::Object();
            wrapped.Add("refundList", list);
            data.Add("refunds", wrapped);
        }
        return data;
    });
    AddSimTopMethod(sim, "TaobaoTradeFullinfoGet", {"tid", "fields"}, [](TSimContext &context, TJson &shop) {
        const auto generated = Generate(ConfigOf(shop));
        const TOrder *order = generated->Find(context.request.Param("tid"));
        if (!order) {
            TJson error = TJson::Object();
            error.Add("code", "15");
            error.Add("msg", "Remote service error");
            error.Add("sub_code", "isv.trade-not-exist");
            error.Add("sub_msg", QString::fromUtf8("交易不存在"));
            TJson data = TJson::Object();
            data.Add("error_response", error);
            return data;
        }
        TJson data = TJson::Object();
        data.Add("trade", order->trade);
        return data;
    });
    AddSimTopMethod(sim, "TaobaoJdpTbTradeListGetByTids", {"userName", "hardEnvInfo", "tids"}, [](TSimContext &context, TJson &shop) {
        const auto generated = Generate(ConfigOf(shop));
        const TJson &tids = context.request.params["tids"];
        TJson list = TJson::Array();
        // A shop whose push database is not subscribed finds nothing there.
        if (shop["orders"].BoolByName("jdpMissing"))
            return list;
        for (int i = 0; i < tids.Count(); ++i) {
            if (const TOrder *order = generated->Find(tids[i].AsString()))
                list.Add(order->pushed);
        }
        return list;
    });

    // Distributor purchase orders: by number (the reload), else by status and a window of at most 7 days
    // on the creation time ("trade_time_type") or the modification time ("update_time_type"), 50 a page.
    AddSimTopMethod(sim, "TaobaoFenxiaoOrdersGet", {"fields"}, [](TSimContext &context, TJson &shop) {
        const auto generated = Generate(ConfigOf(shop, TKind::Distributor));
        const TSimRequest &request = context.request;
        const QString id = request.Param("purchaseOrderId");
        const QString status = request.Param("status");
        const bool byUpdate = request.Param("timeType") == QLatin1String("update_time_type");
        auto matches = [&status](const TJson &order) {
            const QString own = order.ValueByName("status");
            if (status.isEmpty() || own == status || own == status + QStringLiteral("_ACOUNTED")
                || (status == QLatin1String("TRADE_FOR_PAY") && own == QLatin1String("WAIT_BUYER_PAY")))
                return true;
            // Refunding is a state of the lines.
            const TJson &lines = order["sub_purchase_orders"]["sub_purchase_order"];
            for (int i = 0; status == QLatin1String("TRADE_REFUNDING") && i < lines.Count(); ++i)
                if (lines[i].ValueByName("status") == status)
                    return true;
            return false;
        };
        return DistributionList(
            request, *generated, {"startCreated", "endCreated", "purchaseOrders", "purchaseOrderList"}, id.isEmpty(),
            [&](const TOrder &order) { return id.isEmpty() ? matches(order.trade) : order.tid == id; },
            [byUpdate](const TOrder &order) {
                return byUpdate ? order.modified
                                : QDateTime::fromString(order.trade.ValueByName("created"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            });
    });
    // Dealer requisition orders by status code ("1" or none: all) and a window on the modification time.
    AddSimTopMethod(sim, "TaobaoFenxiaoDealerRequisitionorderGet", {"identity", "pageNo", "pageSize"}, [](TSimContext &context, TJson &shop) {
        const auto generated = Generate(ConfigOf(shop, TKind::Dealer));
        static const QHash<QString, QStringList> codes{
            {QStringLiteral("5"), {QStringLiteral("WAIT_FOR_SUPPLIER_AUDIT1"), QStringLiteral("SUPPLIER_REFUSE"),
                                   QStringLiteral("WAIT_FOR_APPLIER_AUDIT"), QStringLiteral("WAIT_FOR_SUPPLIER_AUDIT2"),
                                   QStringLiteral("BOTH_AGREE_WAIT_PAY")}},
            {QStringLiteral("7"), {QStringLiteral("WAIT_FOR_SUPPLIER_DELIVER")}},
            {QStringLiteral("8"), {QStringLiteral("WAIT_FOR_APPLIER_STORAGE")}},
            {QStringLiteral("9"), {QStringLiteral("TRADE_FINISHED")}},
            {QStringLiteral("10"), {QStringLiteral("TRADE_CLOSED")}}};
        const QString code = context.request.Param("orderStatus");
        const bool any = code.isEmpty() || code == QLatin1String("1");
        return DistributionList(
            context.request, *generated, {"startDate", "endDate", "dealerOrders", "dealerOrderList"}, true,
            [&](const TOrder &order) { return any || codes.value(code).contains(order.trade.ValueByName("order_status")); },
            [](const TOrder &order) { return order.modified; });
    });
    // The push database's look-ups of distributor and dealer orders by number.
    for (const auto &[method, param, kind] : {std::tuple{"TaobaoJdpFxTradeListGetByFenxiaoIds", "fenxiaoIds", TKind::Distributor},
                                              std::tuple{"TaobaoJdpJxTradeListGetByDealerOrderIds", "dealerOrderIds", TKind::Dealer}}) {
        const QString name = QString::fromLatin1(param);
        AddSimTopMethod(sim, QString::fromLatin1(method), {name}, [name, kind](TSimContext &context, TJson &shop) {
            const auto generated = Generate(ConfigOf(shop, kind));
            TJson list = TJson::Array();
            if (shop["orders"].BoolByName("jdpMissing"))
                return list;
            for (const QString &id : IdsOf(context.request.params[name])) {
                if (const TOrder *order = generated->Find(id))
                    list.Add(order->pushed);
            }
            return list;
        });
    }
    // Stock: the item's promotion rules ("promotionRules" of the shop, none by default) and the update.
    AddSimTopMethod(sim, "TaobaoItemPromotionRuleGet", {"itemId"}, [](TSimContext &, TJson &shop) {
        if (const TJson *rules = shop.Find("promotionRules"))
            return *rules;
        TJson data = TJson::Object();
        data.Add("effec", false);
        return data;
    });
    AddSimTopMethod(sim, "TaobaoItemQuantityUpdate", {"numIid", "skuId", "quantity", "type"}, [](TSimContext &context, TJson &shop) {
        // Only the shop's own goods take stock, and no stock below zero.
        const auto inRange = [](const QString &text, qint64 first, int count) {
            bool ok = false;
            const qint64 id = text.toLongLong(&ok);
            return ok && id >= first && id < first + count;
        };
        const QString itemId = context.request.Param("numIid");
        const QString skuId = context.request.Param("skuId");
        if (!inRange(itemId, TSimTaobaoOrders::FirstItemId, TSimTaobaoOrders::ItemCount))
            return SimTopRefusal("15", "Remote service error", "isv.item-not-exist", QString::fromUtf8("商品 %1 不存在").arg(itemId));
        if (!skuId.isEmpty() && !inRange(skuId, TSimTaobaoOrders::FirstSkuId, TSimTaobaoOrders::SkuCount))
            return SimTopRefusal("15", "Remote service error", "isv.item-sku-not-exist",
                                 QString::fromUtf8("商品 %1 没有 SKU %2").arg(itemId, skuId));
        const TJson &quantity = context.request.params["quantity"];
        bool whole = false;
        const qint64 count = quantity.IsNumber() ? quantity.AsInt64(-1) : quantity.AsString().toLongLong(&whole);
        if ((!quantity.IsNumber() && !whole) || count < 0)
            return SimTopRefusal("41", "Invalid arguments:quantity", "isv.invalid-parameter:quantity",
                                 QString::fromUtf8("库存数量须为不小于 0 的整数"));
        shop.ForcePath("quantities").Set(skuId, context.request.params["quantity"]);
        TJson item = TJson::Object();
        item.Add("numIid", context.request.Param("numIid"));
        TJson data = TJson::Object();
        data.Add("item", item);
        return data;
    });
    // The receiver behind an oaid: "oaidReceivers" of the shop, {oaid: receiver with "matched"}, else the
    // generated trade's own receiver, matched while the oaid is the trade's current one.
    AddSimTopMethod(sim, "TaobaoTopOaidDecrypt", {"queryList", "hardEnvInfo"}, [](TSimContext &context, TJson &shop) {
        const TJson &queries = context.request.params["queryList"];
        TJson list = TJson::Array();
        std::shared_ptr<const TGenerated> generated;
        for (int i = 0; i < queries.Count(); ++i) {
            const QString oaid = queries[i].ValueByName("oaid");
            const QString tid = queries[i].ValueByName("tid");
            TJson entry;
            if (const TJson *receiver = shop.ForcePath("oaidReceivers").Find(oaid)) {
                entry = *receiver;
            } else {
                if (!generated)
                    generated = Generate(ConfigOf(shop));
                const TOrder *order = generated->Find(tid);
                if (!order || order->receiver.IsNull())
                    continue;
                entry = order->receiver;
                entry.Set("matched", entry.ValueByName("oaid") == oaid);
            }
            entry.Set("tid", tid);
            entry.Set("oaid", oaid);
            list.Add(entry);
        }
        TJson receivers = TJson::Object();
        receivers.Add("receiverList", list);
        TJson data = TJson::Object();
        data.Add("receivers", receivers);
        return data;
    });

    // Shipments. A sent order is changed for the push database and shows its new status and waybill.
    AddSimTopMethod(sim, "TaobaoLogisticsOnlineSend", {"tid", "outSid", "companyCode"}, [](TSimContext &context, TJson &shop) {
        const TJson &params = context.request.params;
        if (!IsTextParam(params, "outSid") || !IsTextParam(params, "subTid"))
            return SimTopRefusal("41", "Invalid arguments:outSid", "isv.invalid-parameter", QString::fromUtf8("运单号格式错误"));
        if (params.Contains("isSplit") && params["isSplit"].AsInt() == 1 && !params.Contains("subTid"))
            return SimTopRefusal("40", "Missing required arguments:sub_tid", "isv.missing-parameter:sub_tid", QString::fromUtf8("拆单发货缺少子订单"));
        const QString tid = context.request.Param("tid");
        if (const TJson refusal = SendRefusal(shop, tid, "online"); !refusal.IsNull())
            return refusal;
        // "sendFailPercent": that share of the online sends is refused as a passing outage of Taobao's
        // logistics service (every n-th call, so that a second try of the same order goes through).
        const qint64 calls = shop.IntByName(QStringLiteral("sendCalls"), 0) + 1;
        shop.Set("sendCalls", calls);
        const qint64 percent = shop.IntByName(QStringLiteral("sendFailPercent"), 0);
        if (percent > 0 && calls * percent / 100 > (calls - 1) * percent / 100) {
            // The outage holds for the order's offline send that follows too.
            shop.ForcePath("outageTids").Set(tid, true);
            return SimTopRefusal("15", "Remote service error", "isv.logistics-online-service-error:B99",
                                 QString::fromUtf8("物流服务暂不可用"));
        }
        MarkShipped(shop, tid, context.request.Param("outSid"), context.request.Param("companyCode"), "online");
        // "sends": every accepted online send, in order.
        shop.ForcePath("sends").Add(Object({{"tid", tid}, {"outSid", context.request.Param("outSid")},
                                            {"companyCode", context.request.Param("companyCode")}}));
        return Object({{"shipping", Object({{"isSuccess", true}})}});
    });
    // Virtual goods shipped without logistics: refused as any shipment is, no waybill; the call is kept in
    // the shop's "sent" as the older sends are.
    AddSimTopMethod(sim, "TaobaoLogisticsDummySend", {"tid"}, [](TSimContext &context, TJson &shop) {
        const QString tid = context.request.Param("tid");
        if (const TJson refusal = SendRefusal(shop, tid, "dummy"); !refusal.IsNull())
            return refusal;
        MarkShipped(shop, tid, QString(), QString(), "dummy");
        TJson sent = context.request.params;
        sent.Remove("shopId");
        shop.ForcePath("sent").Add(sent);
        return Object({{"shipping", Object({{"is_success", true}})}});
    });
    AddSimTopMethod(sim, "AlibabaAscpLogisticsOfflineSend", {"tid", "consignPkgList"}, [](TSimContext &context, TJson &shop) {
        const TJson &packages = context.request.params["consignPkgList"];
        QStringList numbers;
        QString company;
        for (int i = 0; i < packages.Count(); ++i) {
            if (!IsTextParam(packages[i], "outSid") || packages[i].ValueByName("outSid").isEmpty()
                || packages[i].ValueByName("companyCode").isEmpty())
                return SimTopRefusal("41", "Invalid arguments:consign_pkg_list", "isv.invalid-parameter",
                                     QString::fromUtf8("包裹的运单号或快递公司错误"));
            numbers << packages[i].ValueByName("outSid");
            company = packages[i].ValueByName("companyCode");
        }
        if (numbers.isEmpty())
            return SimTopRefusal("41", "Invalid arguments:consign_pkg_list", "isv.invalid-parameter", QString::fromUtf8("缺少包裹"));
        const QString tid = context.request.Param("tid");
        if (const TJson refusal = SendRefusal(shop, tid, "offline"); !refusal.IsNull())
            return refusal;
        if (TJson *outage = shop.Find("outageTids"); outage && outage->Contains(tid)) {
            outage->Remove(tid);
            return SimTopRefusal("15", "Remote service error", "isv.logistics-offline-service-error:B99",
                                 QString::fromUtf8("物流服务暂不可用"));
        }
        MarkShipped(shop, tid, numbers.join(u','), company, "offline");
        shop.ForcePath("sends").Add(Object({{"tid", tid}, {"outSid", numbers.join(u',')}, {"companyCode", company}}));
        return Object({{"result", Object({{"success", true}})}});
    });
    AddSimTopMethod(sim, "AlibabaAscpLogisticsConsignResend", {"tid", "consignPkgList"}, [](TSimContext &context, TJson &shop) {
        const QString tid = context.request.Param("tid");
        const TKnownOrder order = Known(shop, tid);
        if (!order.found)
            return SimTopRefusal("15", "Remote service error", "isv.logistics-resend-service-error:B01", QString::fromUtf8("订单不存在"));
        if (!IsShipped(order.status))
            return SimTopRefusal("15", "Remote service error", "isv.logistics-resend-service-error:B02", QString::fromUtf8("订单未发货，不能修改运单号"));
        const TJson &packages = context.request.params["consignPkgList"];
        QStringList numbers;
        for (int i = 0; i < packages.Count(); ++i)
            numbers << packages[i].ValueByName("outSid");
        TJson &mark = MarkOf(shop, tid);
        mark.Set("outSid", numbers.join(u','));
        if (packages.Count() > 0)
            mark.Set("companyCode", packages[packages.Count() - 1].ValueByName("companyCode"));
        mark.Set("modified", ActionTime(shop));
        return Object({{"result", Object({{"success", true}})}});
    });
    // Bulky goods: the orders of "installTids" (and the wrappers' order) offer an installer.
    AddSimTopMethod(sim, "TaobaoWlbOrderJzQuery", {"tid"}, [](TSimContext &context, TJson &shop) {
        const QString tid = context.request.Param("tid");
        bool offered = tid == QLatin1String(SimTaobaoWrappers::InstallTid);
        const TJson &installs = std::as_const(shop)["installTids"];
        for (int i = 0; i < installs.Count(); ++i)
            offered = offered || installs[i].AsString() == tid;
        if (offered)
            return TJson::Parse(QByteArray(R"({"result":{"supportInstall":true,"insTps":{"instpsList":[
                {"code":"INS-88","name":"万师傅安装","price":1500,"partner":{"id":7}},{"code":"INS-99","name":"其他"}]}}})"));
        return TJson::Parse(QByteArray(R"({"result":{"supportInstall":false}})"));
    });
    AddSimTopMethod(sim, "TaobaoWlbOrderJzConsign", {"tid", "jzTopArgs", "lgTpDto"}, [](TSimContext &context, TJson &shop) {
        const TJson &args = context.request.params["jzTopArgs"];
        const QString code = context.request.params["lgTpDto"].ValueByName("code");
        if (args.ValueByName("mailNo").isEmpty() || code.isEmpty())
            return SimTopRefusal("41", "Invalid arguments", "isv.invalid-parameter", QString::fromUtf8("运单号或物流公司为空"));
        const QString tid = context.request.Param("tid");
        if (Known(shop, tid).found) {
            if (const TJson refusal = SendRefusal(shop, tid, "jz"); !refusal.IsNull())
                return Object({{"resultSuccess", false}, {"resultErrorMsg", refusal["error_response"]["sub_msg"]}});
            MarkShipped(shop, tid, args.ValueByName("mailNo"), code, "jz");
        } else if (tid != QLatin1String(SimTaobaoWrappers::InstallTid)) {
            return Object({{"resultSuccess", false}, {"resultErrorMsg", QString::fromUtf8("订单不存在")}});
        }
        return Object({{"resultSuccess", true}});
    });

    // Memo and flag: stored with the order and read back by every later download.
    AddSimTopMethod(sim, "TaobaoTradeMemoUpdate", {"tid"}, [](TSimContext &context, TJson &shop) {
        const QString tid = context.request.Param("tid");
        if (!Known(shop, tid).found)
            return SimTopRefusal("15", "Remote service error", "isv.trade-not-exist", QString::fromUtf8("交易不存在"));
        const QString memo = context.request.Param("memo");
        if (memo.size() > MemoLimit)
            return SimTopRefusal("41", "Invalid arguments:memo", "isv.invalid-parameter:memo",
                                 QString::fromUtf8("备注长度不能超过1000个字符"));
        const TJson *flag = context.request.params.Find("flag");
        if (flag && (flag->AsInt(-1) < 0 || flag->AsInt(-1) > 5))
            return SimTopRefusal("41", "Invalid arguments:flag", "isv.invalid-parameter:flag", QString::fromUtf8("旗帜颜色错误"));
        TJson &mark = MarkOf(shop, tid);
        const QString time = ActionTime(shop);
        if (context.request.params.Contains("memo"))
            mark.Set("memo", memo);
        if (flag)
            mark.Set("flag", flag->AsInt());
        mark.Set("modified", time);
        return Object({{"trade", Object({{"tid", context.request.params["tid"]}, {"modified", time}})}});
    });
    // The receiver of an order that has not shipped: every value the call names replaces the buyer's, kept
    // with the order (shop member "orderMarks" {tid: {"receiver": …}}) and shown by every later read; the
    // oaid stays. A shipped or closed order, a mobile that is no mobile number are refused as Taobao does.
    AddSimTopMethod(sim, "TaobaoTradeShippingaddressUpdate", {"tid"}, [](TSimContext &context, TJson &shop) {
        const QString tid = context.request.Param("tid");
        const TKnownOrder order = Known(shop, tid);
        if (!order.found)
            return SimTopRefusal("15", "Remote service error", "isv.trade-not-exist", QString::fromUtf8("交易不存在"));
        if (order.status != QLatin1String("WAIT_BUYER_PAY") && order.status != QLatin1String("WAIT_SELLER_SEND_GOODS"))
            return SimTopRefusal("15", "Remote service error", "isv.trade-status-error",
                                 QString::fromUtf8("当前订单状态不支持修改收货地址"));
        const TJson &params = context.request.params;
        if (params.Contains("receiverMobile")) {
            static const QRegularExpression mobileForm(QStringLiteral("^1\\d{10}$"));
            if (!mobileForm.match(context.request.Param("receiverMobile")).hasMatch())
                return SimTopRefusal("41", "Invalid arguments:receiver_mobile", "isv.invalid-parameter:receiver_mobile",
                                     QString::fromUtf8("手机号码格式不正确"));
        }
        TJson &mark = MarkOf(shop, tid);
        TJson receiver = mark.Contains("receiver") ? mark["receiver"] : TJson::Object();
        const std::pair<const char *, const char *> fields[] = {
            {"receiverName", "name"},         {"receiverMobile", "mobile"}, {"receiverPhone", "phone"},
            {"receiverState", "state"},       {"receiverCity", "city"},     {"receiverDistrict", "district"},
            {"receiverTown", "town"},         {"receiverAddress", "addressDetail"}, {"receiverZip", "zip"}};
        for (const auto &[param, member] : fields)
            if (params.Contains(QString::fromLatin1(param)))
                receiver.Set(QString::fromLatin1(member), TJson(context.request.Param(param)));
        const QString time = ActionTime(shop);
        mark.Set("receiver", receiver);
        mark.Set("modified", time);
        return Object({{"trade", Object({{"tid", context.request.params["tid"]}, {"modified", time}})}});
    });
    // A merged parcel told to Taobao ("MERGE": its orders; "CANCEL_MERGE": undone), kept in the shop member
    // "assembled" {group: [order numbers]}; an order Taobao does not know refuses the whole call.
    AddSimTopMethod(sim, "TaobaoFulfillmentOrderAssemble", {"assembleOrders", "type"}, [](TSimContext &context, TJson &shop) {
        const QString type = context.request.Param("type");
        if (type != QLatin1String("MERGE") && type != QLatin1String("CANCEL_MERGE"))
            return SimTopRefusal("41", "Invalid arguments:type", "isv.invalid-parameter:type", QString::fromUtf8("类型错误"));
        const TJson &groups = context.request.params["assembleOrders"];
        for (int g = 0; g < groups.Count(); ++g) {
            const QString group = groups[g].ValueByName("groupId");
            if (type == QLatin1String("CANCEL_MERGE")) {
                shop.ForcePath(QStringLiteral("assembled")).Set(group, TJson::Array());
                continue;
            }
            const TJson &list = groups[g]["orderList"];
            TJson ids = TJson::Array();
            for (int i = 0; i < list.Count(); ++i) {
                const QString id = list[i].ValueByName("orderId");
                if (!Known(shop, id).found)
                    return SimTopRefusal("15", "Remote service error", "isv.trade-not-exist", QString::fromUtf8("交易不存在"));
                ids.Add(TJson(id));
            }
            shop.ForcePath(QStringLiteral("assembled")).Set(group, ids);
        }
        return Object({{"result", Object({{"success", TJson(true)}})}});
    });
    // The seeded shops sell no distributor or dealer orders to check against: the memo is kept by its id.
    const auto supplierMemo = [](const char *idName, const char *memoName, const char *flagName) {
        return [idName, memoName, flagName](TSimContext &context, TJson &shop) {
            const QString memo = context.request.Param(QString::fromLatin1(memoName));
            if (memo.size() > MemoLimit)
                return SimTopRefusal("41", "Invalid arguments:supplier_memo", "isv.invalid-parameter",
                                     QString::fromUtf8("备注长度不能超过1000个字符"));
            const TJson *flag = context.request.params.Find(QString::fromLatin1(flagName));
            if (flag && (flag->AsInt(-1) < 1 || flag->AsInt(-1) > 5))
                return SimTopRefusal("41", "Invalid arguments:flag", "isv.invalid-parameter", QString::fromUtf8("旗帜颜色错误"));
            TJson entry = TJson::Object();
            entry.Add("memo", memo);
            entry.Add("flag", flag ? flag->AsInt() : 0);
            shop.ForcePath("supplierMemos").Set(context.request.Param(QString::fromLatin1(idName)), entry);
            return Object({{"isSuccess", true}});
        };
    };
    AddSimTopMethod(sim, "TaobaoFenxiaoOrderRemarkUpdate", {"purchaseOrderId", "supplierMemo"},
                    supplierMemo("purchaseOrderId", "supplierMemo", "supplierMemoFlag"));
    AddSimTopMethod(sim, "TaobaoFenxiaoDealerRequisitionorderRemarkUpdate", {"DealerOrderId", "SupplierMemo"},
                    supplierMemo("DealerOrderId", "SupplierMemo", "SupplierMemoFlag"));

    // The parcel's trace and the shipping records of the sent orders.
    AddSimTopMethod(sim, "TaobaoLogisticsTraceSearch", {"tid"}, [](TSimContext &context, TJson &shop) {
        if (context.request.params.Contains("sellerNick") && context.request.Param("sellerNick") != shop.ValueByName("nick"))
            return SimTopRefusal("41", "Invalid arguments:seller_nick", "isv.invalid-parameter", QString::fromUtf8("卖家昵称不符"));
        const QString tid = context.request.Param("tid");
        const TKnownOrder order = Known(shop, tid);
        if (!order.found)
            return SimTopRefusal("15", "Remote service error", "isv.logistics-trace-service-error:B01", QString::fromUtf8("订单不存在"));
        const TJson *mark = std::as_const(shop)["orderMarks"].Find(tid);
        TJson trace = TJson::Object();
        trace.Add("tid", tid);
        // The trace travels at the top of the data and once more under the response's own name, which the
        // waybill service reads.
        const auto answer = [](const TJson &found) {
            TJson data = found;
            data.Add("logisticsTraceSearchResponse", found);
            return data;
        };
        if (order.trade.IsNull() && !(mark && mark->Contains("outSid"))) {
            // The wrappers' fixed orders carry one parcel of their own.
            trace.Add("companyName", QString::fromUtf8("圆通速递"));
            trace.Add("outSid", "YT1000000001");
            TJson steps = TJson::Array();
            steps.Add(TraceEntry("2026-12-16 10:00:00", "已揽收", "ACCEPT"));
            trace.Add("traceList", Object({{"traceList", steps}}));
            return answer(trace);
        }
        if (!mark || !IsShipped(order.status))
            return SimTopRefusal("15", "Remote service error", "isv.logistics-trace-service-error:B02", QString::fromUtf8("该订单还未发货"));
        const QString sent = mark->ValueByName("consignTime");
        trace.Add("companyName", CompanyName(mark->ValueByName("companyCode")));
        trace.Add("outSid", mark->ValueByName("outSid"));
        TJson list = TJson::Array();
        list.Add(TraceEntry(sent, "卖家已发货", "CONSIGN"));
        list.Add(TraceEntry(sent, "快递员已揽收", "ACCEPT"));
        list.Add(TraceEntry(sent, "已签收，感谢使用", "signed"));
        trace.Add("traceList", Object({{"traceList", list}}));
        return answer(trace);
    });
    const auto shippings = [](TSimContext &context, TJson &shop) {
        const QString tid = context.request.Param("tid");
        TJson list = TJson::Array();
        const TJson &marks = std::as_const(shop)["orderMarks"];
        for (int i = 0; i < marks.Count(); ++i)
            if (marks[i].Contains("outSid") && (tid.isEmpty() || marks.NameAt(i) == tid))
                list.Add(ShippingOf(marks.NameAt(i), marks[i]));
        TJson data = TJson::Object();
        data.Add("shippings", Object({{"shippingList", list}}));
        data.Add("totalResults", list.Count());
        return data;
    };
    AddSimTopMethod(sim, "TaobaoLogisticsOrdersGet", {"fields"}, shippings);
    AddSimTopMethod(sim, "TaobaoLogisticsOrdersDetailGet", {"fields"}, shippings);

    // The buyer's invoice applications: "invoices" of the shop, {order number: [application, …]}.
    AddSimTopMethod(sim, "AlibabaEinvoiceApplyGet", {"platformTid"}, [](TSimContext &context, TJson &shop) {
        const TJson *applies = std::as_const(shop)["invoices"].Find(context.request.Param("platformTid"));
        return Object({{"applys", Object({{"applyList", applies ? *applies : TJson::Array()}})}});
    });

    // The push database answers for the signed-in seller's shops; the call names no shop. Each kind of
    // order has its own table: trades, distributor orders, dealer orders.
    for (const auto &[method, kind] : {std::pair{"TaobaoJdpTbTradeListGet", TKind::Trade},
                                       std::pair{"TaobaoJdpFxTradeListGet", TKind::Distributor},
                                       std::pair{"TaobaoJdpJxTradeListGet", TKind::Dealer}}) {
        sim.AddMethod(QStringLiteral("taobao-v8"), QString::fromLatin1(method), TSimAuth::Session, [kind](TSimContext &context) {
            for (const char *name : {"startJdpModifyTime", "endJdpModifyTime", "pageNo", "pageSize"})
                if (!context.request.params.Contains(QString::fromLatin1(name)))
                    return SimMissing(QString::fromLatin1(name));
            const QDateTime start = TimeParam(context.request, "startJdpModifyTime");
            const QDateTime end = TimeParam(context.request, "endJdpModifyTime");
            const int pageNo = std::max(1, context.request.params["pageNo"].AsInt(1));
            const int pageSize = std::clamp(context.request.params["pageSize"].AsInt(100), 1, 200);
            std::vector<const TOrder *> found;
            std::vector<std::shared_ptr<const TGenerated>> keep;
            for (TJson *shop : SimSessionTaobaoShops(context)) {
                keep.push_back(Generate(ConfigOf(*shop, kind)));
                const auto window = InWindow(*keep.back(), start, end);
                found.insert(found.end(), window.begin(), window.end());
            }
            TJson list = TJson::Array();
            for (size_t i = size_t(pageNo - 1) * pageSize; i < found.size() && i < size_t(pageNo) * pageSize; ++i)
                list.Add(found[i]->pushed);
            TJson data = TJson::Object();
            data.Add("totalCount", int(found.size()));
            data.Add("infoList", list);
            return SimOk(data);
        });
    }
}
