// The masking proxy between a grid model and its view: receiver and buyer columns shown masked by the
// row's marketplace, while the edit role, and so every export and edit, reads the plain values.
#include "data/connection/db_connection.h"
#include "data/grids/grid_model.h"
#include "data/grids/grid_query.h"
#include "data/grids/receiver_mask_proxy.h"
#include "platform/shops/shop_platform_services.h"

#include <gtest/gtest.h>

namespace {

// One row of the table. The kind goes into the row's shop kind cell and the plain text into the
// named column. The expected text is a QString and not a char pointer because some rows compute it
// through TShopPlatformServices.
struct TMaskCase {
    const char *name;
    const char *kind;
    const char *column;
    const char *plain;
    QString shown;  // what the view shows
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name for a
// failing case instead of the struct's raw bytes.
void PrintTo(const TMaskCase &c, std::ostream *os) { *os << c.name; }

// The order matters: the test feeds these names to Begin, builds the row's cells in the same order
// and takes a name's position as the column index of model and proxy.
const QStringList Columns{QStringLiteral("top_tid"),
                          QStringLiteral("top_shop_kind"),
                          QStringLiteral("top_buyer_nick"),
                          QStringLiteral("top_plain_recv_name"),
                          QStringLiteral("top_plain_recv_mobile"),
                          QStringLiteral("top_plain_recv_phone"),
                          QStringLiteral("top_plain_recv_addr"),
                          QStringLiteral("top_buyer_email")};

class ReceiverMaskTest : public testing::TestWithParam<TMaskCase> {};

TEST_P(ReceiverMaskTest, ShowsMaskedAndGivesThePlainValueToEditsAndExports)
{
    const TMaskCase &c = GetParam();
    TGridQuery query(QStringLiteral("SELECT * FROM top_trade"));
    query.Data().Begin(Columns);
    QList<QVariant> row;
    for (const QString &column : Columns) {
        // The order of the branches matters. The tested column comes before the default receiver
        // name, so a name case shows its own text, while the Kuaishou case, which tests the buyer
        // column, leaves 王小明 in the name cell for its expected mask.
        if (column == QLatin1String("top_shop_kind"))
            row << QString::fromUtf8(c.kind);
        else if (column == QLatin1String(c.column))
            row << QString::fromUtf8(c.plain);
        else if (column == QLatin1String("top_plain_recv_name"))
            row << QStringLiteral("王小明");
        else
            row << QStringLiteral("x");
    }
    query.Data().AppendRow(row);
    // The row is already in the query's data, so the connection is not opened here and no SQL is
    // run by the test itself.
    TDbConnection connection;
    TGridModel model(query, connection, QStringLiteral("top_tid"));
    TReceiverMaskProxy proxy;
    proxy.setSourceModel(&model);
    const int column = int(Columns.indexOf(QString::fromLatin1(c.column)));
    EXPECT_EQ(proxy.index(0, column).data(Qt::DisplayRole).toString(), c.shown);
    EXPECT_EQ(proxy.index(0, column).data(Qt::EditRole).toString(), QString::fromUtf8(c.plain));
    // The source model shows the plain text even in the display role, which proves that the
    // masking happens in the proxy.
    EXPECT_EQ(model.index(0, column).data(Qt::DisplayRole).toString(), QString::fromUtf8(c.plain));
}

// The same text can come out differently by shop kind and column: 13812345678 has eleven digits,
// so seven stars precede 5678, and the phone 1234 becomes **** for Top but 12** for Pdd. Rows that
// call a PrivacyMask function check which mask the proxy picks, not what that mask yields.
const TMaskCase kMaskCases[] = {
    {"TopNameKeepsTheFirstCharacter", "Top", "top_plain_recv_name", "张三丰", QStringLiteral("张**")},
    {"TopMobileShowsTheLastFour", "Top", "top_plain_recv_mobile", "13812345678", QStringLiteral("*******5678")},
    {"TopPhoneOfFourIsAllStars", "Top", "top_plain_recv_phone", "1234", QStringLiteral("****")},
    {"PddPhoneKeepsTwoAndTwo", "Pdd", "top_plain_recv_phone", "12345678", QStringLiteral("12****78")},
    {"PddPhoneOfFourKeepsTheFirstTwo", "Pdd", "top_plain_recv_phone", "1234", QStringLiteral("12**")},
    {"PddNameThroughTheNameMask", "Pdd", "top_plain_recv_name", "李四",
     TShopPlatformServices::PrivacyMaskName(QStringLiteral("李四"))},
    {"JopPhoneThroughThePhoneMask", "Jop", "top_plain_recv_phone", "0571-88886666",
     TShopPlatformServices::PrivacyMaskPhone(QStringLiteral("0571-88886666"))},
    {"AddressThroughTheAddressMask", "Top", "top_plain_recv_addr", "西湖区文三路100号",
     TShopPlatformServices::PrivacyMaskAddr(QStringLiteral("西湖区文三路100号"))},
    {"MailThroughTheMailMask", "Dou", "top_buyer_email", "buyer@example.com",
     TShopPlatformServices::PrivacyMaskMail(QStringLiteral("buyer@example.com"))},
    {"KuaishouBuyerShowsTheMaskedReceiver", "Ks", "top_buyer_nick", "ks-buyer",
     TShopPlatformServices::PrivacyMaskName(QStringLiteral("王小明"))},
    {"PddBuyerUnchanged", "Pdd", "top_buyer_nick", "pdd-buyer", QStringLiteral("pdd-buyer")},
    {"OtherColumnsUnchanged", "Top", "top_tid", "T1", QStringLiteral("T1")},
};
// The case name becomes part of the test name, so it has to be unique in the table and made of
// ASCII letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, ReceiverMaskTest, testing::ValuesIn(kMaskCases),
                         [](const testing::TestParamInfo<TMaskCase> &i) { return std::string(i.param.name); });

TEST(ReceiverMaskProxyTest, ARowWithoutShopKindShowsItsText)
{
    TGridQuery query(QStringLiteral("SELECT * FROM top_trade"));
    // There is no top_shop_kind column here, so the proxy has no marketplace to choose a mask by,
    // and the name has to come through unmasked.
    query.Data().Begin({QStringLiteral("top_plain_recv_name")});
    query.Data().AppendRow({QStringLiteral("张三丰")});
    TDbConnection connection;
    TGridModel model(query, connection, QStringLiteral("top_trade_id"));
    TReceiverMaskProxy proxy;
    proxy.setSourceModel(&model);
    EXPECT_EQ(proxy.index(0, 0).data().toString(), QStringLiteral("张三丰"));
}

TEST(ReceiverMaskProxyTest, KeepRule)
{
    // Keep leaves the given number of characters at both ends and stars the rest: 12345 with 2 and
    // 2 has one character over, giving 12*45. A text shorter than both ends together is not shown
    // whole, so 1 becomes a star, and empty text stays empty.
    EXPECT_EQ(TReceiverMaskProxy::Keep(QString(), 2, 2), QString());
    EXPECT_EQ(TReceiverMaskProxy::Keep(QStringLiteral("1"), 2, 2), QStringLiteral("*"));
    EXPECT_EQ(TReceiverMaskProxy::Keep(QStringLiteral("12345"), 2, 2), QStringLiteral("12*45"));
}

} // namespace
