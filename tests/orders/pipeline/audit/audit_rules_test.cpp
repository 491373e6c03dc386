// The audit rules on a seeded database, on both backends: for each rule, the orders it flags with its
// reason (whole groups or a buyer's orders where it says so), the orders it leaves, and the count the
// dialog shows; the seller's keyword rules as one batch; the unpaid-trade rule against vendor-sim.
#include "orders/pipeline/audit/do_exception_tid_api.h"
#include "orders/pipeline/audit/do_exception_tid_controller.h"

#include "adapters/taobao/taobao_order_item.h"
#include "adapters/taobao/taobao_platform_service.h"
#include "data/audit/physical_key_api.h"
#include "data/db_test.h"
#include "data/query/aq_api.h"
#include "pipeline_test_support.h"
#include "platform/areas/area_item.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/date_time.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <set>

namespace {

// One order of the seed; what a case does not set is an unprinted order waiting to be shipped.
struct TSeedTrade {
    // Tid is also what ties an order to its TSeedLine entries and to ReceiverChanged, which name
    // it by this text and not by the numeric id that Flush hands out.
    QString Tid;
    // Written to top_xuhao for the order and for its lines. Orders with the same number form one
    // group, which is how a case lets one order's fault mark its group mates.
    int Group = 0;
    QString Nick, BuyerId;
    QString Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
    int Printed = 0, InvoicePrinted = 0, Exception = 0;
    QString Memo;
    QString Shop = QStringLiteral("店A");
    // Unlike nick, buyer id and search address, receiver name and address have one default for all
    // orders. A case about receivers has to set them on every order it seeds, or the untouched
    // ones share a name and address.
    QString SearchAddress, Name = QStringLiteral("张三"), Address = QStringLiteral("文三路1号");
    QString Company, Message, SellerMemo, Type = QStringLiteral("fixed");
    QString State = QStringLiteral("浙江省"), City = QStringLiteral("杭州市"), Town;
    int Flag = 0;
    // A time left unset is replaced in Flush: the pay time by three days ago, the print and
    // modified times by TDateTime::ServerZero().
    TDateTime PayTime, PrintTime, Modified;

    // The setters return the order itself so that a case can chain them in one statement.
    TSeedTrade &Buyer(const QString &nick, const QString &id) { Nick = nick; BuyerId = id; return *this; }
    TSeedTrade &WithStatus(const QString &s) { Status = s; return *this; }
    TSeedTrade &Print(int p = 1) { Printed = p; return *this; }
    TSeedTrade &Invoice(int p = 1) { InvoicePrinted = p; return *this; }
    TSeedTrade &Flagged(int status, const QString &memo) { Exception = status; Memo = memo; return *this; }
    TSeedTrade &InShop(const QString &s) { Shop = s; return *this; }
    TSeedTrade &SearchAddr(const QString &a) { SearchAddress = a; return *this; }
    TSeedTrade &Receiver(const QString &name, const QString &address) { Name = name; Address = address; return *this; }
    TSeedTrade &Courier(const QString &c) { Company = c; return *this; }
    TSeedTrade &BuyerMessage(const QString &m) { Message = m; return *this; }
    TSeedTrade &Remark(const QString &m) { SellerMemo = m; return *this; }
    TSeedTrade &OfType(const QString &t) { Type = t; return *this; }
    TSeedTrade &Area(const QString &state, const QString &city, const QString &town = QString())
    {
        State = state; City = city; Town = town;
        return *this;
    }
    TSeedTrade &SellerFlag(int f) { Flag = f; return *this; }
    TSeedTrade &Paid(const TDateTime &t) { PayTime = t; return *this; }
    // Sets the printed mark together with both times, because the changed-after-print rule is
    // tested on how they relate. The trailing underscore keeps the name apart from the field
    // Printed, as a class cannot have a data member and a method of the same name.
    TSeedTrade &Printed_(const QString &printed, const QString &modified)
    {
        Printed = 1;
        PrintTime = TDateTime::Parse(printed);
        Modified = TDateTime::Parse(modified);
        return *this;
    }
};

// It carries no group number: Flush takes that from the order with the same Tid, so line and order
// cannot disagree about the group.
struct TSeedLine {
    QString Tid;
    QString Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
    QString Refund = QStringLiteral("NO_REFUND");
    QString Title = QStringLiteral("纯棉T恤");
    QString Sku = QStringLiteral("颜色:白;尺码:L");
    int Num = 1;
};

// Collects orders, lines, receiver changes and couriers in memory and writes them together in
// Flush. Lines are matched to orders only then, so a case may describe them in any sequence. The
// connection is held by reference and has to outlive the seed.
class TAuditSeed {
public:
    explicit TAuditSeed(TDbConnection &db) : FDb(db) {}
    // The rows reach the database when the seed goes out of scope. That is why the tests keep it
    // in a block of its own: a rule run inside that block would find no orders yet.
    ~TAuditSeed() { Flush(); }

    // Nick, buyer id and search address are derived from the tid, so two orders share a buyer or a
    // search address only where a case says so. The returned reference points into a vector and
    // may dangle after the next Trade call; use it within the statement.
    TSeedTrade &Trade(const QString &tid, int group)
    {
        FTrades.push_back({});
        FTrades.back().Tid = tid;
        FTrades.back().Group = group;
        FTrades.back().Nick = QStringLiteral("买家") + tid;
        FTrades.back().BuyerId = QStringLiteral("id-") + tid;
        FTrades.back().SearchAddress = QStringLiteral("search-") + tid;
        return FTrades.back();
    }
    // Every call adds another line, also for a tid that has one already. Calling Line("A4") twice
    // gives A4 two lines; it does not reopen the first. As with Trade, the reference is good only
    // until the next call.
    TSeedLine &Line(const QString &tid)
    {
        FLines.push_back({});
        FLines.back().Tid = tid;
        return FLines.back();
    }
    void ReceiverChanged(const QString &tid, const QString &when) { FChanged.emplace_back(tid, when); }
    void LocalCourier(const QString &shortName) { FCouriers << shortName; }

    void Flush()
    {
        TAqApi q(FDb);
        // Ids follow the sequence of the Trade calls, starting at 1 in each flush. A test may rely
        // on this: the second order seeded has top_trade_id 2.
        int id = 1;
        for (const TSeedTrade &t : FTrades) {
            q.SetSql(QStringLiteral(
                         "INSERT INTO top_trade (top_trade_id, top_tid, top_xuhao, top_buyer_nick, top_buyer_id, top_status, "
                         "top_print_logistics_status, top_print_invoice_status, top_exception_status, top_exception_memo, "
                         "top_seller_nick, top_shop_kind, top_search_recv_addr, top_plain_recv_name, top_plain_recv_addr, "
                         "top_company_name, top_buyer_message, top_seller_memo, top_type, top_receiver_state, top_receiver_city, "
                         "top_receiver_town, top_seller_flag, top_pay_time, top_print_logistics_time, top_modified) VALUES "
                         "(:id, :tid, :xuhao, :nick, :buyer, :status, :printed, :invoice, :exception, :memo, :shop, 'Top', "
                         ":search, :name, :address, :company, :message, :sellerMemo, :type, :state, :city, :town, :flag, "
                         ":paid, :printTime, :modified)"))
                .Bind(":id", id++)
                .Bind(":tid", t.Tid)
                .Bind(":xuhao", t.Group)
                .Bind(":nick", t.Nick)
                .Bind(":buyer", t.BuyerId)
                .Bind(":status", t.Status)
                .Bind(":printed", t.Printed)
                .Bind(":invoice", t.InvoicePrinted)
                .Bind(":exception", t.Exception)
                .Bind(":memo", t.Memo)
                .Bind(":shop", t.Shop)
                .Bind(":search", t.SearchAddress)
                .Bind(":name", t.Name)
                .Bind(":address", t.Address)
                .Bind(":company", t.Company)
                .Bind(":message", t.Message)
                .Bind(":sellerMemo", t.SellerMemo)
                .Bind(":type", t.Type)
                .Bind(":state", t.State)
                .Bind(":city", t.City)
                .Bind(":town", t.Town)
                .Bind(":flag", t.Flag)
                .Bind(":paid", t.PayTime.IsSet() ? t.PayTime : TDateTime::Now().AddDays(-3))
                .Bind(":printTime", t.PrintTime.IsSet() ? t.PrintTime : TDateTime::ServerZero())
                .Bind(":modified", t.Modified.IsSet() ? t.Modified : TDateTime::ServerZero())
                .ExecSql();
            // Every order has a line unless the case gives its own.
            bool hasLine = false;
            // Looks for a line the case gave for this order. Without one, a default line is
            // inserted: waiting to be shipped, no refund, one piece. An order with any line of its
            // own gets no default beside it, which would distort the piece counts.
            for (const TSeedLine &l : FLines)
                hasLine = hasLine || l.Tid == t.Tid;
            if (!hasLine)
                InsertLine(q, {t.Tid}, t.Group);
        }
        // The group number comes from the matching order. A line whose tid belongs to no seeded
        // order matches nothing here and is not inserted.
        for (const TSeedLine &l : FLines)
            for (const TSeedTrade &t : FTrades)
                if (t.Tid == l.Tid)
                    InsertLine(q, l, t.Group);
        // The attribute row is keyed by the tid as text, not by the numeric id, and holds the time
        // of the change as the string the case passed.
        for (const auto &[tid, when] : FChanged)
            q.SetSql(QStringLiteral("INSERT INTO top_attrs (src_table, src_key, type_id, val) VALUES ('top_trade', :tid, 23, :val)"))
                .Bind(":tid", tid)
                .Bind(":val", when)
                .ExecSql();
        // One counter gives both the precedence and the code, so couriers are C1, C2 and so on in
        // the sequence they were added. Full and short name are the same text.
        int precedence = 1;
        for (const QString &name : FCouriers) {
            q.SetSql(QStringLiteral("INSERT INTO top_logistics_company (top_company_code, top_company_name, top_company_short_name, "
                                    "top_company_precedence) VALUES (:code, :name, :short, :p)"))
                .Bind(":code", QStringLiteral("C%1").arg(precedence))
                .Bind(":name", name)
                .Bind(":short", name)
                .Bind(":p", precedence)
                .ExecSql();
            ++precedence;
        }
        // Emptying the lists makes a second Flush harmless: when a test flushes by hand, the
        // destructor afterwards finds nothing left to insert.
        FTrades.clear();
        FLines.clear();
        FChanged.clear();
        FCouriers.clear();
    }

private:
    // The line's oid is its tid plus a running number, such as A1-1 and then A1-2, so two lines of
    // one order stay distinct. The counter runs on across orders and is not reset by Flush.
    void InsertLine(TAqApi &q, const TSeedLine &l, int group)
    {
        q.SetSql(QStringLiteral("INSERT INTO top_order (top_tid, top_xuhao, top_oid, top_status, top_refund_status, top_title, "
                                "top_sku_properties_name, top_num) VALUES (:tid, :xuhao, :oid, :status, :refund, :title, :sku, :num)"))
            .Bind(":tid", l.Tid)
            .Bind(":xuhao", group)
            .Bind(":oid", l.Tid + QStringLiteral("-%1").arg(++FOid))
            .Bind(":status", l.Status)
            .Bind(":refund", l.Refund)
            .Bind(":title", l.Title)
            .Bind(":sku", l.Sku)
            .Bind(":num", l.Num)
            .ExecSql();
    }

    TDbConnection &FDb;
    std::vector<TSeedTrade> FTrades;
    std::vector<TSeedLine> FLines;
    std::vector<std::pair<QString, QString>> FChanged;
    QStringList FCouriers;
    int FOid = 0;
};

using TFlagged = std::set<QString>;

// One row of the table: how to seed the database, which rule to run, and what has to come out of
// it.
struct TRuleCase {
    const char *name;
    int rule;  // the rule's number; 0: the Tmall spot check
    std::function<void(TAuditSeed &)> seed;
    // What the rule returns, which need not equal the size of flagged. SameBuyerOtherAddress
    // returns 1 for two orders of one buyer, while SameAddressOtherBuyerCountsRows returns 2 for
    // two orders at one address.
    int count;
    TFlagged flagged;  // the orders that carry the rule's reason afterwards
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of TRuleCase. It
// makes a failing case show its name instead of the raw bytes of the struct.
void PrintTo(const TRuleCase &c, std::ostream *os)
{
    *os << c.name;
}

// The position in the list is the rule number, from 0 for the Tmall spot check to 18. Position 15
// holds an empty string to keep the later reasons in their places; removing it would shift 16 to
// 18.
QString ReasonOf(int rule)
{
    using A = TDoExceptionTidApi;
    static const QStringList reasons = {A::TmallSpotCheck,         A::RefundAfterPrint,      A::PrintedAndUnprinted, A::SameBuyerOtherAddress,
                                        A::SameAddressOtherBuyer,  A::BuyerHasRefund,        A::SameBuyerOtherShop,  A::SameBuyerOtherStatus,
                                        A::CourierNotInTemplates,  A::GroupOtherCouriers,    A::ClosedLineInCart,    A::GroupOtherAuditStates,
                                        A::UnpaidAtTaobao,         A::RefusingMessage,       A::SameAddressOtherReceiver, QString(),
                                        A::CodSeveralOrders,       A::ChangedAfterPrint,     A::OtherProvinceInAddress};
    return reasons[rule];
}

// The status the cases use for an order that is no longer waiting to be shipped and so falls
// outside the pending scope.
const QString Received = QStringLiteral("WAIT_BUYER_CONFIRM_GOODS");

// Each case puts orders that trip the rule beside near misses that differ in one point, so a rule
// that is too wide fails as surely as one that is too narrow. Rule 12 is not in the table: it
// needs a running simulator and has its own test at the end.
const std::vector<TRuleCase> RuleCases = {
    {"RefundAfterPrint", 1,
     [](TAuditSeed &s) {
         // Only A1 and A6 meet the rule. A2 has the same open refund but no print, A3's refund was
         // closed, and A4 was approved for good. A5 and A6 both carry another reason; the printed
         // picking list makes the difference, and A6's old reason is replaced.
         s.Trade("A1", 1).Print();
         s.Line("A1").Refund = "WAIT_SELLER_AGREE";
         s.Trade("A2", 2);  // not printed
         s.Line("A2").Refund = "WAIT_SELLER_AGREE";
         s.Trade("A3", 3).Print();
         s.Line("A3").Refund = "CLOSED";
         s.Trade("A4", 4).Print().Flagged(0, TDoExceptionTidApi::ApprovedForGood);
         s.Line("A4").Refund = "SUCCESS";
         s.Trade("A5", 5).Print().Flagged(1, "别的原因");  // flagged, picking list not printed
         s.Line("A5").Refund = "SUCCESS";
         s.Trade("A6", 6).Print().Invoice().Flagged(1, "别的原因");
         s.Line("A6").Refund = "SUCCESS";
     },
     2, {"A1", "A6"}},
    {"PrintedAndUnprintedOfOneBuyerEvenInOneGroup", 2,
     [](TAuditSeed &s) {
         // Buyer b1 has one unprinted and one printed order, so both are marked and the return
         // value is 1. A6 belongs to a buyer with a single order and has nothing to be compared
         // with.
         s.Trade("A1", 1).Buyer("b1", "1");
         s.Trade("A2", 1).Buyer("b1", "1").Print();
         s.Trade("A3", 2).Buyer("b1", "1").WithStatus(Received);  // outside the scope
         s.Trade("A4", 3).Buyer("b2", "");                        // no buyer id: never marked by buyer
         s.Trade("A5", 4).Buyer("b2", "").Print();
         s.Trade("A6", 5).Buyer("b3", "3");
     },
     1, {"A1", "A2"}},
    {"SameBuyerOtherAddress", 3,
     [](TAuditSeed &s) {
         // A1 and A3 share the address x but have different buyers, which does not matter here.
         // What counts is that b1 uses both x and y, while b2 uses x twice and is left.
         s.Trade("A1", 1).Buyer("b1", "1").SearchAddr("x");
         s.Trade("A2", 2).Buyer("b1", "1").SearchAddr("y");
         s.Trade("A3", 3).Buyer("b2", "2").SearchAddr("x");
         s.Trade("A4", 4).Buyer("b2", "2").SearchAddr("x");
     },
     1, {"A1", "A2"}},
    {"SameAddressOtherBuyerCountsRows", 4,
     [](TAuditSeed &s) {
         // Two buyers share 文三路9号 under one receiver name, so both rows are marked and counted.
         // The two orders at 天目山路1号 have one buyer and stay.
         s.Trade("A1", 1).Buyer("b1", "1").Receiver("张三", "文三路9号");
         s.Trade("A2", 2).Buyer("b2", "2").Receiver("张三", "文三路9号");
         s.Trade("A3", 3).Buyer("b3", "3").Receiver("李四", "天目山路1号");
         s.Trade("A4", 4).Buyer("b3", "3").Receiver("李四", "天目山路1号");
     },
     2, {"A1", "A2"}},
    {"RefundMarksOnlyTheOrderWithIt", 5,
     [](TAuditSeed &s) {
         // A2 shares both group and buyer with A1 and still stays unmarked: this rule does not
         // spread to the group. A closed refund, as on A3, does not count.
         s.Trade("A1", 1).Buyer("b1", "1");
         s.Line("A1").Refund = "WAIT_SELLER_AGREE";
         s.Trade("A2", 1).Buyer("b1", "1");
         s.Trade("A3", 2);
         s.Line("A3").Refund = "CLOSED";
     },
     1, {"A1"}},
    {"SameBuyerOtherShop", 6,
     [](TAuditSeed &s) {
         s.Trade("A1", 1).Buyer("b1", "1").InShop("店A");
         s.Trade("A2", 2).Buyer("b1", "1").InShop("店B");
         s.Trade("A3", 3).Buyer("b2", "2");
         s.Trade("A4", 4).Buyer("b2", "2");
     },
     1, {"A1", "A2"}},
    {"OtherStatusWithinADay", 7,
     [](TAuditSeed &s) {
         // A1 has no pay time set and so counts as paid three days ago, yet it is flagged: the
         // day's limit applies to the order in the other status. A2 was paid two hours ago and is
         // within it, A4 three days ago and is not. A2 is marked although it is outside the
         // pending scope.
         s.Trade("A1", 1).Buyer("b1", "1");
         s.Trade("A2", 2).Buyer("b1", "1").WithStatus(Received).Paid(TDateTime::Now().AddSeconds(-2 * 3600));
         s.Trade("A3", 3).Buyer("b2", "2");
         s.Trade("A4", 4).Buyer("b2", "2").WithStatus(Received).Paid(TDateTime::Now().AddDays(-3));
     },
     1, {"A1", "A2"}},
    {"CourierNamedButNotInTemplates", 8,
     [](TAuditSeed &s) {
         s.LocalCourier("中通快运");
         s.Trade("A1", 1).BuyerMessage("请发中通");  // 中通 is a part of 中通快运: known
         // No local courier matches 韵达, and here the name stands in the seller's memo instead of
         // the buyer's message. A3 has neither text and is marked as A2's group mate, so the two
         // orders count as 1.
         s.Trade("A2", 2).Remark("改发韵达");
         s.Trade("A3", 2);
         s.Trade("A4", 3).BuyerMessage("尽快发货");
     },
     1, {"A2", "A3"}},
    {"GroupWithTwoCouriers", 9,
     [](TAuditSeed &s) {
         s.Trade("A1", 1).Courier("中通快递");
         s.Trade("A2", 1).Courier("韵达快递");
         s.Trade("A3", 2).Courier("中通快递");
         s.Trade("A4", 2).Courier("中通快递");
     },
     1, {"A1", "A2"}},
    {"ClosedLineInTheCart", 10,
     [](TAuditSeed &s) {
         // Only the line is closed; A1 itself keeps the status of an order waiting to be shipped.
         // A2's own line is open, and it is marked because it shares the group.
         s.Trade("A1", 1);
         s.Line("A1").Status = "TRADE_CLOSED";
         s.Trade("A2", 1);
         s.Trade("A3", 2);
     },
     1, {"A1", "A2"}},
    {"GroupWithTwoAuditStates", 11,
     [](TAuditSeed &s) {
         // A2 is already flagged and A1 is not, which makes the two states. Both end up with this
         // rule's reason, so A2's earlier one is overwritten.
         s.Trade("A1", 1);
         s.Trade("A2", 1).Flagged(1, "别的原因");
         s.Trade("A3", 2);
         s.Trade("A4", 2);
     },
     1, {"A1", "A2"}},
    {"RefusingBuyerMessage", 13,
     [](TAuditSeed &s) {
         // A1's refusal marks its group mate A2 as well. A4's message would match too, but an
         // order approved for good is left alone.
         s.Trade("A1", 1).BuyerMessage("不要发顺丰");
         s.Trade("A2", 1);
         s.Trade("A3", 2).BuyerMessage("尽快发货");
         s.Trade("A4", 3).BuyerMessage("拒收").Flagged(0, TDoExceptionTidApi::ApprovedForGood);
     },
     1, {"A1", "A2"}},
    {"SameAddressOtherReceiverName", 14,
     [](TAuditSeed &s) {
         // All four orders have the same address, so the comparison must stay within one buyer: b1
         // uses two receiver names there and is marked, b2 uses one name twice and is left.
         // Comparing by address alone would mark A3 and A4 too.
         s.Trade("A1", 1).Buyer("b1", "1").Receiver("张三", "文三路9号");
         s.Trade("A2", 2).Buyer("b1", "1").Receiver("李四", "文三路9号");
         s.Trade("A3", 3).Buyer("b2", "2").Receiver("王五", "文三路9号");
         s.Trade("A4", 4).Buyer("b2", "2").Receiver("王五", "文三路9号");
     },
     1, {"A1", "A2"}},
    {"CashOnDeliveryBuyerWithSeveralOrders", 16,
     [](TAuditSeed &s) {
         // The rule needs two cash-on-delivery orders of one buyer. b1 has them, and A3 is marked
         // along with them; b2 has one beside an order paid online and is left. Three orders
         // marked, one buyer counted.
         s.Trade("A1", 1).Buyer("b1", "1").OfType("cod");
         s.Trade("A2", 2).Buyer("b1", "1").OfType("cod");
         s.Trade("A3", 3).Buyer("b1", "1");  // paid online: marked with the buyer
         s.Trade("A4", 4).Buyer("b2", "2").OfType("cod");
         s.Trade("A5", 5).Buyer("b2", "2");
     },
     1, {"A1", "A2", "A3"}},
    {"ChangedAfterPrint", 17,
     [](TAuditSeed &s) {
         // A1 was modified a day after printing and takes its unprinted group mate A5 with it. A3
         // and A4 were modified before printing with identical times; only A3 has a receiver
         // change after the print, so only A3 is flagged. Group 1 and A3 make the count of 2.
         s.Trade("A1", 1).Printed_("2024-01-02 10:00:00", "2024-01-03 10:00:00");
         s.Trade("A5", 1);
         s.Trade("A2", 2).Printed_("2018-12-30 10:00:00", "2024-01-03 10:00:00");  // printed before 2019
         s.Trade("A3", 3).Printed_("2024-01-05 10:00:00", "2024-01-03 10:00:00");
         s.ReceiverChanged("A3", "2024-01-06 08:00:00");
         s.Trade("A4", 4).Printed_("2024-01-05 10:00:00", "2024-01-03 10:00:00");
     },
     2, {"A1", "A5", "A3"}},
    {"DetailAddressOfAnotherProvince", 18,
     [](TAuditSeed &s) {
         // A1 names another province outright. A3 lies in 吉林省, and once its township is taken off,
         // the address starts with its own province. A4's town is not given, but the text up to 街道
         // is dropped and leaves 吉林省 in front, against the order's 浙江省. A5 names no province at
         // all.
         s.Trade("A1", 1).Area("浙江省", "杭州市").Receiver("张三", "吉林省长春市朝阳区人民大街1号");
         s.Trade("A2", 2).Area("浙江省", "杭州市").Receiver("张三", "浙江省杭州市西湖区文三路1号");
         s.Trade("A3", 3).Area("吉林省", "长春市", "北山街道").Receiver("张三", "北山街道吉林长春市朝阳区1号");
         s.Trade("A4", 4).Area("浙江省", "杭州市").Receiver("张三", "西湖区文新街道吉林省长春市朝阳区2号");
         s.Trade("A5", 5).Area("浙江省", "杭州市").Receiver("张三", "文三路1号");
     },
     2, {"A1", "A4"}},
    {"TmallSpotCheckTwoPieces", 0,
     [](TAuditSeed &s) {
         // Two pieces may come as two lines of one, as in A1, or one line of two, as in A2. A3's
         // three pieces do not match. A4 also has two pieces, but in two lines with different
         // titles, and is left.
         s.Trade("A1", 1);
         s.Line("A1");
         s.Line("A1");  // two lines of one piece
         s.Trade("A2", 2);
         s.Line("A2").Num = 2;
         s.Trade("A3", 3);
         s.Line("A3").Num = 3;
         s.Trade("A4", 4);
         s.Line("A4").Title = "袜子";
         s.Line("A4").Title = "帽子";
     },
     2, {"A1", "A2"}},
};

class AuditRuleTest : public DbCaseTest<TRuleCase> {
protected:
    void SetUp() override
    {
        DbCaseTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked here
        // before the database is touched.
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        // SetUp runs for every case in the same process, so the platform is registered only if it
        // is not there yet.
        if (!ShopPlatformServices().ByCode(QStringLiteral("Top")))
            RegisterTaobaoPlatform();
    }
};
VELMORA_DB_CASE_SUITE(AuditRuleTest, TRuleCase, RuleCases);

// Needs both the flagged status and exactly this reason. An order whose reason a later rule
// replaced drops out of the result, which the tests use to see which rule had the last word.
TFlagged FlaggedWith(TDbConnection &db, const QString &reason)
{
    TAqApi q(db);
    q.SetSql(QStringLiteral("SELECT top_tid FROM top_trade WHERE top_exception_status = 1 AND top_exception_memo = :memo"))
        .Bind(":memo", reason)
        .Open();
    TFlagged tids;
    for (; !q.Eof(); q.Next())
        tids.insert(q.Data().Field(0).AsString());
    return tids;
}

TAreaItemPtr AreaTree()
{
    // Two provinces with a city each is all the rule needs to see another province named.
    const TAreaItemPtr root = TAreaItem::Create(QStringLiteral("000000"));
    // The chained Add hangs the city under the province just added, giving two branches of two
    // levels below the root.
    root->Add(QStringLiteral("330000"), QStringLiteral("浙江省"), ailProvince)->Add(QStringLiteral("330100"), QStringLiteral("杭州市"), ailCity);
    root->Add(QStringLiteral("220000"), QStringLiteral("吉林省"), ailProvince)->Add(QStringLiteral("220100"), QStringLiteral("长春市"), ailCity);
    return root;
}

} // namespace

TEST_P(AuditRuleTest, EachRuleFlagsWhatItSaysWithItsReason)
{
    const TRuleCase &c = TestCase();
    {
        TAuditSeed seed(Db());
        c.seed(seed);
    }
    // The area root is shared by the whole process. It is swapped for the small tree around the
    // run and put back before the expectations, so a failed comparison leaves nothing behind for
    // other tests.
    const TAreaItemPtr oldRoot = TAreaItem::Root();
    TAreaItem::SetRoot(AreaTree());
    TDoExceptionTidApi api(&Db());
    int yields = 0;
    api.SetYield([&] { ++yields; });
    // The spot check has no number in the controller and is called on the api directly; all other
    // cases go through RunRule as numbered rules.
    const int count = c.rule == 0 ? api.DoTmallChouJian() : TDoExceptionTidController::RunRule(api, c.rule);
    TAreaItem::SetRoot(oldRoot);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(FlaggedWith(Db(), ReasonOf(c.rule)), c.flagged);
    // Rule 4 is left out because its count is of rows, not of marked keys, so it says nothing
    // about how often the window was served.
    if (c.rule >= 2 && c.rule <= 16 && c.rule != 4) {
        EXPECT_GE(yields, c.count) << "the window gets its messages after each marked key";
    }
    // A second run finds nothing new to mark where the marks took the groups out of the scope.
    if (c.rule != 1 && c.rule != 17) {
        TDoExceptionTidApi again(&Db());
        TAreaItem::SetRoot(AreaTree());
        // The second count is not compared; it is only printed when the flagged set has changed.
        const int second = c.rule == 0 ? again.DoTmallChouJian() : TDoExceptionTidController::RunRule(again, c.rule);
        TAreaItem::SetRoot(oldRoot);
        EXPECT_EQ(FlaggedWith(Db(), ReasonOf(c.rule)), c.flagged) << second;
    }
}

namespace {

class AuditMarkTest : public ShippedDbTest {};
VELMORA_DB_TEST_SUITE(AuditMarkTest);

} // namespace

TEST_P(AuditMarkTest, MarkingOperationsReachWhatTheySay)
{
    {
        TAuditSeed s(Db());
        s.Trade("A1", 1).Buyer("b1", "1");
        s.Trade("A2", 1).Buyer("b2", "2").WithStatus(Received);
        s.Trade("A3", 2).Buyer("b1", "1").WithStatus(Received);  // the group is outside the scope
        s.Trade("A4", 3).Buyer("", "").Receiver("王五", "天目山路1号");
    }
    TDoExceptionTidApi api(&Db());
    EXPECT_EQ(api.MarkExceptionStatusMemoByXuhao(1, 1, "组"), 2) << "every order of the group, whatever its state";
    // A4 has an empty buyer id and is in the scope, so a plain comparison would have marked it.
    // Zero shows that an empty id selects nobody.
    EXPECT_EQ(api.MarkExceptionStatusMemoByBuyerId(QString(), 1, TAuditScope::Pending, "空"), 0);
    // The group mark above flagged A1, which would keep it out of the pending scope. Clearing the
    // flags lets the next call reach it.
    Exec("UPDATE top_trade SET top_exception_status = 0, top_exception_memo = ''");
    // Buyer 1 has A1 and A3, and A3's status keeps it outside the scope, hence 1.
    EXPECT_EQ(api.MarkExceptionStatusMemoByBuyerId("1", 1, TAuditScope::Pending, "买家"), 1) << "only in the scope";
    EXPECT_EQ(FlaggedWith(Db(), "买家"), TFlagged({"A1"}));
    EXPECT_EQ(api.MarkExceptionStatusMemoByReceiverAddress("王五", "天目山路1号", "地址", 1), 1);
    // Marking by tid ignores the scope: A3 is in a status the scoped call above passed over.
    EXPECT_EQ(api.MarkExceptionStatusMemoByTid("A3", 1, "单号"), 1);
    // Here the trade id comes last, after status and reason. Id 2 is the second order seeded, so
    // A2 is the one marked.
    EXPECT_EQ(api.MarkExceptionStatusMemoByTradeId(1, "行", 2), 1);
    EXPECT_EQ(FlaggedWith(Db(), "行"), TFlagged({"A2"}));
}

TEST_P(AuditMarkTest, TheSellersKeywordRulesRunAsOneBatchOverTheScopeFixedBeforeThem)
{
    {
        TAuditSeed s(Db());
        s.Trade("A1", 1);
        s.Line("A1").Title = "赠品袜子";
        s.Trade("A2", 1);  // the group mate of a matching line
        s.Trade("A3", 2).SellerFlag(1);
        s.Trade("A4", 3).BuyerMessage("it's ok");
        s.Trade("A5", 4).BuyerMessage("加急 顺丰");
        s.Trade("A6", 5).BuyerMessage("普通");
        s.Trade("A7", 6).BuyerMessage("加急").Flagged(0, TDoExceptionTidApi::ApprovedForGood);
        s.Trade("A8", 7).BuyerMessage("请走Vip通道");
        s.Trade("A9", 8);
    }
    // The seed does not write the payment column, so it is set afterwards, once the block above
    // has inserted the rows.
    Exec("UPDATE top_trade SET top_payment = 188 WHERE top_tid = 'A9'");
    TPhysicalKeyApi keys(&Db());
    keys.Insert("top_title", "赠品", "含赠品");
    keys.Insert("top_seller_flag", "红旗", "红旗订单");
    keys.Insert("top_seller_flag", "粉色", "粉色订单");  // no colour: adds no statement
    keys.Insert("top_buyer_message", "it's", "引号");
    // This rule and the next both match A5, whose message holds both words. They are the pair used
    // to show which of two reasons stays.
    keys.Insert("top_buyer_message", "加急", "加急件");
    keys.Insert("top_buyer_message", "顺丰", "指定顺丰");
    keys.Insert("top_buyer_message", "vIP", "贵宾");     // Latin letters match whatever their case
    keys.Insert("top_payment", "188", "金额");          // an amount as its text
    // A column that is not one of the testable ones never reaches a statement, however it got in.
    Exec("INSERT INTO top_physical_key (top_field, top_key, top_exception_memo) "
         "VALUES ('top_status=top_status OR 1=1 OR top_status', 'x', '注入')");
    const std::vector<TPhysicalKeyRule> rules = keys.Rules();
    // Eight rules were inserted through the api and one by plain SQL, and all nine are listed. The
    // assertion stops the test here because rules[4] and rules[5] are indexed further down.
    ASSERT_EQ(rules.size(), 9u);

    TDoExceptionTidApi api(&Db());
    // A1, A2 (the group), A3, A4, A5 twice (two rules match it), A8, A9.
    EXPECT_EQ(api.DoCustomPhysicalKeyTid(), 8);
    EXPECT_EQ(FlaggedWith(Db(), "含赠品"), TFlagged({"A1", "A2"}));
    EXPECT_EQ(FlaggedWith(Db(), "红旗订单"), TFlagged({"A3"}));
    EXPECT_EQ(FlaggedWith(Db(), "引号"), TFlagged({"A4"}));
    // A5 is marked by both rules because the scope was fixed before the batch. If it were worked
    // out again after each rule, the first mark would take A5 out and the second could not replace
    // the reason.
    EXPECT_EQ(FlaggedWith(Db(), "加急件"), TFlagged({"A5"})) << "the rule with the smaller id is applied last";
    EXPECT_TRUE(FlaggedWith(Db(), "注入").empty());
    EXPECT_TRUE(FlaggedWith(Db(), "粉色订单").empty());
    EXPECT_EQ(FlaggedWith(Db(), "贵宾"), TFlagged({"A8"}));
    EXPECT_EQ(FlaggedWith(Db(), "金额"), TFlagged({"A9"}));
    // One less than the returned 8, since A5 was marked twice but is a single order.
    EXPECT_EQ(Dm().QueryValue("SELECT COUNT(*) FROM top_trade WHERE top_exception_status = 1").toInt(), 7);

    // The two rules trade places: the other reason stays now.
    keys.SwapRules(rules[4].Id, rules[5].Id);
    // Only A5 is reset. The other orders stay flagged and so out of the scope, and the next run
    // returns 2 for the two rules that match A5.
    Exec("UPDATE top_trade SET top_exception_status = 0, top_exception_memo = '' WHERE top_tid = 'A5'");
    EXPECT_EQ(api.DoCustomKeyCheck(), 2);
    EXPECT_EQ(FlaggedWith(Db(), "指定顺丰"), TFlagged({"A5"}));
}

TEST_P(AuditMarkTest, ARunsRulesSeeWhatTheRulesBeforeThemMarked)
{
    {
        TAuditSeed s(Db());
        // A1 and A2 share one search address, so the address rule leaves them for the refund and
        // audit state rules. A3 and A4 differ in both address and shop, so either of those rules
        // could mark them and the sequence decides.
        s.Trade("A1", 1).Buyer("b1", "1").SearchAddr("z");
        s.Trade("A2", 1).Buyer("b1", "1").SearchAddr("z");
        s.Line("A2").Refund = "WAIT_SELLER_AGREE";
        s.Trade("A3", 2).Buyer("b3", "3").SearchAddr("x").InShop("店A");
        s.Trade("A4", 3).Buyer("b3", "3").SearchAddr("y").InShop("店B");
    }
    TDoExceptionTidApi api(&Db());
    {
        // The run lasts as long as this object. The closing brace ends it, and the rule called
        // after the block works outside any run.
        const TDoExceptionTidApi::TRun run(api);
        // The run's orders are read by the first rule that compares them.
        EXPECT_EQ(TDoExceptionTidController::RunRule(api, 2), 0);
        // A3 and A4 by buyer; their groups leave the scope, so the shop rule after it finds no buyer.
        EXPECT_EQ(TDoExceptionTidController::RunRule(api, 3), 1);
        // Run alone, the shop rule would have matched A3 and A4. Zero shows that it sees the marks
        // rule 3 has just set.
        EXPECT_EQ(TDoExceptionTidController::RunRule(api, 6), 0);
        // The refund flags A2 alone, and its group then holds two audit states.
        EXPECT_EQ(TDoExceptionTidController::RunRule(api, 5), 1);
        // Before rule 5 both orders of group 1 were unflagged and this rule would have found
        // nothing. It depends on the run taking in A2's new state.
        EXPECT_EQ(TDoExceptionTidController::RunRule(api, 11), 1);
    }
    EXPECT_EQ(FlaggedWith(Db(), TDoExceptionTidApi::SameBuyerOtherAddress), TFlagged({"A3", "A4"}));
    // A2 had the refund reason from rule 5; the later rule has replaced it.
    EXPECT_EQ(FlaggedWith(Db(), TDoExceptionTidApi::GroupOtherAuditStates), TFlagged({"A1", "A2"}));
    // After the run a rule reads the orders as they are now.
    Exec("UPDATE top_trade SET top_exception_status = 0, top_exception_memo = ''");
    // This change is made by SQL behind the api's back, so the rule can find the group only by
    // reading the orders again.
    Exec("UPDATE top_trade SET top_exception_status = 1, top_exception_memo = '别的原因' WHERE top_tid = 'A1'");
    EXPECT_EQ(TDoExceptionTidController::RunRule(api, 11), 1);
    EXPECT_EQ(FlaggedWith(Db(), TDoExceptionTidApi::GroupOtherAuditStates), TFlagged({"A1", "A2"}));
}

TEST(PhysicalKeyFieldsTest, ColumnsDisplayNamesAndColours)
{
    EXPECT_EQ(TPhysicalKeyApi::Fields().size(), 27u);
    EXPECT_EQ(TPhysicalKeyApi::GetFieldCnByEn("top_seller_flag"), QStringLiteral("旗帜颜色"));
    EXPECT_EQ(TPhysicalKeyApi::GetFieldEnByCn("商品标题"), QStringLiteral("top_title"));
    EXPECT_TRUE(TPhysicalKeyApi::GetFieldCnByEn("top_status").isEmpty());
    EXPECT_TRUE(TPhysicalKeyApi::IsOrderLineField("top_sku_properties_name"));
    EXPECT_FALSE(TPhysicalKeyApi::IsOrderLineField("top_buyer_message"));
    // The colour is recognised with 旗, with 色 or alone. Grey is a real flag with the value 0, so
    // an unknown or empty keyword has to give -1 to be told apart from it.
    const std::vector<std::pair<const char *, int>> colours = {{"灰色", 0}, {"红旗", 1}, {"黄", 2}, {"绿色", 3}, {"蓝色", 4},
                                                               {"紫色", 5}, {"青色", 6}, {"橙色", 7}, {"粉色", -1}, {"", -1}};
    for (const auto &[keyword, flag] : colours)
        EXPECT_EQ(TPhysicalKeyApi::FlagValueOf(QString::fromUtf8(keyword)), flag) << keyword;
}

TEST(AuditAddressTest, TheTownshipOrTheTextBeforeAProvinceAfterATownWordIsDropped)
{
    const TAreaItemPtr oldRoot = TAreaItem::Root();
    TAreaItem::SetRoot(AreaTree());
    // Each entry is the address, the town and the expected result. With no town given, 文新街道 is
    // still dropped because 街道 stands right before the province, while 文新路 stays because 路 is not
    // a town word. The last entry shows the outer blanks trimmed.
    const std::vector<std::tuple<const char *, const char *, const char *>> cases = {
        {"北山街道吉林长春市1号", "北山街道", "吉林长春市1号"},
        {"北**道吉林长春市1号", "北山街道", "吉林长春市1号"},  // masked characters stand for any
        {"文新街道吉林省长春市2号", "", "吉林省长春市2号"},
        {"文新路吉林省长春市2号", "", "文新路吉林省长春市2号"},
        {"  浙江省杭州市 ", "", "浙江省杭州市"},
    };
    for (const auto &[address, town, cleaned] : cases)
        EXPECT_EQ(TDoExceptionTidApi::CleanDetailAddress(QString::fromUtf8(address), QString::fromUtf8(town)), QString::fromUtf8(cleaned))
            << address;
    TAreaItem::SetRoot(oldRoot);
}

namespace {

// Rule 12 against vendor-sim's Taobao shop: its unpaid trades of the last days, page by page.
class UnpaidAtTaobaoTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // After a skip the simulator is not started. GoogleTest still calls TearDown then, so Stop
        // also runs on a shop that has not been started.
        if (IsSkipped())
            return;
        taobao.Start(120);
        // The shop's orders began a few hours ago, so that its unpaid trades are of the last days.
        const QString start = QDateTime::currentDateTime().addSecs(-6 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Changes the simulator's own data, so the orders it serves from here on start from this
        // time. It has to happen before a test reads trades or runs the rule.
        taobao.sim.WithState([&](TSimState &state) {
            state.data.ForcePath(QStringLiteral("taobao")).ForcePath(QStringLiteral("shops")).ForcePath(QStringLiteral("501"))
                .ForcePath(QStringLiteral("orders")).Set("start", start);
        });
    }
    void TearDown() override
    {
        taobao.Stop();
        ShippedDbTest::TearDown();
    }
    TSimTaobaoShop taobao;
};
VELMORA_DB_TEST_SUITE(UnpaidAtTaobaoTest);

} // namespace

TEST_P(UnpaidAtTaobaoTest, ABuyerWithAnUnpaidTradeAtTaobaoIsFlaggedByGroup)
{
    // The plain nicks of the shop's unpaid trades, as the adapter reads them.
    QStringList unpaid;
    QList<TJson> trades;
    // The trades are collected inside the callback and parsed only after it, so the adapter does
    // not work while the simulator's state is being accessed.
    taobao.sim.WithState([&](TSimState &state) {
        for (const QString &tid : TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_BUYER_PAY")))
            trades << TSimTaobaoOrders::Trade(state, tid);
    });
    for (const TJson &trade : trades) {
        auto order = std::make_shared<TTaobaoOrderItem>(taobao.shop, QString());
        // The adapter reads a trade from a full reply, so the bare trade is wrapped under the
        // reply's outer name and the field trade first.
        TJson response = TJson::Object();
        response.Add("trade", trade);
        TJson root = TJson::Object();
        root.Add("trade_fullinfo_get_response", response);
        order->FromJson(root);
        // Keeps the same seven days the rule asks for, and each nick once, so that unpaid[0] and
        // unpaid[1] are two different buyers.
        if (QDateTime::currentDateTime().addDays(-7) < order->GetCreateTime().ToQDateTime() && !unpaid.contains(order->GetBuyerNick()))
            unpaid << order->GetBuyerNick();
    }
    ASSERT_GE(unpaid.size(), 2) << "the generated shop has unpaid trades of the last week";
    {
        TAuditSeed s(Db());
        // A1 and A3 have nicks with an unpaid trade, A3 without any buyer id, so the match must
        // work by nick. A2 is marked through A1's group; A4's nick does not occur at the shop.
        s.Trade("A1", 1).Buyer(unpaid[0], "1001");  // a buyer id as every Taobao order has
        s.Trade("A2", 1);
        s.Trade("A3", 2).Buyer(unpaid[1], "");
        s.Trade("A4", 3).Buyer(QStringLiteral("从未拍过的买家"), "1004");
    }
    TDoExceptionTidApi api(&Db());
    const QString seller = taobao.shop->GetPlatformAccount();
    // The same seller under another shop kind gives 0, so the rule does its work only for the
    // platform it is meant for.
    EXPECT_EQ(api.DoSameBuyerNickExistWaitBuyerPayTidAtTaobao(seller, QStringLiteral("Jop")), 0);
    const int count = TDoExceptionTidController::RunRule(api, 12, seller);
    EXPECT_EQ(FlaggedWith(Db(), TDoExceptionTidApi::UnpaidAtTaobao), TFlagged({"A1", "A2", "A3"}));
    EXPECT_GE(count, 2);
    // The pages asked: unpaid trades created in the last 7 days, 40 to a page, the buyer nick alone.
    const QList<TSimRequest> requests = taobao.sim.RequestsFor(QStringLiteral("TaobaoTradesSoldGet"));
    // Asserted because the first request is read right after; front() on an empty list is
    // undefined.
    ASSERT_FALSE(requests.empty());
    const TJson &params = requests.front().params;
    EXPECT_EQ(params.ValueByName("status"), QStringLiteral("WAIT_BUYER_PAY"));
    EXPECT_EQ(params.ValueByName("pageSize"), QStringLiteral("40"));
    EXPECT_EQ(params.ValueByName("pageNo"), QStringLiteral("1"));
    EXPECT_EQ(params.ValueByName("fields"), QStringLiteral("buyer_nick"));
    EXPECT_EQ(params.ValueByName("useHasNext"), QStringLiteral("true"));
    const QDateTime start = QDateTime::fromString(params.ValueByName("startCreated"), "yyyy-MM-dd HH:mm:ss");
    // daysTo compares calendar dates and ignores the time of day, so the tolerance of one day
    // absorbs a start set to a day boundary or a run across midnight.
    EXPECT_NEAR(start.daysTo(QDateTime::currentDateTime()), 7, 1);
}
