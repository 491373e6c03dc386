// The JD courier codes by template code and by courier name (on both database backends), and the JD
// calls the vendor no longer relays.
#include "db_test.h"
#include "platform/model/shop_exception.h"
#include "server/jop_api.h"

#include <functional>

namespace {

TEST(JopApiCalls, EveryRelayCallFailsWithMinus98AndSendsNothing)
{
    // Wrapped in std::function because the calls differ in class and arguments; the loop can then
    // hold all of them to the same code, text and empty help.
    const std::function<void()> calls[] = {
        [] { TJopApi::MyJopGo("{}"); },
        [] { TJopApi::MyJopYunDingInvoke(R"({"method":"jingdong.ldop.waybill.receive"})"); },
        [] { TJopTradeApi::JopOrderPrintDataGet("token", "123"); },
        [] { TJopLogisticsApi::JopOverseasOrderSopOutstorage("token", "123", "T1"); },
        [] { TJopLogisticsApi::JopOverseasOrderSopDelivery("token", "123", "467", "JD0001", "T1"); },
    };
    for (const auto &call : calls) {
        try {
            call();
            // Reached only if a call returns normally. It records the failure without leaving the
            // loop, so the remaining calls are still tried.
            ADD_FAILURE() << "no error";
        } catch (const EShopException &e) {
            EXPECT_EQ(e.Code(), -98);
            EXPECT_EQ(e.Message(), QString::fromUtf8("方法不再受支持"));
            EXPECT_TRUE(e.ErrorData().Help.isEmpty());
        }
    }
}

TEST(JopApiCodes, TemplateCodesAreLookedUpExactly)
{
    // The last four rows must find nothing: the lookup minds the case ("jdpostb"), takes no
    // partial code ("JdSF1" beside the known "JdSF15cm"), and knows neither the empty code nor one
    // outside the JD templates.
    const std::pair<const char *, const char *> table[] = {
        {"JdPOSTB", "ZGYZZHDD"}, {"JdSF15cm", "SF"}, {"JdSURE", "SE"}, {"JdDBKD", "DBKD"},
        {"jdpostb", ""},         {"JdSF1", ""},      {"", ""},         {"CxYTO", ""}};
    for (const auto &[code, provider] : table)
        EXPECT_EQ(TJopApi::getJopProviderCodeByTemplateCode(code), provider) << code;
}

class JopCompanyTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // A skip in the base's SetUp returns from that function alone, so it has to be asked for
        // here before any SQL is run.
        if (IsSkipped())
            return;
        Exec("CREATE TABLE IF NOT EXISTS top_logistics_company (top_logistics_company_id INTEGER, top_company_code "
             "VARCHAR(50), top_company_name VARCHAR(100), top_template_code VARCHAR(50), top_exts TEXT)");
        // The table may already exist with rows from an earlier test, so it is emptied and each
        // test sees exactly the rows below.
        Exec("DELETE FROM top_logistics_company");
        Add("顺丰速运", "SF", "JdSF3", "");
        // Same courier with a template that is not JD's. It must not disturb the lookup, which
        // goes by the "Jd" row above.
        Add("顺丰速运", "SF", "CxSF", "");
        Add("顺丰大件", "SFDJ", "JdSF15cm2", R"({"send_company_code":{"Default":"SFKY"}})");
        Add("跨越", "KYSY", "JdKYX", R"({"send_company_code":"KY=跨越速运"})");
        Add("安能", "ANE", "JdANX", R"({"send_company_code":{"Jop":"ANE56","Default":"X"}})");
        Add("德邦", "DBL", "JdDBX", "not json");
        // Valid JSON without "send_company_code", so the courier's own code "ON" is expected.
        Add("O'Neil 快递", "ON", "JdONX", R"({"other":1})");
        Add("圆通", "YTO", "CxYTO", "");
    }
    void Add(const char *name, const char *code, const char *templateCode, const char *exts)
    {
        // Quotes are doubled in the name alone, so a quote in another argument would end the SQL
        // literal early. The four values go in with one arg call, which leaves percent signs
        // inside them untouched.
        Exec(QStringLiteral("INSERT INTO top_logistics_company (top_company_code, top_company_name, top_template_code, "
                            "top_exts) VALUES ('%1', '%2', '%3', '%4')")
                 .arg(QString::fromUtf8(code), QString::fromUtf8(name).replace("'", "''"),
                      QString::fromUtf8(templateCode), QString::fromUtf8(exts)));
    }
};

TEST_P(JopCompanyTest, CourierNamesResolveThroughTheirJdRows)
{
    const std::pair<const char *, const char *> table[] = {
        {"顺丰速运", "SF"},     // "JdSF3" less its digit
        {"顺丰大件", "SFKY"},   // "JdSF15cm2" less digits is "JdSFcm": the extension's "Default"
        {"跨越", "KY"},         // name=value text
        {"安能", "ANE56"},      // "Jop" before "Default"
        {"德邦", "DBL"},        // extension not JSON: the courier's own code
        {"O'Neil 快递", "ON"},  // a quote in the name is only a value
        {"圆通", ""},           // no JD template row
        {"nobody' OR '1'='1", ""},
    };
    // The last name would match all rows if it were pasted into the SQL text; the empty answer
    // shows that it is compared as a value.
    for (const auto &[name, code] : table)
        EXPECT_EQ(TJopApi::GetJopProviderCodeByCompanyName(QString::fromUtf8(name)), code) << name;
}

VELMORA_DB_TEST_SUITE(JopCompanyTest);

} // namespace
