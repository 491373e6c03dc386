// A seller's day in the running program, driven step by step ("--drive"): the download console opened
// from the main window downloads the shops of vendor-sim with its progress moving, a cancelled run stops
// within a page and keeps what it stored, a shop whose authorisation ran out shows in the error log; the
// downloaded orders get their couriers by the seller's rules and are audited; the order pages list them,
// the search finds them, the side trees and courier groups narrow the list, and each page runs its own
// statement.
#include "program_test.h"

#include "data/couriers/logistics_partner_api.h"
#include "data/query/aq_api.h"
#include "platform/helpers/ini_file.h"
#include "vendor_sim/login_methods.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace {

const QString ExpiredShop = QStringLiteral("velmora过期店");
constexpr qint64 ExpiredShopId = 506;

class WorkspaceProgramTest : public ProgramTest {
protected:
    // A first start builds the database; the seller's Taobao shops, courier templates and the area rule of
    // one province then go in, and the download, courier and audit switches into setup.ini.
    void PrepareSeller(bool expiredShop)
    {
        const TProgramRun first = Run();
        ASSERT_TRUE(first.finished);
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        QStringList nicks{QString::fromUtf8(SimTaobao::Nick)};
        if (expiredShop)
            nicks << ExpiredShop;
        for (const QString &nick : nicks)
            q.SetSql(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name) values ('Top',:nick,:nick)"))
                .Bind(":nick", nick)
                .ExecSql();
        SeedCouriers(*db);
        q.SetSql(QStringLiteral("update top_area set top_company_names = '圆通速递', top_judge_mode = 'GuDing' where top_state = '浙江省'"));
        const int zhejiang = q.ExecSql();
        ASSERT_GT(zhejiang, 0) << Count(QStringLiteral("select count(*) from top_area")) << Log().toStdString();

        TIniFile ini(QDir(DataDir()).filePath(QStringLiteral("setup.ini")));
        ini.WriteString(QStringLiteral("Velmora"), QStringLiteral("TongBuSellerFlagFilter"), QStringLiteral("0,1,2,3,4,5"));
        for (const char *key : {"CompanyJudgeSellerMemoEnable", "CompanyJudgeBuyerMessageEnable",
                                "CompanyJudgeStateCityDistrictDefaultCompanyEnable", "CompanyJudgeDefaultPriorityCompanyEnable"})
            ini.WriteString(QStringLiteral("DoTopCompanyJudge"), QString::fromLatin1(key), QStringLiteral("1"));
        ini.WriteString(QStringLiteral("DoExceptionTid"), QStringLiteral("DoSameBuyerNickExistRefundTidEnabled"), QStringLiteral("1"));
        ini.WriteString(QStringLiteral("DoExceptionTid"), QStringLiteral("DoBuyerMessageContainNoKeywordTidEnabled"), QStringLiteral("1"));
    }

    // The seeded shop's orders, created from startHoursAgo on, one buyer asking for a refund and one
    // refusing the parcel; the second shop's authorisation ran out.
    void SeedOrders(int count, int startHoursAgo, bool expiredShop)
    {
        const QString start = QDateTime::currentDateTime().addSecs(-startHoursAgo * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        FSim.WithState([&](TSimState &state) {
            TSimTaobaoOrders::Configure(state, count, 11, 2);
            TSimTaobaoOrders::UseCipherReceivers(state);
            TJson &shops = state.data.ForcePath(QStringLiteral("taobao")).ForcePath(QStringLiteral("shops"));
            TJson &shop = shops.ForcePath(QString::number(SimTaobao::ShopId));
            shop.ForcePath(QStringLiteral("orders")).Set("start", start);
            const QStringList paid = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS"));
            ASSERT_GE(paid.size(), 2);
            FRefunded = paid[0];
            FRefusing = paid[1];
            TJson &marks = shop.ForcePath(QStringLiteral("orderMarks"));
            marks.ForcePath(FRefunded).Set("refundStatus", QStringLiteral("WAIT_SELLER_AGREE"));
            marks.ForcePath(FRefusing).Set("buyerMessage", QStringLiteral("不在家，拒收，请勿发货"));
            if (expiredShop) {
                TJson expired = TJson::Object();
                expired.Add("nick", ExpiredShop);
                expired.Add("sid", "61370506");
                expired.Add("title", ExpiredShop);
                expired.Add("userId", qint64(2200000506));
                expired.Add("type", "C");
                expired.Add("sessionExpired", true);
                shops.Add(QString::number(ExpiredShopId), std::move(expired));
                TJson listed = TJson::Object();
                listed.Add("shopId", ExpiredShopId);
                listed.Add("shopName", ExpiredShop);
                listed.Add("shopType", "taobao");
                listed.Add("status", "Runing");
                state.data.ForcePath(QStringLiteral("login")).ForcePath(QStringLiteral("shops"))
                    .ForcePath(QString::fromUtf8(SimLogin::MainUser)).Add(std::move(listed));
            }
        });
    }

    TJson Report(const QString &name) const
    {
        QFile file(QDir(DataDir()).filePath(name + QStringLiteral(".json")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return TJson::Parse(file.readAll());
    }
    static QStringList Column(const TJson &report, const char *column)
    {
        QStringList values;
        const TJson &rows = report["rows"];
        for (int i = 0; i < rows.Count(); ++i)
            values << rows[i].ValueByName(QString::fromLatin1(column));
        return values;
    }
    static QStringList Items(const TJson &report, const char *widget)
    {
        QStringList items;
        const TJson &list = report["widgets"][widget];
        for (int i = 0; i < list.Count(); ++i)
            items << list[i].AsString();
        return items;
    }
    // A number the database answers.
    int Count(const QString &sql) const
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(sql).Open();
        return q.Data().Field(0).AsInteger();
    }

    QString FRefunded, FRefusing;
};

// The console's download of every Taobao shop's orders of any status, hidden while it runs (the audit then
// runs without its window), up to the to-print page refreshed by the seller and its basic filter opened.
const char *const ConsoleDownload = R"(
    {"do":"choose","widget":"TopSellerNick_ccb","text":"一键下载所有淘宝店铺"},
    {"do":"choose","widget":"cbxTimeTypes","text":"最近 72 小时"},
    {"do":"choose","widget":"TopStatus_cbb","text":"全部交易状态订单"},
    {"do":"click","widget":"StartXiaZai_btn","async":true},
    {"do":"wait","widget":"StartXiaZai_btn","enabled":false},
    {"do":"wait","widget":"mmLogs","contains":"共成功下载","timeoutMs":300000},
    {"do":"wait","widget":"StartXiaZai_btn","enabled":true,"timeoutMs":300000},
    {"do":"click","widget":"pbRefreshPrinting"},
    {"do":"command","name":"miBasicFilter"})";

// The program's first download: "共成功下载" in its log can only be its own, and a quick run may be over
// before the button's disabled state is seen, so that wait is left out.
QString FirstConsoleDownload()
{
    QString steps = QString::fromUtf8(ConsoleDownload);
    steps.remove(QStringLiteral("\n    {\"do\":\"wait\",\"widget\":\"StartXiaZai_btn\",\"enabled\":false},"));
    return steps;
}

const char *const PrintColumns =
    R"("columns":["top_tid","top_xuhao","top_pay_time","top_buyer_nick","top_company_code","top_company_name","top_company_reason","top_exception_status","top_target_id"])";

TEST_F(WorkspaceProgramTest, TheConsoleDownloadsWithProgressACancelledRunStopsWithinAPageAndAnExpiredShopIsLogged)
{
    PrepareSeller(true);
    ASSERT_FALSE(HasFatalFailure());
    SeedOrders(2000, 60, true);
    ASSERT_FALSE(HasFatalFailure());
    int total = 0, paid = 0;
    FSim.WithState([&](TSimState &state) {
        total = TSimTaobaoOrders::OrderCount(state);
        paid = int(TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS")).size());
    });

    // First a run the seller cancels on its third page, watching the console; then the whole download,
    // the console hidden while it runs.
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"command","name":"sbDownOrders"},
        {"do":"watch","widget":"fmProgress"},
        {"do":"choose","widget":"TopSellerNick_ccb","text":"一键下载所有淘宝店铺"},
        {"do":"choose","widget":"cbxTimeTypes","text":"最近 72 小时"},
        {"do":"click","widget":"StartXiaZai_btn","async":true},
        {"do":"wait","widget":"fmProgress","contains":"之间的第 3/","timeoutMs":240000},
        {"do":"click","widget":"fmProgress"},
        {"do":"wait","widget":"mmLogs","contains":"程序停止"},
        {"do":"wait","widget":"mmLogs","contains":"共成功下载"},
        {"do":"report","file":"%DIR%/cancelled.json","columns":["top_tid"],"widgets":["mmLogs"]},
        {"do":"wait","widget":"StartXiaZai_btn","enabled":true},
        {"do":"click","widget":"chkHideAfterStart"},
        %1,
        {"do":"report","file":"%DIR%/print.json",%2,"widgets":["mmLogs","mmErrors","WeiTopCompanyName_rg"]}
    ])").arg(QString::fromUtf8(ConsoleDownload), QString::fromUtf8(PrintColumns)),
        // "-Log": the lines of every level, the manual-download slot's among them.
        {QStringLiteral("-Log")});
    const QString log = Log();
    ASSERT_TRUE(run.finished) << log.right(6000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << log.right(6000).toStdString();

    // The progress the console showed moved page by page: the third page's hint came after the first's.
    const QRegularExpression page(QStringLiteral("\\[驱动\\] 显示 fmProgress：.*之间的第 (\\d+)/(\\d+) 页订单"));
    QList<int> pages;
    for (auto it = page.globalMatch(log); it.hasNext();)
        pages << it.next().captured(1).toInt();
    ASSERT_GE(pages.size(), 3) << log.right(6000).toStdString();
    EXPECT_EQ(pages.first(), 1);
    EXPECT_TRUE(pages.contains(3));

    // The cancel: the run log says so, nothing after the page in hand was stored, and what was stored
    // stays; the shop after it was never reached.
    const TJson cancelled = Report(QStringLiteral("cancelled"));
    const QString cancelledLog = Items(cancelled, "mmLogs").join(u'\n');
    EXPECT_TRUE(cancelledLog.contains(QStringLiteral("程序停止"))) << cancelledLog.toStdString();
    EXPECT_FALSE(cancelledLog.contains(QStringLiteral("任务完成"))) << cancelledLog.toStdString();
    EXPECT_FALSE(cancelledLog.contains(ExpiredShop)) << cancelledLog.toStdString();
    const QRegularExpression stored(QStringLiteral("共成功下载 【(\\d+)】 单"));
    const int storedWhenCancelled = stored.match(cancelledLog).captured(1).toInt();
    // Pages 1 and 2 were imported and the third was in hand when the seller cancelled: no fourth came.
    EXPECT_GT(storedWhenCancelled, 0) << cancelledLog.toStdString();
    EXPECT_LE(storedWhenCancelled, 300) << cancelledLog.toStdString();

    // The cancelled run let the manual-download slot go before it said it stopped.
    const qsizetype cancelAt = log.indexOf(QStringLiteral("[驱动] 步骤 7："));
    const qsizetype stoppedAt = log.indexOf(QStringLiteral("程序停止"), cancelAt);
    const qsizetype releasedAt = log.indexOf(QStringLiteral("拉取操作结束。"), cancelAt);
    ASSERT_GT(cancelAt, 0);
    EXPECT_GT(releasedAt, cancelAt);
    EXPECT_LT(releasedAt, stoppedAt);
    // The full run after it got the slot again, and stored every order once.
    EXPECT_FALSE(log.contains(QStringLiteral("启动下载订单失败"))) << log.right(6000).toStdString();
    EXPECT_EQ(Count(QStringLiteral("select count(*) from top_trade where top_seller_nick = 'velmora旗舰店'")),
              Count(QStringLiteral("select count(distinct top_tid) from top_trade where top_seller_nick = 'velmora旗舰店'")));
    EXPECT_GE(Count(QStringLiteral("select count(*) from top_trade where top_seller_nick = 'velmora旗舰店'")), paid);
    EXPECT_LE(Count(QStringLiteral("select count(*) from top_trade where top_seller_nick = 'velmora旗舰店'")), total);

    // The error log shows the shop whose authorisation ran out, under its platform.
    const TJson print = Report(QStringLiteral("print"));
    const QString errors = Items(print, "mmErrors").join(u'\n');
    EXPECT_TRUE(errors.contains(QStringLiteral("淘宝------%1------下载订单失败：").arg(ExpiredShop))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("SessionKey已过期"))) << errors.toStdString();
    // The run log says the run did not get every shop whole, naming that shop.
    EXPECT_TRUE(Items(print, "mmLogs").join(u'\n').contains(QStringLiteral("以下店铺未能完整下载，最后下载时间未更新：\n") + ExpiredShop))
        << Items(print, "mmLogs").join(u'\n').right(2000).toStdString();

    // The to-print page lists the paid orders not waiting for audit, each with its courier and the reason;
    // the audited ones went to the pending page with theirs.
    const QStringList tids = Column(print, "top_tid");
    EXPECT_EQ(int(tids.size()), Count(QStringLiteral("select count(*) from top_trade where top_status = 'WAIT_SELLER_SEND_GOODS' "
                                                      "and top_print_logistics_status = 0 and top_exception_status = 0")));
    EXPECT_GT(tids.size(), paid / 2);
    EXPECT_FALSE(tids.contains(FRefunded));
    EXPECT_FALSE(tids.contains(FRefusing));
    const QStringList couriers = Column(print, "top_company_name");
    const QStringList reasons = Column(print, "top_company_reason");
    for (int i = 0; i < tids.size(); ++i) {
        EXPECT_FALSE(couriers[i].isEmpty()) << tids[i].toStdString();
        EXPECT_TRUE(reasons[i].startsWith(couriers[i])) << tids[i].toStdString() << reasons[i].toStdString();
    }
    EXPECT_EQ(Count(QStringLiteral("select count(*) from top_trade where top_exception_status = 1 and top_tid = '%1' and "
                                   "top_exception_memo = '买家有退款订单'").arg(FRefunded)), 1);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from top_trade where top_exception_status = 1 and top_tid = '%1' and "
                                   "top_exception_memo like '买家留言中含%%'").arg(FRefusing)), 1);
}

// 200 seeded orders downloaded through the console: the to-print page lists them in its order with its
// counts, each with the courier the rules gave it, and its courier groups narrow the list to a courier. At
// the next start the seller looks at the current order's coverage, looks an order up at Taobao and sends
// its memo back, finds an order by buyer, receiver mobile and number, narrows the pending and all-orders
// pages by their trees, and every page runs its own statement.
TEST_F(WorkspaceProgramTest, TheOrderPagesListSearchAndNarrowTheDownloadedOrders)
{
    PrepareSeller(false);
    ASSERT_FALSE(HasFatalFailure());
    SeedOrders(200, 30, false);
    ASSERT_FALSE(HasFatalFailure());
    QString byMemo, byMessage;
    FSim.WithState([&](TSimState &state) {
        const QStringList paid = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS"));
        byMemo = paid[2];
        byMessage = paid[3];
        TJson &marks = state.data.ForcePath(QStringLiteral("taobao")).ForcePath(QStringLiteral("shops"))
                           .ForcePath(QString::number(SimTaobao::ShopId)).ForcePath(QStringLiteral("orderMarks"));
        marks.ForcePath(byMemo).Set("memo", QStringLiteral("客户要求发顺丰"));
        marks.ForcePath(byMessage).Set("buyerMessage", QStringLiteral("请发圆通"));
    });
    const QString columns = QString::fromUtf8(PrintColumns);
    TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"command","name":"sbDownOrders"},
        {"do":"click","widget":"chkHideAfterStart"},
        %1,
        {"do":"report","file":"%DIR%/print.json",%2,"widgets":["WeiTopCompanyName_rg","PrintTip_lbl"]},
        {"do":"command","name":"imgGoodsItem","async":true},
        {"do":"wait","widget":"lblOrderNo","contains":"订单号 "},
        {"do":"watch","widget":"frmOrderImageViewer"},
        {"do":"screenshot","file":"%DIR%/viewer.png"},
        {"do":"click","widget":"btnNextItem"},
        {"do":"wait","widget":"lblPosition","contains":"第 2 ","timeoutMs":10000},
        {"do":"close","widget":"lblOrderNo"}
    ])").arg(FirstConsoleDownload(), columns));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(6000).toStdString();
    // The picture viewer over the page's first order: its receiver, first line and place in the list.
    {
        const TJson listed = Report(QStringLiteral("print"));
        ASSERT_GT(listed["rows"].Count(), 1);
        const QString first = listed["rows"][0].ValueByName(QStringLiteral("top_tid"));
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("select top_receiver_state,top_plain_recv_name from top_trade where top_tid = :tid")).Bind(":tid", first).Open();
        ASSERT_FALSE(q.Eof());
        const QString receiver = q.FieldByName(QStringLiteral("top_receiver_state")).AsString() + u'-'
                                 + q.FieldByName(QStringLiteral("top_plain_recv_name")).AsString();
        TAqApi n(*db);
        n.SetSql(QStringLiteral("select count(*) from top_order where top_tid = :tid")).Bind(":tid", first).Open();
        const int lines = n.Data().Field(0).AsInteger();
        const QString shown = QStringLiteral("[驱动] 显示 frmOrderImageViewer：");
        QStringList views;
        for (const QString &line : Log().split(u'\n'))
            if (line.contains(shown))
                views << line.mid(line.indexOf(shown) + shown.size());
        ASSERT_FALSE(views.isEmpty()) << Log().right(4000).toStdString();
        const QString opened = views.first();
        EXPECT_TRUE(opened.contains(receiver)) << opened.toStdString();
        EXPECT_TRUE(opened.contains(QStringLiteral("订单号 ") + first)) << opened.toStdString();
        EXPECT_TRUE(opened.contains(QStringLiteral("第 1 笔 共 %1 笔订单 第 1 个 共%2 个商品").arg(listed["rows"].Count()).arg(lines)))
            << opened.toStdString();
        EXPECT_TRUE(opened.contains(QStringLiteral("PgUp/PgDn 切换订单"))) << opened.toStdString();
        // The arrow moved to the first order's second line or the second order (the run waited for "第 2 ").
        EXPECT_TRUE(QFileInfo::exists(QDir(DataDir()).filePath(QStringLiteral("viewer.png"))));
    }

    // The page's rows: the base condition, newest parcel first, a parcel's orders by payment time.
    const auto count = [this](const QString &where) { return Count(QStringLiteral("select count(*) from top_trade where ") + where); };
    const QString toPrint = QStringLiteral("top_status = 'WAIT_SELLER_SEND_GOODS' and top_print_logistics_status = 0 and top_exception_status = 0");
    const int n = count(toPrint);
    const int g = Count(QStringLiteral("select count(distinct top_xuhao) from top_trade where ") + toPrint);
    ASSERT_GT(n, 50);
    const TJson print = Report(QStringLiteral("print"));
    EXPECT_EQ(print.ValueByName(QStringLiteral("tip")),
              QStringLiteral("当前选项卡：共【%1】单，自动合并【%2】单，用户选中【0】人订单，点击可刷新").arg(n).arg(n - g));
    const TJson &rows = print["rows"];
    ASSERT_EQ(rows.Count(), n);
    for (int i = 1; i < rows.Count(); ++i) {
        const qint64 before = rows[i - 1].IntByName(QStringLiteral("top_xuhao")), now = rows[i].IntByName(QStringLiteral("top_xuhao"));
        EXPECT_GE(before, now) << i;
        if (before == now) {
            EXPECT_LE(rows[i - 1].ValueByName(QStringLiteral("top_pay_time")), rows[i].ValueByName(QStringLiteral("top_pay_time"))) << i;
        }
    }
    // Each order's courier as the rules say: the memo's, the message's, the province's default, else the
    // seller's first enabled courier.
    QHash<QString, int> perCourier;
    for (int i = 0; i < rows.Count(); ++i) {
        const QString tid = rows[i].ValueByName(QStringLiteral("top_tid"));
        const QString courier = rows[i].ValueByName(QStringLiteral("top_company_name"));
        const QString reason = rows[i].ValueByName(QStringLiteral("top_company_reason"));
        ++perCourier[courier];
        EXPECT_EQ(rows[i].ValueByName(QStringLiteral("top_target_id")).size(), 6) << tid.toStdString();
        if (tid == byMemo)
            EXPECT_EQ(reason, QStringLiteral("卖家备注中提取,顺丰速运"));
        else if (tid == byMessage)
            EXPECT_EQ(reason, QStringLiteral("买家留言中提取,圆通速递"));
        else
            EXPECT_TRUE(reason == QStringLiteral("圆通速递_省市区默认快递") || reason == QStringLiteral("中通快递_默认优先快递")
                        || reason.contains(QStringLiteral("提取")))
                << tid.toStdString() << reason.toStdString();
    }
    ASSERT_GT(perCourier.value(QStringLiteral("中通快递")), 0);
    // The courier groups name the couriers of the page; the group of 中通 is the one clicked below.
    const QStringList groups = Items(print, "WeiTopCompanyName_rg");
    QString zto;
    for (const QString &group : groups)
        if (group.contains(QStringLiteral("中通快递")))
            zto = group;
    ASSERT_FALSE(zto.isEmpty()) << groups.join(u'|').toStdString();
    EXPECT_TRUE(zto.contains(QString::number(perCourier.value(QStringLiteral("中通快递"))))) << zto.toStdString();
    EXPECT_TRUE(std::any_of(groups.cbegin(), groups.cend(), [](const QString &group) { return group.contains(QStringLiteral("圆通速递")); }))
        << groups.join(u'|').toStdString();

    // What the seller searches for: one paid order's buyer, its receiver's mobile and its number.
    QString tid, buyer, mobile;
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("select top_tid,top_buyer_nick,top_plain_recv_mobile from top_trade where ") + toPrint
                 + QStringLiteral(" and top_plain_recv_mobile <> '' order by top_tid"))
            .Open();
        ASSERT_FALSE(q.Eof());
        tid = q.FieldByName(QStringLiteral("top_tid")).AsString();
        buyer = q.FieldByName(QStringLiteral("top_buyer_nick")).AsString();
        mobile = q.FieldByName(QStringLiteral("top_plain_recv_mobile")).AsString();
    }
    ASSERT_FALSE(mobile.contains(u'*')) << mobile.toStdString();
    // The couriers' coverage of every area the orders go to.
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("select distinct top_target_id from top_trade where top_target_id <> ''")).Open();
        QStringList areas;
        for (; !q.Eof(); q.Next())
            areas << q.Data().Field(0).AsString();
        ASSERT_FALSE(areas.isEmpty());
        for (const QString &area : areas)
            TLogisticsPartnerApi(db.get()).Insert(QStringLiteral("ZTO"), QStringLiteral("中通快递"), area, QStringLiteral("全境") + area,
                                                  QStringLiteral("偏远山区"), QString(), QString(), QString(), QString(), 0,
                                                  QString(), QString());
    }
    const auto search = [](const QString &name, const QString &text) {
        return QStringLiteral(R"({"do":"type","widget":"WeiTopFieldValue2_edt","text":"%1"},
            {"do":"enter","widget":"WeiTopFieldValue2_edt"},
            {"do":"report","file":"%DIR%/%2.json","columns":["top_tid","top_buyer_nick","top_plain_recv_mobile"]})")
            .arg(text, name);
    };
    run = Drive(QStringLiteral(R"([
        {"do":"click","widget":"pbRefreshPrinting"},
        {"do":"command","name":"miBasicFilter"},
        {"do":"item","widget":"WeiTopCompanyName_rg","text":"%1"},
        {"do":"report","file":"%DIR%/zto.json","columns":["top_tid","top_company_name"]},
        {"do":"click","widget":"pbRefreshPrinting"},
        {"do":"report","file":"%DIR%/first.json","columns":["top_tid","top_target_id"]},
        {"do":"choose","widget":"pcPrintDetail","text":"快递派送范围"},
        {"do":"report","file":"%DIR%/coverage.json","columns":[],"widgets":["LogisticsPartnerShowDbg"]},
        {"do":"dblclick","widget":"LogisticsPartnerShowDbg","row":0,"async":true},
        {"do":"wait","widget":"mmCoverageText","contains":"派送范围："},
        {"do":"report","file":"%DIR%/coverageText.json","columns":[],"widgets":["mmCoverageText"]},
        {"do":"click","widget":"btnMemoShowQuit"},
        {"do":"command","name":"miLogisticsPartnerChange"},
        {"do":"command","name":"tcLogisticsPartnerMain","async":true},
        {"do":"wait","widget":"rbOrderMode"},
        {"do":"click","widget":"rbOrderMode"},
        {"do":"choose","widget":"cbbSellerNick","text":"velmora旗舰店"},
        {"do":"type","widget":"edtTid","text":"%5"},
        {"do":"click","widget":"btnQuery"},
        {"do":"type","widget":"mmSellerMemo","text":"先发顺丰"},
        {"do":"click","widget":"rbFlag2"},
        {"do":"click","widget":"btnUpdateMemo"},
        {"do":"report","file":"%DIR%/lookup.json","columns":[],"widgets":["lblOrderInfo","mmCoverage"]},
        {"do":"close","widget":"rbOrderMode"},
        %2, %3, %4,
        {"do":"tab","index":2},
        {"do":"report","file":"%DIR%/pending.json","columns":["top_tid","top_exception_memo"],"widgets":["TopExceptionMemoList_tv"]},
        {"do":"item","widget":"TopExceptionMemoList_tv","text":"买家有退款订单"},
        {"do":"report","file":"%DIR%/reason.json","columns":["top_tid","top_exception_memo"]},
        {"do":"tab","index":3},
        {"do":"report","file":"%DIR%/all.json","columns":["top_tid","top_status"]},
        {"do":"item","widget":"AllTabTopStatus_tv","text":"付款以后用户退款成功,交易自动关闭"},
        {"do":"report","file":"%DIR%/closed.json","columns":["top_tid","top_status"]},
        {"do":"tab","index":0},
        {"do":"report","file":"%DIR%/back.json","columns":["top_tid"]}
    ])").arg(zto, search(QStringLiteral("buyer"), buyer), search(QStringLiteral("mobile"), mobile), search(QStringLiteral("tid"), tid), tid));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(6000).toStdString();

    // The courier group lists that courier's orders only, all of them.
    const QStringList ztoCouriers = Column(Report(QStringLiteral("zto")), "top_company_name");
    EXPECT_EQ(int(ztoCouriers.size()), perCourier.value(QStringLiteral("中通快递")));
    EXPECT_EQ(int(ztoCouriers.count(QStringLiteral("中通快递"))), int(ztoCouriers.size()));

    // The coverage page lists the courier rows of the current order's area; a double click shows them as
    // text.
    const QString firstArea = Report(QStringLiteral("first"))["rows"][0].ValueByName(QStringLiteral("top_target_id"));
    EXPECT_EQ(Items(Report(QStringLiteral("coverage")), "LogisticsPartnerShowDbg"),
              QStringList{QStringLiteral("中通快递 | 全境%1 | 偏远山区").arg(firstArea)});
    EXPECT_EQ(Items(Report(QStringLiteral("coverageText")), "mmCoverageText").join(u'\n'),
              QString(60, u'=') + QStringLiteral("\n中通快递\n\n派送范围：全境%1\n不派送范围：偏远山区").arg(firstArea));
    // "修改快递类型为此快递" gave the order's whole parcel that row's courier, none of it ticked.
    {
        const QString firstTid = Report(QStringLiteral("first"))["rows"][0].ValueByName(QStringLiteral("top_tid"));
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("select top_company_code, top_company_name, top_xuanzhong from top_trade where top_xuhao = "
                                "(select top_xuhao from top_trade where top_tid = :tid)"))
            .Bind(":tid", firstTid)
            .Open();
        ASSERT_FALSE(q.Eof());
        for (; !q.Eof(); q.Next()) {
            EXPECT_EQ(q.Data().Field(0).AsString(), QStringLiteral("ZTO"));
            EXPECT_EQ(q.Data().Field(1).AsString(), QStringLiteral("中通快递"));
            EXPECT_FALSE(q.Data().Field(2).AsBoolean());
        }
        EXPECT_TRUE(Log().contains(QStringLiteral("修改成功"))) << Log().right(3000).toStdString();
    }
    // The lookup window's order mode: the order from Taobao with its area's coverage; the memo and flag
    // went back to Taobao.
    const TJson lookup = Report(QStringLiteral("lookup"));
    EXPECT_TRUE(Items(lookup, "lblOrderInfo").join(QString()).startsWith(QStringLiteral("订单号: %1 旺旺: %2 ").arg(tid, buyer)))
        << Items(lookup, "lblOrderInfo").join(QString()).toStdString();
    EXPECT_EQ(Items(lookup, "mmCoverage").first(), QStringLiteral("==========中通快递=========="));
    EXPECT_TRUE(Log().contains(QStringLiteral("更新成功")));
    FSim.WithState([&](TSimState &state) {
        const TJson &mark = state.data["taobao"]["shops"][QString::number(SimTaobao::ShopId)]["orderMarks"][tid];
        EXPECT_EQ(mark.ValueByName(QStringLiteral("memo")), QStringLiteral("先发顺丰"));
        EXPECT_EQ(mark.IntByName(QStringLiteral("flag"), -1), 2);
    });

    // Each search finds the order, and only orders that match.
    const TJson byBuyer = Report(QStringLiteral("buyer"));
    EXPECT_TRUE(Column(byBuyer, "top_tid").contains(tid));
    EXPECT_EQ(int(Column(byBuyer, "top_buyer_nick").count(buyer)), byBuyer["rows"].Count());
    const TJson byMobile = Report(QStringLiteral("mobile"));
    EXPECT_TRUE(Column(byMobile, "top_tid").contains(tid));
    EXPECT_EQ(int(Column(byMobile, "top_plain_recv_mobile").count(mobile)), byMobile["rows"].Count());
    EXPECT_EQ(Column(Report(QStringLiteral("tid")), "top_tid"), QStringList{tid});

    // The pending page lists the audited orders; its reason tree narrows them to one reason.
    const TJson pending = Report(QStringLiteral("pending"));
    EXPECT_EQ(pending["rows"].Count(), count(QStringLiteral("top_exception_status = 1")));
    const QStringList reasonNodes = Items(pending, "TopExceptionMemoList_tv");
    EXPECT_TRUE(reasonNodes.contains(QStringLiteral("买家有退款订单"))) << reasonNodes.join(u'|').toStdString();
    EXPECT_TRUE(Column(pending, "top_tid").contains(FRefusing));
    const TJson reason = Report(QStringLiteral("reason"));
    EXPECT_TRUE(Column(reason, "top_tid").contains(FRefunded));
    EXPECT_FALSE(Column(reason, "top_tid").contains(FRefusing));
    EXPECT_EQ(int(Column(reason, "top_exception_memo").count(QStringLiteral("买家有退款订单"))), reason["rows"].Count());
    EXPECT_LT(reason["rows"].Count(), pending["rows"].Count());

    // The all-orders page lists every order; its status tree narrows it to the closed ones.
    const TJson all = Report(QStringLiteral("all"));
    EXPECT_EQ(all["rows"].Count(), count(QStringLiteral("1 = 1")));
    const TJson closed = Report(QStringLiteral("closed"));
    EXPECT_EQ(closed["rows"].Count(), count(QStringLiteral("top_status = 'TRADE_CLOSED'")));
    EXPECT_GT(closed["rows"].Count(), 0);
    EXPECT_EQ(int(Column(closed, "top_status").count(QStringLiteral("TRADE_CLOSED"))), closed["rows"].Count());

    // Each page its own statement; back on the to-print page the list is whole again.
    const QSet<QString> statements{Report(QStringLiteral("first")).ValueByName(QStringLiteral("sql")),
                                   pending.ValueByName(QStringLiteral("sql")), all.ValueByName(QStringLiteral("sql"))};
    EXPECT_EQ(statements.size(), 3);
    const TJson back = Report(QStringLiteral("back"));
    EXPECT_EQ(back.ValueByName(QStringLiteral("sql")), Report(QStringLiteral("first")).ValueByName(QStringLiteral("sql")));
    EXPECT_EQ(back["rows"].Count(), n);
}

} // namespace
