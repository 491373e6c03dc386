// waybill_sim_fixture.h — the world of the printing windows' tests, on both backends: the seller signed in
// at vendor-sim with its Taobao shop (Cainiao subscriptions and numbers), print-sim as the Cainiao print
// program, a Cainiao template, and ticked groups of downloaded orders as the print run expects them.
#pragma once

#include "adapters/taobao/cainiao_waybill_shop_service.h"
#include "data/query/aq_api.h"
#include "data/trades/trade_api.h"
#include "db_test.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/waybill/system_printers.h"
#include "platform/waybill/waybill_subscribes.h"
#include "print_sim/print_sim.h"
#include "print_windows/waybill/waybill_print_form.h"
#include "print_windows/dispatcher/waybill_print_handoff.h"
#include "print_windows/waybill/waybill_print_run.h"
#include "print_windows/waybill/waybill_template_server.h"
#include "runtime/clock.h"
#include "taobao_sim_shop.h"
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>


inline const QString RunTemplate = QStringLiteral("YTO-CN-76");
inline const QString RunTemplateUrl = QStringLiteral("http://cloudprint.cainiao.com/template/standard/101/3");

// A fixture whose parts build on each other: the simulators start first, then the settings point
// at their ports, then the shop signs in, and only then is the database filled. It also swaps
// several process-wide hooks (current settings, printer source, user id source, print opener), so
// TearDown has to put each of them back or the next test would inherit them.
class WaybillSimTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // A skipped base leaves local and session null and nothing started, which TearDown has to
        // cope with because it runs all the same.
        if (IsSkipped())
            return;
        // Settings an earlier test wrote must not be read by this one.
        QFile::remove(TIniApi::SetupFileName());
        // The simulator has to be listening before its port is written to the settings below.
        ASSERT_NE(printer.Start(0), 0);
        local = std::make_unique<TLocalSettings>(QFileInfo(TIniApi::SetupFileName()).absolutePath() + QStringLiteral("/config.settings"));
        // The earlier settings object is kept, not owned, so that TearDown can make it current
        // again before local is destroyed.
        previous = TLocalSettings::Current();
        TLocalSettings::SetCurrent(local.get());
        local->SetByPath(QStringLiteral("Waybill.Config.Cainiao.WSPort"), QString::number(printer.Port()));
        // This test program owns print-sim's socket, so it stands in for the print client.
        local->SetByPath(QStringLiteral("Waybill.Config.Cainiao.PortOwners"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        // A fixed printer list and default keep the tests independent of the printers installed on
        // the machine.
        TSystemPrinters::SetSource({[] { return QStringList{QStringLiteral("Sim Printer 1")}; }, [] { return QStringLiteral("Sim Printer 1"); }});
        session = SignInAtSim(vendor.Start());
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        // The cache belongs to the class and not to one shop object, so templates fetched by an
        // earlier test could otherwise answer here.
        TCainiaoWaybillShopService::ClearTemplateCache();
        shop = AddSimTaobaoShop();
        shop->SetPlatformAccountId(SimTaobao::UserId);
        shop->SetName(QStringLiteral("velmora 旗舰店"));
        TContactData &seller = shop->GetSeller();
        seller.SetName(QStringLiteral("王店长"));
        seller.SetMobile(QStringLiteral("13900001111"));
        seller.SetAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"), QStringLiteral("文三路 1 号"));
        // The template row carries the same code and address that RunSettings hands to the print
        // run; top_exts is JSON text with the address put in for %1.
        TAqApi(Db())
            .SetSql(QStringLiteral("INSERT INTO top_logistics_company (top_company_id,top_company_code,top_company_name,"
                                   "top_template_code,top_template_name,top_exts) VALUES ('','YTO','圆通速递',:code,'圆通一联单',:exts)"))
            .Bind(":code", RunTemplate)
            .Bind(":exts", QStringLiteral(R"({"standard_template_url":"%1"})").arg(RunTemplateUrl))
            .ExecSql();
        // The source is set before UserId is read, since user is what Seed writes as the default
        // holder of its rows.
        TableApiSession::SetUserIdSource([] { return QStringLiteral("velmora"); });
        user = TTradeApi(&Db()).UserId();
        RegisterWaybillPrintOpener();
    }
    // Runs after a skipped or failed SetUp too, so what may not exist is tested first. Hooks are
    // cleared before the objects behind them go, and the shop is released while the simulator's
    // session still stands.
    void TearDown() override
    {
        SetWaybillPrintOpener({});
        TableApiSession::SetUserIdSource(nullptr);
        ReleaseTemplateServer();
        shop.reset();
        if (session) {
            DisconnectFromSim(vendor);
            session.reset();
        }
        TSystemPrinters::SetSource({});
        // Without this test a skipped SetUp would make the null in previous the current settings.
        if (local)
            TLocalSettings::SetCurrent(previous);
        printer.Stop();
        ShippedDbTest::TearDown();
    }

    // Two digits, the group on six places, then the row: Tid(7, 2) gives "39" + "000007" + "2" =
    // "390000072". Tests can therefore name a seeded trade without querying for it.
    static QString Tid(int group, int row = 0) { return QStringLiteral("39%1%2").arg(group, 6, 10, QChar(u'0')).arg(row); }

    // Groups 1..count, one downloaded order each (rows orders per group), held by holder (empty: free).
    void Seed(int count, int rows = 1, const QString &holder = QString(), int first = 1)
    {
        TTradeApi trades(&Db());
        TAqApi q(Db());
        // The trades and their order lines go in under one transaction, so both appear together at
        // the commit.
        Db().BeginTransaction();
        for (int g = first; g < first + count; ++g)
            for (int r = 0; r < rows; ++r) {
                TTradeRecord row;
                row.Tid = row.SourceTid = Tid(g, r);
                row.XuHao = g;
                row.XuanZhong = holder != QLatin1String("-");
                row.LockUid = holder.isNull() ? user : holder == QLatin1String("-") ? QString() : holder;
                row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
                row.ShopKind = QStringLiteral("Top");
                row.SellerNick = QString::fromUtf8(SimTaobao::Nick);
                row.BuyerNick = QStringLiteral("买家%1").arg(g);
                row.ReceiverState = QStringLiteral("浙江省");
                row.ReceiverCity = QStringLiteral("杭州市");
                row.ReceiverDistrict = QStringLiteral("余杭区");
                // Creation times rise by ten seconds a group and one a row: group 2, row 1 is
                // created at 10:00:21. Up to ten rows a group, sorting by time gives the same
                // order as sorting by group and row.
                row.Created = TDateTime::Parse(QStringLiteral("2026-12-01 10:00:00")).AddSeconds(g * 10 + r);
                // Values differ per group, so a mixed-up receiver shows in a test; group 5 gets
                // the mobile 13800000005.
                const TPrivacyValues receiver = TPrivacyValues::Create(QStringLiteral("张三%1").arg(g), QStringLiteral("138%1").arg(g, 8, 10, QChar(u'0')),
                                                                       QString(), QStringLiteral("文一西路 %1 号").arg(g));
                trades.Insert(row, receiver, receiver, receiver);
                // One order line of quantity 1 per trade. The query object is reused, so the
                // parameters of the previous row are cleared before the new ones are bound.
                q.SetSql(QStringLiteral("INSERT INTO top_order (top_xuhao,top_tid,top_oid,top_num_iid,top_num,top_title,top_status) VALUES "
                                        "(:g,:tid,:oid,'1001',1,'保温杯','WAIT_SELLER_SEND_GOODS')"))
                    .ClearParams()
                    .Bind(":g", g)
                    .Bind(":tid", row.Tid)
                    .Bind(":oid", row.Tid + QStringLiteral("1"))
                    .ExecSql();
            }
        Db().Commit();
    }
    void SetAttr(const QString &tid, int type, const QString &value)
    {
        TAqApi(Db())
            .SetSql(QStringLiteral("INSERT INTO top_attrs (src_table,src_key,type_id,val) VALUES ('top_trade',:tid,:type,:val)"))
            .Bind(":tid", tid)
            .Bind(":type", type)
            .Bind(":val", value)
            .ExecSql();
    }
    // Gives the number of orders in each waybill request the simulator received, in its list
    // order, which shows how a run split its groups into batches.
    QList<int> BatchEntries()
    {
        QList<int> sizes;
        for (const TSimRequest &request : vendor.RequestsFor(QStringLiteral("CainiaoWaybillIiGet")))
            sizes << request.params["paramWaybillCloudPrintApplyNewRequest"]["tradeOrderInfoDtos"].Count();
        return sizes;
    }
    // The condition is pasted into the statement as it stands, so it must be complete SQL with its
    // values already written in.
    int Count(const QString &where)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE ") + where).Open();
        return q.Data().Value(0, 0).toInt();
    }
    // Call it only after SetUp has signed the shop in, since the subscription comes from the
    // shop's service. The shop must give a Cainiao service, and the YTO subscription needs at
    // least one sender address, as the first of each is taken.
    TWaybillPrintRunSettings RunSettings(const QString &userId)
    {
        const auto service = std::dynamic_pointer_cast<TCainiaoWaybillShopService>(shop->GetWaybillService());
        TWaybillPrintRunSettings settings;
        settings.Service = service;
        settings.TemplateCode = RunTemplate;
        settings.TemplateName = QStringLiteral("圆通一联单");
        settings.CompanyCode = QStringLiteral("YTO");
        settings.CompanyName = QStringLiteral("圆通速递");
        settings.StandardTemplateUrl = RunTemplateUrl;
        settings.Subscribe = service->GetSubscribesByCode(QStringLiteral("YTO"), QString())->GetSubscribeItems(0);
        settings.SenderAddress = settings.Subscribe->GetSplitAddress().front();
        settings.UserId = userId;
        return settings;
    }

    TPrintSim printer;
    TVendorSim vendor;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TTaobaoShopItem> shop;
    std::unique_ptr<TLocalSettings> local;
    // Not owned; stays null until SetUp has saved the settings that were current.
    TLocalSettings *previous = nullptr;
    QString user;
};
