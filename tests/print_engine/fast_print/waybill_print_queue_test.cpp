// Print items and queues, and filling a waybill queue from the user's selection with its questions.
#include "print_engine_test.h"

#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/orders/order_list.h"

namespace {
class WaybillQueueTest : public PrintEngineTest {
protected:
    // The reported items of the castor.
    void Listen()
    {
        provider->Castor()->AddListener([this](IInterface &, const IPrintItemPtr &item) { reported.push_back(item); });
    }
    int Count(const QString &sql) { return Value(sql).toInt(); }
    std::vector<IPrintItemPtr> reported;
};
VELMORA_DB_TEST_SUITE(WaybillQueueTest);
}  // namespace

// Covers the queue and its items without any orders: change events, batch numbers, the walk,
// removal from the front, and the states of a single item.
TEST_P(WaybillQueueTest, QueueKeepsArrivalOrderAndBatchNumbers)
{
    auto queue = NewWaybillQueue();
    int changes = 0;
    queue->SetOnChange([&changes](IPrintQueue &) { ++changes; });
    queue->BeginUpdate();
    for (int i = 0; i < 4; ++i)
        queue->Add(TBasePrintItem::New(queue));
    queue->EndUpdate();
    EXPECT_EQ(changes, 1) << "no change event inside an update block";
    queue->BeginUpdate();
    auto later = TBasePrintItem::New(queue);
    queue->EndUpdate();
    // Each new update block opens a new batch, and an item gets its number when it is made, not
    // when it is added: later never enters the queue and still has 2.
    EXPECT_EQ(later->GetBatchSeqNo(), 2u);
    // Zero means no items, not all of them.
    TPrintItems all = queue->Pop(0);
    EXPECT_TRUE(all.empty());
    int visited = 0;
    // The tag is passed through unchanged. At index 0 the callback sets go to true, at index 1 to
    // false, so the walk ends after two calls although four items are waiting.
    EXPECT_EQ(queue->ForEach([&visited](IPrintQueue &, int index, const IPrintItemPtr &item, qintptr tag, bool &go) {
        EXPECT_EQ(tag, 7);
        EXPECT_EQ(item->GetBatchSeqNo(), 1u);
        visited = index;
        go = index < 1;
    }, 7), 2) << "the call that stopped the walk counts";
    EXPECT_EQ(visited, 1);
    queue->Delete(queue->GetCount());  // nothing at the count
    EXPECT_EQ(queue->GetCount(), 4);
    // Of four items Pop takes the oldest and Delete removes the next, which leaves two; asking for
    // ten then returns just those two.
    TPrintItems oldest = queue->Pop(1);
    queue->Delete(0);
    EXPECT_EQ(queue->GetCount(), 2);
    EXPECT_EQ(queue->Pop(10).size(), 2u);

    auto item = TBasePrintItem::New(queue);
    item->Start();
    EXPECT_EQ(item->GetStatus(), TPrintStatus::psPrepare);
    // Stopping an item that has only been prepared is a failure of its own: it gets -2 with a
    // fixed text and ends in psError.
    item->Stop();
    EXPECT_EQ(item->GetErrorCode(), -2);
    EXPECT_EQ(item->GetErrorMsg(), QStringLiteral("当前打印状态不正确。"));
    EXPECT_EQ(item->GetStatus(), TPrintStatus::psError);
}

TEST_P(WaybillQueueTest, SelectedParcelsBecomeOrdersWithSubOrdersLinesAndPageNumbers)
{
    // Rows with the same group number are one parcel. T1 leads group 10 with T2 as its sub-order,
    // T3 is alone, and T9 is not ticked, so four rows become two items.
    Trade(QStringLiteral("T1"), 10);
    Trade(QStringLiteral("T2"), 10);
    Trade(QStringLiteral("T3"), 11);
    Trade(QStringLiteral("T9"), 12, {}, false);  // another user's
    Line(QStringLiteral("T1"), 10, QStringLiteral("红茶"));
    Line(QStringLiteral("T1"), 10, QStringLiteral("绿茶"));
    Line(QStringLiteral("T3"), 11, QStringLiteral("白茶"));
    // The codes repeat those that Line derives from 红茶, so that line picks up the location and the
    // bar code; 绿茶 has no such row.
    Row("top_item_sku", {{"top_outer_iid", QStringLiteral("I-红茶")}, {"top_outer_sid", QStringLiteral("S-红茶")},
                         {"top_location_code", QStringLiteral("A-01")}, {"top_bar_code", QStringLiteral("690001")}});
    auto queue = NewWaybillQueue();
    EXPECT_EQ(queue->AddSelected(OrderPushOption(TOrderPushOption::opoUnprint)), 2);
    EXPECT_EQ(QueuedIds(*queue), (QStringList{QStringLiteral("T1"), QStringLiteral("T3")}));
    TPrintItems items = queue->Pop(10);
    const IOrderItemPtr first = std::dynamic_pointer_cast<IWaybillPrintItem>(items[0])->GetOrder();
    ASSERT_TRUE(first->HasSubOrders());
    EXPECT_EQ(first->GetSubOrders()->GetItems(0)->GetSerialNo(), QStringLiteral("T2"));
    // Pages count parcels, not rows: T1 is page 1 of 2 although the selection holds three orders.
    // The tags also carry source columns such as top_tid.
    EXPECT_EQ(first->GetTags().Values(QStringLiteral("page_no")), QStringLiteral("1"));
    EXPECT_EQ(first->GetTags().Values(QStringLiteral("total_page_count")), QStringLiteral("2"));
    EXPECT_EQ(first->GetTags().Values(QStringLiteral("top_tid")), QStringLiteral("T1"));
    ASSERT_EQ(first->GetGoodsList()->GetCount(), 2);
    EXPECT_EQ(first->GetGoodsList()->GetItems(0)->GetLocationCode(), QStringLiteral("A-01"));
    EXPECT_EQ(first->GetGoodsList()->GetItems(0)->GetSkus()->GetItems(0)->GetBarcode(), QStringLiteral("690001"));
    // The title is the id, the receiver and the goods titles joined by commas, so T1 lists both of
    // its lines.
    EXPECT_EQ(items[0]->GetTitle(), QStringLiteral("T1-李收货:红茶,绿茶"));
    EXPECT_EQ(items[1]->GetTitle(), QStringLiteral("T3-李收货:白茶"));
    EXPECT_EQ(first->GetSender().Name(), QStringLiteral("张发货"));
    EXPECT_NE(first->GetExts()->ById(IWaybillPrintSettings::Iid()), nullptr) << "grouped by its settings later";

    // Nothing selected: nothing queued, nothing asked.
    Exec(QStringLiteral("UPDATE top_trade SET top_lock_uid = ''"));
    // The update cleared the holder id but left the tick at 1, so the tick alone does not select a
    // row. Even with all eight low option bits set, no question is asked.
    EXPECT_EQ(NewWaybillQueue()->AddSelected(0xFF), 0);
    EXPECT_TRUE(prompts->Asked.isEmpty());
}

// One run of AddSelected over the same nine rows: the options and scripted replies go in, and the
// queue, the questions and the remaining rows are compared afterwards.
struct TPromptCase {
    const char *name;
    TOrderPushOptions options;
    // One answer is used per dialog, and paClosed follows when they run out. A No settles the
    // matter for all printed orders, so P1 and P2 cause one question; a closed dialog settles
    // nothing, so they cause two.
    std::vector<TPromptAnswer> answers;
    QStringList queued;  // ids queued, in queue order
    QStringList asked;   // captions asked, in order
    // Nine rows go in: O1, P1, P2, E1, S1, R1, N1, M1 and M2. The value 7 means that R1 and M2
    // were deleted; M1 stays stored but is not queued.
    int left;            // rows left in top_trade afterwards
    QString reprintKey = QString();
    std::vector<QString> entries = {};
    bool deleteRight = true;
};

// These must equal the captions that the queue passes to Ask, since the asked lists are compared
// text by text.
const QString Printed = QStringLiteral("订单已打印");
const QString Sent = QStringLiteral("订单不需要打印");
const QString Refund = QStringLiteral("订单退款中");
// The five low option bits together. The case with 0x0B lacks 0x14 of them, and there no dialog
// appears at all.
constexpr TOrderPushOptions All = 0x1F;
constexpr TPromptAnswer Yes = TPromptAnswer::paYes, No = TPromptAnswer::paNo;
// Splits at spaces and skips empty parts, so an empty text gives an empty list. Latin-1 is enough
// for the plain ids used here.
QStringList Ids(const char *text) { return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts); }

// The selection, one group each in this order: O1 plain; P1, P2 printed (43000.5, 43001); E1 printed at
// exactly 43000.0 (not printed) and not yet paid; S1 shipped; R1 refunding; N1 without phone or mobile;
// M1 + M2 one parcel whose sub-order M2 refunds.
const TPromptCase kPromptCases[] = {
    {"NoAsksOnceAndRejectsEveryPrinted", All, {No, Yes, No}, Ids("O1 E1 S1 R1 M1"), {Printed, Sent, Refund}, 9},
    {"YesPrintsAgainAndYesOnRefundDeletes", All, {Yes, Yes, Yes}, Ids("O1 P1 P2 E1 S1"), {Printed, Sent, Refund}, 7},
    {"ClosedDialogChangesNothingAndAsksAgain", All, {}, Ids("O1 P1 P2 E1 S1 R1 M1"), {Printed, Printed, Sent, Refund, Refund}, 9},
    {"WithoutPromptRefundsAreLeftOutNotDeleted", 0x0B, {}, Ids("O1 P1 P2 E1 S1"), {}, 9},
    {"OnlyUnprintedOrders", 0x01, {}, Ids("O1 E1"), {}, 9},
    {"ReprintKeyAskedForEachPrintedOrder", All, {Yes, Yes, No, No}, Ids("O1 P1 E1 R1 M1"), {Printed, Printed, Sent, Refund}, 9,
     QStringLiteral("k3y"), {QStringLiteral("k3y"), QStringLiteral("wrong")}},
    {"WithoutDeleteRightRefundsAreOnlyLeftOut", All, {No, No, Yes}, Ids("O1 E1"), {Printed, Sent, Refund}, 9, QString(), {}, false},
};

TEST_P(WaybillQueueTest, AddSelectedAnswersDecideWhatIsQueued)
{
    for (const TPromptCase &c : kPromptCases) {
        SCOPED_TRACE(c.name);
        // All cases share one database within one test, so the rows of the case before have to go
        // first.
        Exec(QStringLiteral("DELETE FROM top_trade"));
        Exec(QStringLiteral("DELETE FROM top_order"));
        Exec(QStringLiteral("DELETE FROM top_attrs"));
        int group = 1;
        Trade(QStringLiteral("O1"), group++);
        Trade(QStringLiteral("P1"), group++, {{"top_print_logistics_time", 43000.5}});
        Trade(QStringLiteral("P2"), group++, {{"top_print_logistics_time", 43001.0}});
        // Sits exactly on the limit: 43000.0 is not yet printed, while 43000.5 on P1 is. The
        // unpaid status raises no question either, so E1 is queued in each case.
        Trade(QStringLiteral("E1"), group++, {{"top_print_logistics_time", 43000.0}, {"top_status", QStringLiteral("WAIT_BUYER_PAY")}});
        Trade(QStringLiteral("S1"), group++, {{"top_status", QStringLiteral("WAIT_BUYER_CONFIRM_GOODS")}});
        // The number is not advanced here because the line below must carry the same group; M1 and
        // M2 share one in the same way.
        Trade(QStringLiteral("R1"), group);
        Line(QStringLiteral("R1"), group++, QStringLiteral("退款茶"), QStringLiteral("WAIT_SELLER_AGREE"));
        Row("top_attrs", {{"src_table", QStringLiteral("top_trade")}, {"src_key", QStringLiteral("R1")}, {"type_id", 7}, {"val", QStringLiteral("x")}});
        // The mobile is emptied and no phone was set, so N1 is rejected before any question and
        // reported once per case. It stays in the table.
        Trade(QStringLiteral("N1"), group++, {{"top_plain_recv_mobile", QStringLiteral("")}});
        Trade(QStringLiteral("M1"), group);
        Trade(QStringLiteral("M2"), group);
        // The refund is on the sub-order, yet it decides for the whole parcel: where refunding
        // orders are left out, M1 is left out too.
        Line(QStringLiteral("M2"), group, QStringLiteral("退款茶"), QStringLiteral("SUCCESS"));

        // A new object per case keeps recorded questions and unused answers from leaking into the
        // next one.
        prompts = std::make_shared<TScriptedPrompts>();
        SetPrintEnginePrompts(prompts);
        prompts->Answers.assign(c.answers.begin(), c.answers.end());
        prompts->Entries.assign(c.entries.begin(), c.entries.end());
        TGlobalApi::SetReprintKey(c.reprintKey);
        TGlobalApi::SetRight(TRight::tradeDel, c.deleteRight);
        reported.clear();
        const int listener = provider->Castor()->AddListener([this](IInterface &, const IPrintItemPtr &item) { reported.push_back(item); });
        // Atomic because the signal may arrive on another thread than the one that reads it.
        std::atomic<int> changed{0};
        TDbSignals::Wait(QStringLiteral("Orders.Changed"), [&changed] { ++changed; }, this);

        auto queue = NewWaybillQueue();
        // The returned number counts what was queued; N1 and the orders turned down are not in it.
        EXPECT_EQ(queue->AddSelected(c.options), c.queued.size());
        EXPECT_EQ(QueuedIds(*queue), c.queued);
        EXPECT_EQ(prompts->Asked, c.asked);
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0]->GetErrorCode(), -2);
        EXPECT_EQ(reported[0]->GetErrorMsg(), QStringLiteral("收件人手机或联系电话至少有一个不能为空"));
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade")), c.left);
        // The signal travels through the workers, so it is counted only after they have finished;
        // a count of 0 read earlier would prove nothing.
        DrainWorkers();
        if (c.left < 9) {
            // R1 and M2 went with their lines and attributes; the signal came once.
            EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_tid IN ('R1','M2')")), 0);
            EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_order WHERE top_tid IN ('R1','M2')")), 0);
            EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_attrs WHERE src_key = 'R1'")), 0);
            EXPECT_EQ(changed.load(), 1);
        } else {
            EXPECT_EQ(changed.load(), 0);
        }
        // Without the delete right a Yes on the refund question removes no rows. The user is told
        // once, and R1 and M1 are still left out of the queue.
        if (!c.deleteRight) {
            EXPECT_EQ(prompts->Informed, QStringList{QStringLiteral("您没有权限操作此功能，请联系店主开通权限！")});
        }
        // With a key set, a Yes covers a single order and the key is typed for each. P1 gets "k3y"
        // and is queued; P2 gets "wrong", is refused and causes the message.
        if (!c.reprintKey.isEmpty()) {
            EXPECT_EQ(prompts->Inputs, (QStringList{QStringLiteral("重复打印权限*"), QStringLiteral("重复打印权限*")}));
            EXPECT_EQ(prompts->Informed, QStringList{QStringLiteral("重复打印密码错误，不允许操作！")});
        }
        // The handler refers to changed, which ends with this round, so it has to be removed here.
        TDbSignals::Clear(this);
        // A listener left behind would record N1 a second time in the next case and break the
        // check for exactly one report.
        provider->Castor()->RemoveListener(listener);
    }
}

TEST_P(WaybillQueueTest, AWithdrawnRefundAsTaobaoStoresItIsAnOrdinaryOrderThatIsNeitherAskedForNorDeleted)
{
    // "CLOSED" (Taobao's text) and "CLOSE" are withdrawn refunds; "SUCCESS" is a refund.
    Trade(QStringLiteral("W1"), 1);
    Line(QStringLiteral("W1"), 1, QStringLiteral("撤销退款茶"), QStringLiteral("CLOSED"));
    Trade(QStringLiteral("W2"), 2);
    Line(QStringLiteral("W2"), 2, QStringLiteral("撤销退款茶"), QStringLiteral("CLOSE"));
    Trade(QStringLiteral("R1"), 3);
    Line(QStringLiteral("R1"), 3, QStringLiteral("退款茶"), QStringLiteral("SUCCESS"));
    TGlobalApi::SetRight(TRight::tradeDel, true);
    // A Yes holds for all refunding orders, so the single question would not reveal a W order
    // treated as one. The queued ids and the row counts below do.
    prompts->Answers = {Yes};  // "是": the refunding orders are cleaned up
    auto queue = NewWaybillQueue();
    EXPECT_EQ(queue->AddSelected(All), 2);
    EXPECT_EQ(QueuedIds(*queue), (QStringList{QStringLiteral("W1"), QStringLiteral("W2")}));
    EXPECT_EQ(prompts->Asked, QStringList{Refund});
    // Finish background work before counting, so that a deletion still under way cannot be missed.
    DrainWorkers();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_tid IN ('W1','W2')")), 2) << "never deleted";
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_tid = 'R1'")), 0);
}
