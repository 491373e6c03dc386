// The custom-area values every print path fills, read through the Cainiao custom area's fields: a
// logistics option the run did not choose prints nothing, a chosen one its value, and the shop's address
// its URL.
#include "adapters/taobao/cainiao_custom_area.h"
#include "print_engine/data/custom_area_values.h"

#include <gtest/gtest.h>

namespace {

// A logistics option the run did not choose prints nothing; a chosen one prints its value; the shop's
// address is one of the values every print path fills.
TEST(CustomAreaValuesTest, AnUnsetLogisticsOptionPrintsNothingAndTheShopAddressPrintsItsUrl)
{
    const TJson items = TJson::Parse(QStringLiteral(
        R"([{"name":"velmora0","text":"保价:[物流选项_SVC-INSURE_value]|到付:[物流选项_PAY-METHOD_value]|[店铺网址]"}])"));
    TCustomAreaOrder order;
    order.ShopUrl = QStringLiteral("https://shop1.taobao.com");
    TJson user = CustomAreaValues(order, TCustomAreaTexts());
    EXPECT_EQ(CainiaoCustomArea::BuildData(items, user).ValueByName(QStringLiteral("velmora0")), QStringLiteral("保价:|到付:|https://shop1.taobao.com"));
    user.Add(QStringLiteral("物流选项"), TJson::Parse(QStringLiteral(R"({"SVC-INSURE":{"value":"300"}})")));
    EXPECT_EQ(CainiaoCustomArea::BuildData(items, user).ValueByName(QStringLiteral("velmora0")), QStringLiteral("保价:300|到付:|https://shop1.taobao.com"));
}

} // namespace
