// The sign-in window itself under the offscreen platform: its texts, and its controls laid out inside the
// window, visible and not overlapping, in a rendered picture of the window.
#include "account_test.h"

#include "accounts/user_login_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

class UserLoginFormTest : public AccountTest {};

TEST_F(UserLoginFormTest, TheWindowShowsItsControlsWithTheirTexts)
{
    TfrmUserLogin window(*dm);
    // Answered before the window is shown, so the update question is already settled as no.
    window.Controller().Hooks().updateNeeded = [] { return false; };
    window.show();
    ASSERT_TRUE(WaitUntil([&window] { return window.isVisible(); }));
    // The condition never holds, so this waits its full 100 ms; the result is deliberately not
    // checked.
    WaitUntil([] { return false; }, 100);

    EXPECT_EQ(window.windowTitle(), QStringLiteral("用户登录"));
    const auto *login = window.findChild<QPushButton *>("Login_btn");
    const auto *exit = window.findChild<QPushButton *>("Ext_btn");
    const auto *user = window.findChild<QComboBox *>("TopUid_cbb");
    const auto *password = window.findChild<QLineEdit *>("TopPwd_edt");
    const auto *autoLogin = window.findChild<QCheckBox *>("chkAutoLogin");
    const auto *adverts = window.findChild<QWidget *>("pnlAd");
    // findChild gives null when no child has both the name and the type, so the test stops here
    // before any pointer is used.
    ASSERT_TRUE(login && exit && user && password && autoLogin && adverts);
    EXPECT_EQ(login->text(), QStringLiteral("登  录"));
    EXPECT_EQ(exit->text(), QStringLiteral("退  出"));
    EXPECT_EQ(autoLogin->text(), QStringLiteral("记住登录密码并自动登录"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(login->isDefault());
    EXPECT_EQ(adverts->height(), 100);
    // Cuts the caption out of each link label: "<a href=x>找回密码</a>" gives "找回密码</a>" after the
    // first '>', then "找回密码" before the next '<'. The comparison also fixes the order in which
    // findChildren returns the labels.
    QStringList links;
    for (const QLabel *label : window.findChildren<QLabel *>())
        if (label->text().startsWith("<a "))
            links << label->text().section('>', 1).section('<', 0, 0);
    EXPECT_EQ(links, QStringList({"注册账号", "找回密码", "在线升级", "功能更新说明"}));

    const QImage picture = window.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    QList<QRect> placed;
    // The casts give the braced list one element type, which the range loop needs to deduce it.
    for (const QWidget *control : {static_cast<const QWidget *>(login), static_cast<const QWidget *>(exit),
                                   static_cast<const QWidget *>(user), static_cast<const QWidget *>(password),
                                   static_cast<const QWidget *>(autoLogin), static_cast<const QWidget *>(adverts)}) {
        EXPECT_TRUE(control->isVisible()) << control->objectName().toStdString();
        const QRect rect(control->mapTo(&window, QPoint(0, 0)), control->size());
        // The picture is measured in device pixels but widgets in logical ones: at a ratio of 2,
        // an 800x600 picture stands for a 400x300 window.
        EXPECT_TRUE(QRect(QPoint(0, 0), picture.size() / picture.devicePixelRatio()).contains(rect))
            << control->objectName().toStdString();
        // A collapsed control would pass the overlap check below, since an empty rectangle
        // intersects nothing.
        EXPECT_GT(rect.width(), 20);
        // Comparing with the controls already placed covers each pair once; rectangles that only
        // sit side by side do not intersect.
        for (const QRect &other : placed)
            EXPECT_FALSE(rect.intersects(other)) << control->objectName().toStdString();
        placed << rect;
    }
    // The advert strip is drawn: its colour fills the top of the picture.
    EXPECT_EQ(picture.pixelColor(5, 5), QColor("#1f5fa8"));
    // Replaced before the window goes away, so a request through this hook cannot end the test
    // process.
    window.Controller().Hooks().endProcess = [](int) {};
    window.hide();
}

} // namespace
