// jd_db_sim_test.h — tests of a JD shop whose work reaches the local database too, on both backends.
#pragma once

#include "jd_sim_shop.h"
#include "db_test.h"
#include "schema_test_support.h"

// Tests of a JD shop whose work reaches the local database too (the order's late load, the split), on
// SQLite and PostgreSQL: the shipped schema, vendor-sim signed in, the seeded shop the adapter's own.
// Base: DbTest, or DbCaseTest<Case> for a table of cases.
template <class Base>
class TJdDbSimFixture : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (testing::Test::IsSkipped())
            return;
        UpgradeTo(this->Db(), ShippedDocument());
        TrustSimJdVouchers(caDir);
        port = sim.Start();
        ASSERT_NE(port, 0);
        session = SignInAtSim(port);
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        shop = AddSimJdShop();
        sim.ClearRequests();
    }
    void TearDown() override
    {
        shop.reset();
        RemoveSimJdPlatform();
        EndSimSession(sim);
        Base::TearDown();
    }
    bool IsSkipped() const { return testing::Test::IsSkipped(); }
    int Count(const QString &sql) { return this->Dm().QueryValue(sql).toInt(); }
    // JD refuses every call of the method from now on.
    void SetJdError(const QString &method, const char *code = "10500009")
    {
        sim.WithState([&](TSimState &state) {
            TJson error = TJson::Object();
            error.Add("code", QString::fromLatin1(code));
            error.Add("zh_desc", QStringLiteral("服务繁忙"));
            error.Add("times", -1);
            state.data.ForcePath(QStringLiteral("jd.errors")).Set(method, std::move(error));
        });
    }

    QTemporaryDir caDir;
    TVendorSim sim;
    quint16 port = 0;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TJDShopItem> shop;
};

using JdDbSimTest = TJdDbSimFixture<DbTest>;
