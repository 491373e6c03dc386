// The notification window on the offscreen platform: placed on the corner of the screen, one per id,
// "关闭" frees it, and "我知道了，不再提醒" marks a page notification read or asks before switching a local
// kind off.
#include "ui/notify_form.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace {

// Runs five passes because handling one event can post another that waits for the next pass.
// Objects given to deleteLater() are not freed here, since processEvents() outside a running event
// loop leaves DeferredDelete events queued.
void Settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

TEST(NotifyFormTest, AWindowSitsOnTheScreensBottomRightCornerOncePerId)
{
    TNotifyWindows windows;
    windows.Open({QStringLiteral("BuyerAddr"), QStringLiteral("重要提示"), QString(), QStringLiteral("<b>订单 T1 已打印</b>"), 8, true});
    Settle();
    TfrmNotify *window = windows.Window(QStringLiteral("BuyerAddr"));
    ASSERT_NE(window, nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = window->frameGeometry();
    // Left plus width gives the edge itself, whereas QRect::right() is one pixel less; the same
    // holds for the vertical check.
    EXPECT_EQ(frame.left() + frame.width(), screen.left() + screen.width());
    EXPECT_EQ(frame.top() + frame.height(), screen.top() + screen.height());
    EXPECT_EQ(window->size(), QSize(598, 385));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("重要提示"));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(window->Content()->toPlainText().contains(QStringLiteral("订单 T1 已打印")));
    EXPECT_TRUE(windows.BringToTop(QStringLiteral("BuyerAddr")));
    // This id was never opened, so false means there is no window to raise.
    EXPECT_FALSE(windows.BringToTop(QStringLiteral("TaobaoUrge")));

    window->CloseButton()->click();
    Settle();
    // The window is freed through a DeferredDelete event, which has to be sent by hand here; only
    // then can the lookup below find nothing.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(windows.Window(QStringLiteral("BuyerAddr")), nullptr);
    EXPECT_FALSE(windows.BringToTop(QStringLiteral("BuyerAddr")));
}

TEST(NotifyFormTest, TheDisableButtonMarksAPageReadAndAsksForALocalKind)
{
    TNotifyWindows windows;
    QStringList read, disabled;
    bool answer = false;
    windows.OnMarkRead = [&](const QString &id) { read << id; };
    windows.OnDisableLocal = [&](const QString &kind) { disabled << kind; };
    windows.ConfirmDisable = [&] { return answer; };
    windows.Open({QStringLiteral("n1"), QStringLiteral("通知"), QStringLiteral("https://www.velmora.net/n1"), QString(), 8, false});
    windows.Open({QStringLiteral("SkuChanges"), QStringLiteral("重要提示"), QString(), QStringLiteral("<p>x</p>"), 8, true});
    Settle();
    // The page is shown as its address, never run.
    EXPECT_TRUE(windows.Window(QStringLiteral("n1"))->Content()->toPlainText().contains(QStringLiteral("https://www.velmora.net/n1")));
    // With answer still false the refusal must leave the list empty. The second click gets true
    // and records the kind exactly once, while the window stays open.
    windows.Window(QStringLiteral("SkuChanges"))->DisableButton()->click();
    EXPECT_TRUE(disabled.isEmpty());
    answer = true;
    windows.Window(QStringLiteral("SkuChanges"))->DisableButton()->click();
    EXPECT_EQ(disabled, QStringList{QStringLiteral("SkuChanges")});
    EXPECT_NE(windows.Window(QStringLiteral("SkuChanges")), nullptr);
    // This window was opened with false as the last field, so its button goes to OnMarkRead
    // without asking, and the window then frees itself.
    windows.Window(QStringLiteral("n1"))->DisableButton()->click();
    Settle();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(read, QStringList{QStringLiteral("n1")});
    EXPECT_EQ(windows.Window(QStringLiteral("n1")), nullptr);
}

} // namespace
