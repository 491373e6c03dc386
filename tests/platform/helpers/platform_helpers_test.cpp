/*
 * Tests the small helpers for text, refund states, picture data, waiting, web addresses and
 * interface lookup, mostly by direct calls with fixed inputs. Some of them work through state
 * shared by the whole process: the list of close handlers, the runtime clock, the platform runtime
 * and the current settings. Tests that change such state use a scoped override or put the old
 * value back before their locals end, because the shared state would otherwise refer to destroyed
 * objects. The quit test also needs a running application object, and it filters that object's
 * events so that the test program survives.
 */
#include "platform/helpers/platform_helpers.h"

#include "platform/helpers/local_settings.h"

#include "platform/model/extendable_object.h"
#include "platform/model/simple_interface.h"
#include "platform/model/size_3d.h"
#include "runtime/clock.h"
#include "runtime/codec.h"

#include "manual_runtime.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(TextHelpers, TrimAndBase64Tests)
{
    // The ideographic and no-break spaces are trimmed like ordinary white space, and a NUL within
    // the text is removed.
    EXPECT_EQ(TrimSpaceAndNul(QStringLiteral("\u3000 a") + QChar(0) + "b\u00A0\t\r\n\u3000"), "ab");
    // The leading NUL stops the trimming and is itself removed afterwards, so the space behind it
    // stays.
    EXPECT_EQ(TrimSpaceAndNul(QString(QChar(0)) + " x"), " x"); // a NUL is not white space
    EXPECT_TRUE(IsBase64Text(""));
    // Six characters are not a multiple of four. In the next case the line break is not counted,
    // which leaves the eight characters "abcdef==".
    EXPECT_FALSE(IsBase64Text("abcdef"));
    EXPECT_TRUE(IsBase64Text("abcd\r\nef=="));
    EXPECT_FALSE(IsBase64Text("ab-_"));
    EXPECT_TRUE(IsBase64UrlText("ab-_", true));
    // With false, a length of three passes although it is no multiple of four; the alphabet is
    // still checked, as "+" and "/" show.
    EXPECT_TRUE(IsBase64UrlText("ab-", false));
    EXPECT_FALSE(IsBase64UrlText("ab+/", false));
    EXPECT_EQ(DoubleQuotedStr("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(DefaultIfEmpty("", "d"), "d");
    EXPECT_EQ(DefaultIfEmpty("x", "d"), "x");
}

TEST(TextHelpers, NameCaseConversions)
{
    // Underscores in a row count as one break. A leading one still raises the letter after it, and
    // a trailing one just disappears.
    EXPECT_EQ(SnakeToCamelCase("order_sn__id"), "orderSnId");
    EXPECT_EQ(SnakeToCamelCase("_id"), "Id");
    EXPECT_EQ(SnakeToCamelCase("id_"), "id");
    EXPECT_EQ(DelimitedToPascalCase("pdd..order.list", '.'), "PddOrderList");
    EXPECT_EQ(DelimitedToPascalCase("pdd.order.list.get", '.'), "PddOrderListGet");
    TJson json = TJson::Parse(QByteArray(R"({"order_sn":"1","item_list":[{"goods_id":2,"sku_id":3}],"a_b":{"c_d":null}})"));
    // Renames in place and at every depth, including objects inside lists; the values, null among
    // them, stay as they are.
    CamelCaseJsonNames(json);
    EXPECT_EQ(json.ToUtf8(), R"({"orderSn":"1","itemList":[{"goodsId":2,"skuId":3}],"aB":{"cD":null}})");
    EXPECT_TRUE(IsLocalTradeFrom("importexcel"));
    EXPECT_TRUE(IsLocalTradeFrom("AdminAdd"));
    EXPECT_FALSE(IsLocalTradeFrom(""));
    EXPECT_FALSE(IsLocalTradeFrom("TAOBAO"));
}

TEST(TextHelpers, RefundStateTexts)
{
    // The status decides first: with rsNone the step rsSuccess has no effect.
    EXPECT_EQ(RefundStateToStr(TRefundStatus::rsNone, TRefundStep::rsSuccess), "NO_REFUND");
    EXPECT_EQ(RefundStateToStr(TRefundStatus::rsDone, TRefundStep::rsUnknown), "");
    EXPECT_EQ(RefundStateToStr(TRefundStatus::rsDone, TRefundStep::rsAny), "");
    // Several steps share a text, for example rsTimeout, rsOutOfDate and rsReject, so a step
    // cannot be recovered from its text.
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
        calls << "b";
        throw std::runtime_error("boom");
    });
    const int c = AddMainFormCloseHandler([&](QObject *) { calls << "c"; });
    // The exception of the second handler does not leave this call, and the handlers run in the
    // order they were added.
    NotifyMainFormClose(nullptr);
    EXPECT_EQ(calls, (QStringList{"a", "b", "c"}));
    RemoveMainFormCloseHandler(b);
    calls.clear();
    NotifyMainFormClose(nullptr);
    EXPECT_EQ(calls, (QStringList{"a", "c"}));
    // The handlers hold a reference to the local list of calls, so they must be gone before the
    // test returns.
    RemoveMainFormCloseHandler(a);
    RemoveMainFormCloseHandler(c);
}

TEST(ValueTypes, SizeGuidPictureAndSimpleInterface)
{
    TSize3D size = TSize3D::Create(10, 20, 30);
    EXPECT_DOUBLE_EQ(size.GetVolume(), 6000);
    // A volume set by hand takes precedence over the product 10 * 20 * 30 = 6000.
    size.SetVolume(5000);
    EXPECT_DOUBLE_EQ(size.GetVolume(), 5000);
    EXPECT_FALSE(size.IsEmpty());
    EXPECT_TRUE(TSize3D::Create(10, 0, 30).IsEmpty());
    // A side as small as 1e-13 counts as zero, so rounding remains do not make a size look filled.
    EXPECT_TRUE(TSize3D::Create(10, 20, 1e-13).IsEmpty());

    const QUuid guid = IntToGuid(15001);
    EXPECT_EQ(guid.data1, 0x3A99u); // in memory: 99 3A 00 00, then zeros
    EXPECT_EQ(guid.toString(), "{00003a99-0000-0000-0000-000000000000}");
    // The low 32 bits fill the first group (05060708), the next 16 the second (0304) and the top
    // 16 the third (0102).
    EXPECT_EQ(IntToGuid(0x0102030405060708LL).toString(), "{05060708-0304-0102-0000-000000000000}");

    EXPECT_EQ(DecodePictureBase64("image/png;base64," + QString::fromLatin1(Base64Encode("\x89PNG"))), "\x89PNG");
    EXPECT_EQ(DecodePictureBase64(QString::fromLatin1(Base64Encode("GIF89a"))), "GIF89a");
    // Text that is not Base64 gives an empty result, not an exception.
    EXPECT_TRUE(DecodePictureBase64("image/png;base64,@@@").isEmpty());

    TSimpleInterface holder(IntToGuid(7), QStringLiteral("440100"));
    // The holder answers to the identifier it was built with and to the general ISimpleInterface
    // one, but to no neighbouring number.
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
    // Under the override the wait is only recorded by the manual clock, so the test takes no real
    // four seconds.
    SleepPumpingMessages(4000);
    EXPECT_EQ(clock.Slept(), 4000);
}

// Counts the application's quit requests and keeps them from ending the test program.
class TQuitCounter : public QObject {
public:
    int Count = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A filter on the application object also sees events meant for other objects, hence the
        // check of the receiver. Returning true stops the event there.
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
            ++Count;
            return true;
        }
        return false;
    }
};

TEST(SleepPumpingMessages, AQuitRequestEndsTheWaitAndIsPassedOn)
{
    TQuitCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    // No clock override here: the wait runs in real time, and the request is posted about 30 ms
    // into it, while messages are being pumped.
    QTimer::singleShot(30, [] { QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit)); });
    QElapsedTimer timer;
    timer.start();
    SleepPumpingMessages(20000);
    // Half of the 20 seconds asked for leaves a slow machine ample room and still proves that the
    // wait was cut short.
    EXPECT_LT(timer.elapsed(), 10000) << "the wait ran on after the quit request";
    EXPECT_EQ(counter.Count, 0) << "the wait took the request while it waited";
    // The request was posted again for the application's own loop.
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::Quit);
    EXPECT_EQ(counter.Count, 1);
    QCoreApplication::instance()->removeEventFilter(&counter);

    timer.restart();
    SleepPumpingMessages(50);
    // Five milliseconds of slack allow for timers that fire slightly early.
    EXPECT_GE(timer.elapsed(), 45) << "without a quit request the wait lasts its time";
}

TEST(Pictures, LoadPictureFromBase64TakesOnlyPictures)
{
    QImage source(3, 2, QImage::Format_RGB32);
    source.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // PNG is lossless, so the red pixel can be compared exactly after the round trip.
    ASSERT_TRUE(source.save(&buffer, "PNG"));
    const QString base64 = QString::fromLatin1(png.toBase64());

    QImage picture;
    EXPECT_TRUE(LoadPictureFromBase64(picture, "image/png;base64," + base64));
    EXPECT_EQ(picture.size(), QSize(3, 2));
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::red));
    QImage bare;
    EXPECT_TRUE(LoadPictureFromBase64(bare, base64));
    EXPECT_EQ(bare.size(), QSize(3, 2));

    // Base64 of bytes that are no picture, and text that is no Base64, leave the picture as it was.
    EXPECT_FALSE(LoadPictureFromBase64(picture, QString::fromLatin1(QByteArray("not a picture").toBase64())));
    EXPECT_FALSE(LoadPictureFromBase64(picture, "image/png;base64,@@@"));
    EXPECT_EQ(picture.size(), QSize(3, 2));
}

TEST(OpenUrl, TheSignalCarriesTheAddressAndOnlyWebPagesAreOpened)
{
    TManualClock clock;
    TManualRuntime runtime{clock};
    // While this object lives, posted signals land in the manual runtime's list, where the test
    // can read them.
    TPlatformRuntimeOverride use(runtime);
    PostOpenUrl("https://auth.example/authorize?state=S");
    // ASSERT, because the lines below index the first signal and must not run on an empty list.
    ASSERT_EQ(runtime.SignalNames(), QStringList{"System.OpenUrl"});
    EXPECT_TRUE(runtime.Signals[0].params.IsString());
    EXPECT_EQ(OpenableUrl(runtime.Signals[0].params), QUrl("https://auth.example/authorize?state=S"));

    EXPECT_EQ(OpenableUrl(TJson("http://example.com/help")), QUrl("http://example.com/help"));
    EXPECT_EQ(OpenableUrl(TJson("HTTPS://Example.com")), QUrl("HTTPS://Example.com"));
    for (const char *refused : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "ftp://example.com/x",
                                "http://", "", "mailto:a@example.com"})
        EXPECT_TRUE(OpenableUrl(TJson(refused)).isEmpty()) << refused;
    EXPECT_TRUE(OpenableUrl(TJson::Parse(QByteArray(R"({"url":"https://example.com"})"))).isEmpty())
        << "one shape: the address itself";
}

TEST(OpenUrl, TheEmbeddedViewOpensOnlyTheVendorsHttpsPages)
{
    QTemporaryDir dir;
    TLocalSettings settings(dir.filePath(QStringLiteral("config.settings")));
    settings.Load();
    settings.SetByPath(QStringLiteral("Gateway.Domain"), TJson(QStringLiteral("gw.velmora.test")));
    // The current settings are a process-wide pointer, and the object set here is a local, so the
    // previous pointer is put back at the end.
    TLocalSettings *before = TLocalSettings::Current();
    TLocalSettings::SetCurrent(&settings);
    // The gateway's host is accepted because the settings name it, and upper case in the host
    // makes no difference.
    for (const char *vendor : {"https://www.velmora.net/help", "https://velmora.net", "https://GW.velmora.test/m?x=1"})
        EXPECT_TRUE(IsVendorPageUrl(QUrl(vendor))) << vendor;
    // A host must match at a dot: neither a longer name ending in the same letters nor the name
    // used as a prefix passes. Plain http and a user name in the address are refused as well.
    for (const char *other : {"http://www.velmora.net/help", "https://velmora.net.evil.example/", "https://evilvelmora.net/",
                              "https://user@www.velmora.net/", "file:///etc/passwd", "javascript:alert(1)", ""})
        EXPECT_FALSE(IsVendorPageUrl(QUrl(other))) << other;
    // A deployment names its own hosts.
    TJson hosts = TJson::Array();
    hosts.Add(TJson(QStringLiteral("help.example.cn")));
    // The configured list replaces the default hosts instead of adding to them: the page accepted
    // above is refused afterwards.
    settings.SetByPath(QStringLiteral("WebView.Hosts"), hosts);
    EXPECT_TRUE(IsVendorPageUrl(QUrl("https://help.example.cn/a")));
    EXPECT_FALSE(IsVendorPageUrl(QUrl("https://www.velmora.net/help")));
    TLocalSettings::SetCurrent(before);
}

class TFruit : public TExtendableObject {};
class TApple : public TFruit {};

TEST(TryIntfAsClass, FindsTheObjectOfAClassOrItsDescendants)
{
    const IInterfacePtr apple = std::make_shared<TApple>();
    std::shared_ptr<TFruit> fruit;
    EXPECT_TRUE(TryIntfAsClass(apple, fruit));
    // The result must be the very object behind the interface, not a copy.
    EXPECT_EQ(fruit.get(), dynamic_cast<TFruit *>(apple.get()));
    const IInterfacePtr plain = std::make_shared<TFruit>();
    std::shared_ptr<TApple> untouched = std::make_shared<TApple>();
    const TApple *before = untouched.get();
    EXPECT_FALSE(TryIntfAsClass(plain, untouched));
    // A failed lookup leaves the target pointer as it was, so callers have to go by the return
    // value, not by whether the pointer is set.
    EXPECT_EQ(untouched.get(), before);
    EXPECT_FALSE(TryIntfAsClass(IInterfacePtr(), untouched));
}

} // namespace
