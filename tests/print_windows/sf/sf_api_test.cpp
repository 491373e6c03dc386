// The SF Express order service client against sf-sim over a real socket, on both backends: the order
// request as the courier's element list gives it (a golden file), sub-waybill numbers, the look-up, the
// refusals before anything is sent, the courier's refusals, transport and SOAP faults, the address rule
// that keeps the check word off plain http, and the log lines that never carry it.
#include "data/db_test.h"

#include "data/query/aq_api.h"
#include "data/table_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "print_windows/sf/sf_api.h"
#include "runtime/app_paths.h"
#include "runtime/log.h"
#include "sf_sim/sf_sim.h"
#include "support/test_env.h"
#include "printing_test_support.h"

#include <QFile>

#include <initializer_list>
#include <mutex>
#include <utility>

namespace {

QString SfRaised(const std::function<void()> &call)
{
    try {
        call();
    } catch (const EShopException &e) {
        return e.Message();
    }
    return QString();
}

class SfApiTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NE(sim.Start(0), 0);
        TableApiSession::SetUserIdSource([] { return QStringLiteral("u1"); });
        settings = std::make_unique<TLocalSettings>(TAppPaths::DataDir() + QStringLiteral("/sf.settings"));
        TLocalSettings::SetCurrent(settings.get());
        InsertPrintingRow(Db(), "top_shop", {{"top_shop_kind", "NoShop"}, {"top_seller_nick", QStringLiteral("线下店")},
                                 {"top_shop_name", QStringLiteral("维摩拉旗舰店")}, {"top_seller_name", QStringLiteral("王发货")},
                                 {"top_seller_mobile", "13900000000"}, {"top_seller_phone", "0571-88886666"},
                                 {"top_seller_state", QStringLiteral("浙江省")}, {"top_seller_city", QStringLiteral("杭州市")},
                                 {"top_seller_district", QStringLiteral("西湖区")}, {"top_seller_address", QStringLiteral("文三路1号")}});
        AddGroup(1, QStringLiteral("T1001"));
        AddGroup(2, QStringLiteral("T1002"));
    }
    void TearDown() override
    {
        TLocalSettings::SetCurrent(nullptr);
        TableApiSession::SetUserIdSource({});
        sim.Stop();
        ShippedDbTest::TearDown();
    }
    void AddGroup(int group, const QString &tid)
    {
        InsertPrintingRow(Db(), "top_trade", {{"top_xuhao", group}, {"top_tid", tid}, {"top_shop_kind", "NoShop"},
                                  {"top_seller_nick", QStringLiteral("线下店")}, {"top_buyer_nick", QStringLiteral("买家甲")},
                                  {"top_payment", 128.5}, {"top_plain_recv_name", QStringLiteral("张三")},
                                  {"top_plain_recv_mobile", "13812345678"}, {"top_receiver_mobile", "13812345678"},
                                  {"top_plain_recv_addr", QStringLiteral("建国路88号")}, {"top_receiver_state", QStringLiteral("北京市")},
                                  {"top_receiver_city", QStringLiteral("北京市")}, {"top_receiver_district", QStringLiteral("朝阳区")},
                                  {"top_status", "WAIT_SELLER_SEND_GOODS"}});
        InsertPrintingRow(Db(), "top_order", {{"top_xuhao", group}, {"top_tid", tid}, {"top_title", QStringLiteral("B款羊毛袜")}, {"top_num", 2}});
        InsertPrintingRow(Db(), "top_order", {{"top_xuhao", group}, {"top_tid", tid}, {"top_title", QStringLiteral("A款保温杯")}, {"top_num", 1}});
    }
    static TSfAccount Account()
    {
        return {.SfUid = QString::fromLatin1(TSfSim::CustomerCode), .SfPwd = QString::fromLatin1(TSfSim::CheckWord),
                .SfCustid = QString::fromLatin1(TSfSim::MonthlyAccount), .SfExpressType = QStringLiteral("2"),
                .SfPayMethod = QStringLiteral("1")};
    }
    void Exec(const QString &sql) { TAqApi(Db()).SetSql(sql).ExecSql(); }

    TSfSim sim;
    std::unique_ptr<TLocalSettings> settings;
};

} // namespace

TEST_P(SfApiTest, TheOrderRequestIsTheCouriersElementListAndTheCourierAcceptsIt)
{
    TSfOrderOptions options;
    options.AWeight = 1.5;
    options.AInsure = Currency::FromInt(200);
    options.SfCod = options.SfInsure = options.SfMsg = options.SfSms = options.AIsFresh = true;
    TSfApi api;
    EXPECT_EQ(api.OrderRequestXml(1, options, Account()), QString::fromUtf8(ReadFixture(QStringLiteral("print_windows/sf_order_request.xml"))).trimmed());

    // The same request on the wire: the simulator's own reading finds nothing wrong.
    QStringList lines;
    std::mutex linesLock;
    TLog::SetLineSink([&](TLogLevel, const QString &line) {
        std::lock_guard guard(linesLock);
        lines << line;
    });
    const TJson reply = api.OrderService(1, sim.WsdlUrl(), options, Account());
    TLog::SetLineSink({});
    ASSERT_EQ(reply.ValueByName(QStringLiteral("Head")), QStringLiteral("OK")) << reply.ToString().toStdString();
    const QList<TSfSimCall> calls = sim.CallsFor(QStringLiteral("OrderService"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].problems.isEmpty()) << calls[0].problems.join(u'\n').toStdString();
    EXPECT_EQ(calls[0].soapAction, QByteArray("\"\""));
    EXPECT_EQ(calls[0].addedServices, (QStringList{"COD", "INSURE", "MSG", "SMS", "IN41"}));
    EXPECT_EQ(reply.ValueByPath(QStringLiteral("Body.OrderResponse.mailno")), sim.Numbers(QStringLiteral("T1001")).join(u','));
    EXPECT_EQ(reply.ValueByPath(QStringLiteral("Body.OrderResponse.origincode")), QStringLiteral("571"));
    EXPECT_TRUE(reply.ValueByPath(QStringLiteral("Body.OrderResponse.rls_info.rls_detail.twoDimensionCode")).startsWith(QStringLiteral("MMM={")));
    // The plain receiver rides along for the label.
    EXPECT_EQ(reply.ValueByPath(QStringLiteral("Body.OrderResponse.receiverName")), QStringLiteral("张三"));
    EXPECT_EQ(reply.ValueByPath(QStringLiteral("Body.OrderResponse.receiverCounty")), QStringLiteral("朝阳区"));
    // The log has the request and the reply, never the check word nor the receiver in the clear.
    const QString log = lines.join(u'\n');
    EXPECT_TRUE(log.contains(QStringLiteral("<Head>******</Head>"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("返回结果")));
    EXPECT_FALSE(log.contains(QString::fromLatin1(TSfSim::CheckWord)));
    EXPECT_FALSE(log.contains(QStringLiteral("建国路88号")));
}

TEST_P(SfApiTest, ThreeParcelsGetTheMainNumberAndTwoSubNumbersAndTheLookUpFindsThem)
{
    TSfOrderOptions options;
    options.APackageCount = 3;
    TSfApi api;
    const TJson reply = api.OrderService(1, sim.WsdlUrl(), options, Account());
    const QStringList numbers = sim.Numbers(QStringLiteral("T1001"));
    ASSERT_EQ(numbers.size(), 3);
    EXPECT_EQ(reply.ValueByPath(QStringLiteral("Body.OrderResponse.mailno")), numbers.join(u','));
    const QList<TSfSimCall> zd = sim.CallsFor(QStringLiteral("OrderZDService"));
    ASSERT_EQ(zd.size(), 1);
    EXPECT_EQ(zd[0].attributes.value(QStringLiteral("parcel_quantity")), QStringLiteral("2"));
    EXPECT_EQ(zd[0].attributes.value(QStringLiteral("orderid")), QStringLiteral("T1001"));

    // One parcel asks for no sub-waybill.
    options.APackageCount = 1;
    api.OrderService(2, sim.WsdlUrl(), options, Account());
    EXPECT_EQ(sim.CallsFor(QStringLiteral("OrderZDService")).size(), 1);
    EXPECT_EQ(sim.Numbers(QStringLiteral("T1002")).size(), 1);

    // The look-up of the group names every number of its order.
    const TJson found = api.OrderSearchService(sim.WsdlUrl(), Account().SfUid, 1, Account().SfPwd);
    EXPECT_EQ(found.ValueByName(QStringLiteral("Head")), QStringLiteral("OK"));
    EXPECT_EQ(found.ValueByPath(QStringLiteral("Body.OrderResponse.mailno")), numbers.join(u','));
}

TEST_P(SfApiTest, TheCouriersRefusalsComeBackAndFaultsRaise)
{
    TSfApi api;
    TSfOrderOptions options;
    // A wrong check word: the courier's refusal comes back unchanged.
    TSfAccount wrong = Account();
    wrong.SfPwd = QStringLiteral("not-the-word");
    TJson reply = api.OrderService(1, sim.WsdlUrl(), options, wrong);
    EXPECT_EQ(reply.ValueByName(QStringLiteral("Head")), QStringLiteral("ERR"));
    EXPECT_EQ(reply.ValueByPath(QStringLiteral("ERROR.code")), QStringLiteral("4001"));
    EXPECT_EQ(reply.ValueByPath(QStringLiteral("Body.OrderResponse.receiverName")), QStringLiteral("张三"));
    EXPECT_EQ(sim.OrderCount(), 0);
    // The same order id twice: "重复下单", and no second number.
    api.OrderService(1, sim.WsdlUrl(), options, Account());
    reply = api.OrderService(1, sim.WsdlUrl(), options, Account());
    EXPECT_EQ(reply.ValueByPath(QStringLiteral("ERROR.ERROR")), QStringLiteral("重复下单"));
    EXPECT_EQ(sim.Numbers(QStringLiteral("T1001")).size(), 1);
    // Sub-waybills of an order the courier does not know: a failure with the reply.
    EXPECT_TRUE(SfRaised([&] { api.OrderZDService(sim.WsdlUrl(), QStringLiteral("NOPE"), 2, Account().SfPwd, Account().SfUid); })
                    .startsWith(QStringLiteral("获取子单号失败:\r\n")));
    // A look-up of an unknown order is returned unchecked.
    EXPECT_EQ(api.OrderSearchService(sim.WsdlUrl(), Account().SfUid, 2, Account().SfPwd).ValueByPath(QStringLiteral("ERROR.code")),
              QStringLiteral("8005"));

    // Transport, HTTP and SOAP faults raise for the caller to retry.
    struct TFaultCase {
        TSfSim::TFault fault;
        const char16_t *text;
    };
    for (const TFaultCase &c : {TFaultCase{TSfSim::TFault::HttpError, u"HTTP"}, TFaultCase{TSfSim::TFault::SoapFault, u"顺丰接口返回错误"},
                                TFaultCase{TSfSim::TFault::Garbage, u"顺丰接口返回的内容无法识别"},
                                TFaultCase{TSfSim::TFault::Drop, u"顺丰接口连接失败"}}) {
        // A connection that dies on a reused socket is tried once more on a fresh one by the HTTP engine.
        sim.SetFault(c.fault, c.fault == TSfSim::TFault::Drop ? 2 : 1);
        const QString raised = SfRaised([&] { api.OrderService(2, sim.WsdlUrl(), options, Account()); });
        EXPECT_TRUE(raised.contains(QString::fromUtf16(c.text))) << int(c.fault) << raised.toStdString();
    }
    sim.SetFault(TSfSim::TFault::None);
    EXPECT_EQ(sim.Numbers(QStringLiteral("T1002")).size(), 0);
}

TEST_P(SfApiTest, RequestsTheCourierWouldRefuseAreStoppedBeforeTheyAreSent)
{
    struct TRefusal {
        const char *update;
        const char16_t *text;
    };
    const TRefusal refusals[] = {
        {"UPDATE top_shop SET top_seller_state = ''", u"寄件人省份不能为空，请检查数据。"},
        {"UPDATE top_shop SET top_seller_city = ''", u"寄件人城市不能为空，请检查数据。"},
        {"UPDATE top_shop SET top_seller_name = ''", u"寄件人姓名不能为空，请检查数据。"},
        {"UPDATE top_trade SET top_receiver_state = ''", u"收件人省份不能为空，请检查数据。"},
        {"UPDATE top_trade SET top_receiver_city = ''", u"收件人城市不能为空，请检查数据。"},
        {"UPDATE top_trade SET top_plain_recv_name = ''", u"收件人姓名不能为空，请检查数据。"},
        {"UPDATE top_shop SET top_seller_mobile = '', top_seller_phone = '12345'", u"12345 不是一个有效的寄件人电话号"},
        {"UPDATE top_shop SET top_seller_mobile = '139000001234'", u"139000001234 不是一个有效的寄件人手机号"},
        {"UPDATE top_trade SET top_plain_recv_mobile = '', top_plain_recv_phone = '12-'", u"12- 不是一个有效的收件人联系电话号"},
        {"UPDATE top_trade SET top_receiver_state = '海外'", u"Velmora暂时不支持海外件，您可以联系客服以获得技术支持"},
        {"UPDATE top_trade SET top_seller_nick = '别的店'", u"店铺 别的店 信息不存在，店铺被删除？\r\n请尝试重新授权该店铺后重试。"},
    };
    TSfApi api;
    for (const TRefusal &r : refusals) {
        // Each change is rolled back when its transaction ends unfinished.
        TDbTransaction transaction(Db());
        Exec(QString::fromUtf8(r.update));
        QString raised;
        try {
            api.OrderService(1, sim.WsdlUrl(), TSfOrderOptions(), Account());
        } catch (const EShopException &e) {
            raised = e.Message();
            EXPECT_EQ(e.Code(), ShopErrorCode::InvalidValue);
        }
        EXPECT_EQ(raised, QString::fromUtf16(r.text)) << r.update;
    }
    EXPECT_TRUE(sim.Calls().isEmpty());

    // A Hong Kong receiver names the country; a landline with an area code serves a seller without mobile.
    Exec(QStringLiteral("UPDATE top_trade SET top_receiver_state = '香港特别行政区', top_receiver_city = '九龙' WHERE top_xuhao = 1"));
    Exec(QStringLiteral("UPDATE top_shop SET top_seller_mobile = '', top_seller_phone = '0571-8888888'"));
    ASSERT_EQ(api.OrderService(1, sim.WsdlUrl(), TSfOrderOptions(), Account()).ValueByName(QStringLiteral("Head")), QStringLiteral("OK"));
    ASSERT_EQ(api.OrderService(2, sim.WsdlUrl(), TSfOrderOptions(), Account()).ValueByName(QStringLiteral("Head")), QStringLiteral("OK"));
    const QList<TSfSimCall> calls = sim.CallsFor(QStringLiteral("OrderService"));
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].attributes.value(QStringLiteral("d_country")), QStringLiteral("HK"));
    EXPECT_EQ(calls[0].attributes.value(QStringLiteral("j_tel")), QStringLiteral("0571-8888888"));
    EXPECT_FALSE(calls[1].attributes.contains(QStringLiteral("d_country")));
    for (const TSfSimCall &call : calls)
        EXPECT_TRUE(call.problems.isEmpty()) << call.problems.join(u'\n').toStdString();
}

TEST_P(SfApiTest, InsuranceCargoAndWeightFollowTheOptions)
{
    TSfApi api;
    TSfOrderOptions options;
    options.SfInsure = true;  // insured value 0: the group's amount
    options.AWeight = 2.456;
    api.OrderService(1, sim.WsdlUrl(), options, Account());
    // A fixed goods name replaces the titles; without it they are cut to the courier's 4,000 characters.
    settings->SetByPath(TSfApi::FixedGoodsNameSetting, TJson(QStringLiteral("日用品")));
    api.OrderService(2, sim.WsdlUrl(), TSfOrderOptions(), Account());
    settings->SetByPath(TSfApi::FixedGoodsNameSetting, TJson(QString()));
    AddGroup(3, QStringLiteral("T1003"));
    for (int line = 0; line < 20; ++line)
        InsertPrintingRow(Db(), "top_order", {{"top_xuhao", 3}, {"top_tid", "T1003"}, {"top_title", QStringLiteral("%1").arg(line, 2, 10, QChar(u'0')) + QString(240, u'杯')},
                                  {"top_num", 1}});
    api.OrderService(3, sim.WsdlUrl(), TSfOrderOptions(), Account());

    const QList<TSfSimCall> calls = sim.CallsFor(QStringLiteral("OrderService"));
    ASSERT_EQ(calls.size(), 3);
    for (const TSfSimCall &call : calls)
        EXPECT_TRUE(call.problems.isEmpty()) << call.problems.join(u'\n').toStdString();
    EXPECT_TRUE(calls[0].requestXml.contains(QStringLiteral("<AddedService name=\"INSURE\" value=\"128.5\"/>")));
    EXPECT_EQ(calls[0].option.value(QStringLiteral("cargo_weight")), QStringLiteral("2.46"));
    EXPECT_EQ(calls[0].option.value(QStringLiteral("custid")), QString::fromLatin1(TSfSim::MonthlyAccount));
    EXPECT_EQ(calls[1].option.value(QStringLiteral("cargo")), QStringLiteral("日用品"));
    EXPECT_EQ(calls[2].option.value(QStringLiteral("cargo")).size(), TSfApi::MaxCargoLength);
}

TEST_P(SfApiTest, AnAddressWithoutSchemeGoesOverTlsSoTheCheckWordNeverTravelsPlain)
{
    TSfApi api;
    const QString plainAddress = sim.WsdlUrl().mid(QStringLiteral("http://").size());
    const QString raised = SfRaised([&] { api.OrderService(1, plainAddress, TSfOrderOptions(), Account()); });
    EXPECT_FALSE(raised.isEmpty());
    for (const TSfSimCall &call : sim.Calls())
        EXPECT_FALSE(call.head.contains(QString::fromLatin1(TSfSim::CheckWord)));
    EXPECT_EQ(sim.OrderCount(), 0);
}

VELMORA_DB_TEST_SUITE(SfApiTest);

TEST(SfApiText, AddressesPhonesRepliesAndLogLines)
{
    // The endpoint: https unless the address names http; the WSDL query dropped; a bare host gets the path.
    const std::pair<const char *, const char *> endpoints[] = {
        {"bsp-oisp.sf-express.com/bsp-oisp/ws/expressService?wsdl", "https://bsp-oisp.sf-express.com/bsp-oisp/ws/expressService"},
        {"HTTP://127.0.0.1:8080/bsp-oisp/ws/expressService?WSDL", "HTTP://127.0.0.1:8080/bsp-oisp/ws/expressService"},
        {"https://sf.example", "https://sf.example/bsp-oisp/ws/expressService"},
        {" sf.example:4443/ ", "https://sf.example:4443/bsp-oisp/ws/expressService"},
    };
    for (const auto &[url, endpoint] : endpoints)
        EXPECT_EQ(TSfApi::EndpointOf(QString::fromLatin1(url)), QString::fromLatin1(endpoint)) << url;

    const std::pair<const char *, bool> phones[] = {
        {"13812345678", true}, {"+86 138-1234-5678", true}, {"138 1234 5678", true}, {"1381234567", false},
        {"0571-8888888", true}, {"0571-88888888-123", false}, {"88886666", true}, {"888866667", false},
        {"400-820-8888", true}, {"12345", false}, {"0571-888888-", false}, {"0571#8888888", true}, {"tel8888888", false}};
    for (const auto &[phone, valid] : phones)
        EXPECT_EQ(TSfApi::IsPhoneValue(QString::fromLatin1(phone)), valid) << phone;

    // Elements become members; attributes belong to their element; the text of an element with
    // attributes takes the element's name.
    const TJson reply = TSfApi::XmlToJson(QStringLiteral(
        "<Response service=\"OrderService\"><Head>ERR</Head><ERROR code=\"8016\">重复下单</ERROR>"
        "<Body><OrderZDResponse><OrderZDResponse orderid=\"T1\" mailno_zd=\"1,2\"/></OrderZDResponse></Body></Response>"));
    EXPECT_EQ(reply.ValueByName(QStringLiteral("service")), QStringLiteral("OrderService"));
    EXPECT_EQ(reply.ValueByName(QStringLiteral("Head")), QStringLiteral("ERR"));
    EXPECT_EQ(reply.ValueByPath(QStringLiteral("ERROR.ERROR")), QStringLiteral("重复下单"));
    EXPECT_EQ(reply.ValueByPath(QStringLiteral("ERROR.code")), QStringLiteral("8016"));
    EXPECT_EQ(reply.ValueByPath(QStringLiteral("Body.OrderZDResponse.OrderZDResponse.mailno_zd")), QStringLiteral("1,2"));

    // The envelope carries the request as text and the reply's "return" is read back.
    const QByteArray envelope = TSfApi::SoapEnvelope(QStringLiteral("<Request a=\"1\"/>"));
    EXPECT_TRUE(envelope.contains("<arg0>&lt;Request a=&quot;1&quot;/&gt;</arg0>")) << envelope.constData();
    EXPECT_EQ(TSfApi::ReturnOfEnvelope("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                                       "<n:sfexpressServiceResponse xmlns:n=\"x\"><return>&lt;Response/&gt;</return>"
                                       "</n:sfexpressServiceResponse></s:Body></s:Envelope>"),
              QStringLiteral("<Response/>"));

    // A log line carries neither the check word nor the receiver in the clear.
    const QString logged = TSfApi::MaskedForLog(QString::fromUtf8(ReadFixture(QStringLiteral("print_windows/sf_order_request.xml"))));
    EXPECT_FALSE(logged.contains(QString::fromLatin1(TSfSim::CheckWord)));
    EXPECT_FALSE(logged.contains(QString::fromLatin1(TSfSim::CustomerCode)));
    EXPECT_FALSE(logged.contains(QStringLiteral("13812345678")));
    EXPECT_FALSE(logged.contains(QStringLiteral("建国路88号")));
    EXPECT_TRUE(logged.contains(QStringLiteral("j_contact=\"王发货\"")));

    // The cargo is cut without splitting a character.
    const QString titles = QString(3999, u'a') + QString::fromUtf8("😀") + QStringLiteral("bc");
    EXPECT_EQ(TSfApi::CargoText(titles).size(), 3999);
}
