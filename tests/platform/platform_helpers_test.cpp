/*
 * Checks small helpers for text, refund states, close handlers, value types and waiting. The text
 * and value cases pass literals in and compare the results, with nothing shared between them. The
 * close handlers are different: they live in a list outside the test and stay there until removed
 * by the number that registering returned. The wait is measured on a manual clock put in place of
 * the runtime's.
 */
#include "platform/platform_helpers.h"

#include "platform/simple_interface.h"
#include "platform/size_3d.h"
#include "runtime/clock.h"
#include "runtime/codec.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(TextHelpers, TrimAndBase64Tests)
{
    // White space is trimmed from the ends first, including the ideographic and the no-break
    // space, and NULs are dropped afterwards, even between letters. That order explains the next
    // case: the leading NUL shields the space behind it.
    EXPECT_EQ(TrimSpaceAndNul(QStringLiteral("\u3000 a") + QChar(0) + "b\u00A0\t\r\n\u3000"), "ab");
    EXPECT_EQ(TrimSpaceAndNul(QString(QChar(0)) + " x"), " x"); // a NUL is not white space
    EXPECT_TRUE(IsBase64Text(""));
    // Six characters are no multiple of four. In the next case the line break is skipped, which
    // leaves eight.
    EXPECT_FALSE(IsBase64Text("abcdef"));
    EXPECT_TRUE(IsBase64Text("abcd\r\nef=="));
    EXPECT_FALSE(IsBase64Text("ab-_"));
    EXPECT_TRUE(IsBase64UrlText("ab-_", true));
    // With false, a text of three characters passes, so the length need not be a multiple of four.
    EXPECT_TRUE(IsBase64UrlText("ab-", false));
    EXPECT_FALSE(IsBase64UrlText("ab+/", false));
    EXPECT_EQ(DoubleQuotedStr("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(DefaultIfEmpty("", "d"), "d");
    EXPECT_EQ(DefaultIfEmpty("x", "d"), "x");
}

TEST(TextHelpers, NameCaseConversions)
{
    // A run of underscores counts as one break. A leading one still raises the next letter, and a
    // trailing one just disappears.
    EXPECT_EQ(SnakeToCamelCase("order_sn__id"), "orderSnId");
    EXPECT_EQ(SnakeToCamelCase("_id"), "Id");
    EXPECT_EQ(SnakeToCamelCase("id_"), "id");
    EXPECT_EQ(DelimitedToPascalCase("pdd..order.list", '.'), "PddOrderList");
    EXPECT_EQ(DelimitedToPascalCase("pdd.order.list.get", '.'), "PddOrderListGet");
    TJson json = TJson::Parse(QByteArray(R"({"order_sn":"1","item_list":[{"goods_id":2,"sku_id":3}],"a_b":{"c_d":null}})"));
    // Renames in place, also inside arrays and nested objects; values, null included, stay as they
    // are.
    CamelCaseJsonNames(json);
    EXPECT_EQ(json.ToUtf8(), R"({"orderSn":"1","itemList":[{"goodsId":2,"skuId":3}],"aB":{"cD":null}})");
    EXPECT_TRUE(IsLocalTradeFrom("importexcel"));
    EXPECT_TRUE(IsLocalTradeFrom("AdminAdd"));
    EXPECT_FALSE(IsLocalTradeFrom(""));
    EXPECT_FALSE(IsLocalTradeFrom("TAOBAO"));
}

TEST(TextHelpers, RefundStateTexts)
{
    // Without a refund the step is ignored, even a successful one.
    EXPECT_EQ(RefundStateToStr(TRefundStatus::rsNone, TRefundStep::rsSuccess), "NO_REFUND");
    EXPECT_EQ(RefundStateToStr(TRefundStatus::rsDone, TRefundStep::rsUnknown), "");
    EXPECT_EQ(RefundStateToStr(TRefundStatus::rsDone, TRefundStep::rsAny), "");
    // Several steps share a text, for example three give "WAIT_SELLER_AGREE", so a text cannot be
    // turned back into its step.
    const std::pair<TRefundStep, const char *> steps[] = {
        {TRefundStep::rsRequire, "WAIT_SELLER_AGREE"}, {TRefundStep::rsCancel, "CLOSED"},
        {TRefundStep::rsTimeout, "SELLER_REFUSE_BUYER"}, {TRefundStep::rsOutOfDate, "SELLER_REFUSE_BUYER"},
        {TRefundStep::rsWaitProcess, "WAIT_SELLER_AGREE"}, {TRefundStep::rsInReturn, "WAIT_BUYER_RETURN_GOODS"},
        {TRefundStep::rsRefunding, "WAIT_SELLER_CONFIRM_GOODS"}, {TRefundStep::rsReject, "SELLER_REFUSE_BUYER"},
        {TRefundStep::rsAccept, "WAIT_BUYER_RETURN_GOODS"}, {TRefundStep::rsSuccess, "SUCCESS"},
        {TRefundStep::rsPlatProcessing, "WAIT_SELLER_AGREE"}, {TRefundStep::rsPlatReject, "CLOSED"},
        {TRefundStep::rsSellerSent, "WAIT_BUYER_CONFIRM_GOODS"},
    };
    for (const auto &[step, text] : steps)
        EXPECT_EQ(RefundStateToStr(TRefundStatus::rsInRefunding, step), text) << text;
}

TEST(CloseHandlers, AThrowingHandlerDoesNotStopTheOthers)
{
    QStringList calls;
    const int a = AddMainFormCloseHandler([&](QObject *) { calls << "a"; });
    const int b = AddMainFormCloseHandler([&](QObject *) {
        // Recorded before the throw, so the list proves that this handler ran and that "c" still
        // followed it.
        calls << "b";
        throw std::runtime_error("boom");
    });
    const int c = AddMainFormCloseHandler([&](QObject *) { calls << "c"; });
    NotifyMainFormClose(nullptr);
    EXPECT_EQ(calls, (QStringList{"a", "b", "c"}));
    RemoveMainFormCloseHandler(b);
    calls.clear();
    NotifyMainFormClose(nullptr);
    EXPECT_EQ(calls, (QStringList{"a", "c"}));
    // The handlers hold references to the local list, so they must be gone before the test
    // returns.
    RemoveMainFormCloseHandler(a);
    RemoveMainFormCloseHandler(c);
}

TEST(ValueTypes, SizeGuidPictureAndSimpleInterface)
{
    TSize3D size = TSize3D::Create(10, 20, 30);
    EXPECT_DOUBLE_EQ(size.GetVolume(), 6000);
    // A volume that was set replaces the product of the edges, 10 * 20 * 30 = 6000.
    size.SetVolume(5000);
    EXPECT_DOUBLE_EQ(size.GetVolume(), 5000);
    EXPECT_FALSE(size.IsEmpty());
    EXPECT_TRUE(TSize3D::Create(10, 0, 30).IsEmpty());
    // Edges are compared with a tolerance: 1e-13 counts as zero, and one such edge makes the size
    // empty.
    EXPECT_TRUE(TSize3D::Create(10, 20, 1e-13).IsEmpty());

    const QUuid guid = IntToGuid(15001);
    EXPECT_EQ(guid.data1, 0x3A99u); // in memory: 99 3A 00 00, then zeros
    EXPECT_EQ(guid.toString(), "{00003a99-0000-0000-0000-000000000000}");
    // The number's eight bytes are laid down little-endian: the low 32 bits fill the first group,
    // the next 16 the second and the top 16 the third.
    EXPECT_EQ(IntToGuid(0x0102030405060708LL).toString(), "{05060708-0304-0102-0000-000000000000}");

    // The prefix up to the comma is optional, and a damaged payload gives empty data.
    EXPECT_EQ(DecodePictureBase64("image/png;base64," + QString::fromLatin1(Base64Encode("\x89PNG"))), "\x89PNG");
    EXPECT_EQ(DecodePictureBase64(QString::fromLatin1(Base64Encode("GIF89a"))), "GIF89a");
    EXPECT_TRUE(DecodePictureBase64("image/png;base64,@@@").isEmpty());

    TSimpleInterface holder(IntToGuid(7), QStringLiteral("440100"));
    // The holder answers to the id it was given and to the common interface id, but to no other
    // one tried here.
    EXPECT_TRUE(holder.Supports(IntToGuid(7)));
    EXPECT_TRUE(holder.Supports(ISimpleInterface::Iid));
    EXPECT_FALSE(holder.Supports(IntToGuid(8)));
    holder.SetValue(42);
    EXPECT_EQ(holder.GetValue().toInt(), 42);
}

TEST(SleepPumpingMessages, WaitsThroughTheRuntimeClock)
{
    TManualClock clock;
    TClockOverride use(clock);
    SleepPumpingMessages(4000);
    // The wait must go through the replaced clock, which reports the time that was asked for.
    EXPECT_EQ(clock.Slept(), 4000);
}

} // namespace
