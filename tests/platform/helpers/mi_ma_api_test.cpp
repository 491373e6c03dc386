// The scrambler of stored fields: random seeds, the round trip of texts whose units are 1 to 255, what does
// not come back (units above 255, code 0), the short and odd forms, and a pair that is no hexadecimal.
#include "platform/helpers/mi_ma_api.h"
#include "platform/model/shop_exception.h"
#include "platform/privacy/cipher_settings.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

namespace {

TEST(MiMaApiTest, TheKeyIsTheKeysFilesThirtyOneCharacters)
{
    const QString key = TCipherSettings::ShippedValue(QStringLiteral("MiMaKey"));
    EXPECT_EQ(key.size(), 31);
    for (const QChar c : key)
        EXPECT_LT(c.unicode(), 128);
}

TEST(MiMaApiTest, TextsRoundTripThroughFreshSeeds)
{
    const TMiMaApi mima;
    QString everyCode;
    for (int c = 1; c <= 255; ++c)
        everyCode += QChar(char16_t(c));
    const QStringList cases{QStringLiteral("relay-pass-1"), QStringLiteral("a"), QStringLiteral("P@ss word&+*#%"), everyCode,
                            QString(70, u'x')};  // longer than the key: the key wraps
    const QRegularExpression upperHex(QStringLiteral("^([0-9A-F]{2})+$"));
    for (const QString &text : cases) {
        const QString first = mima.JiaMiByMiYao(text);
        EXPECT_EQ(first.size(), 2 + 2 * text.size()) << text.toStdString();
        EXPECT_TRUE(upperHex.match(first).hasMatch()) << first.toStdString();
        EXPECT_EQ(mima.JieMiByMiYao(first), text) << text.toStdString();
        // A lower-case form reads the same.
        EXPECT_EQ(mima.JieMiByMiYao(first.toLower()), text);
    }
    // The seed is drawn per call: of twenty forms of one text hardly two agree, and each reads back.
    QSet<QString> forms;
    for (int i = 0; i < 20; ++i) {
        const QString form = mima.JiaMiByMiYao(QStringLiteral("relay-pass-1"));
        forms << form;
        EXPECT_EQ(mima.JieMiByMiYao(form), QStringLiteral("relay-pass-1"));
    }
    EXPECT_GT(forms.size(), 10);
}

TEST(MiMaApiTest, UnitsOutsideOneTo255DoNotComeBack)
{
    const TMiMaApi mima;
    // The sum is taken mod 255: a Chinese character comes back as another unit, and so does code 0 (as 255),
    // except behind the seed 255 (one form in 256), where the sum is the code itself.
    EXPECT_NE(mima.JieMiByMiYao(mima.JiaMiByMiYao(QStringLiteral("中"))), QStringLiteral("中"));
    for (int i = 0; i < 50; ++i) {
        const QString form = mima.JiaMiByMiYao(QString(QChar(u'\0')));
        EXPECT_EQ(mima.JieMiByMiYao(form), QString(QChar(char16_t(form.startsWith(QLatin1String("FF")) ? 0 : 255)))) << form.toStdString();
    }
}

TEST(MiMaApiTest, ShortOddAndBrokenForms)
{
    const TMiMaApi mima;
    // The empty text is the seed alone, and reads back empty.
    const QString empty = mima.JiaMiByMiYao(QString());
    EXPECT_EQ(empty.size(), 2);
    EXPECT_TRUE(mima.JieMiByMiYao(empty).isEmpty());
    EXPECT_TRUE(mima.JieMiByMiYao(QString()).isEmpty());
    EXPECT_TRUE(mima.JieMiByMiYao(QStringLiteral("7")).isEmpty());
    // A trailing single digit is left out.
    const QString form = mima.JiaMiByMiYao(QStringLiteral("ab"));
    EXPECT_EQ(mima.JieMiByMiYao(form + u'F'), QStringLiteral("ab"));
    // A pair that is no hexadecimal raises.
    EXPECT_THROW(mima.JieMiByMiYao(form.left(4) + QStringLiteral("ZZ")), EShopException);
    EXPECT_THROW(mima.JieMiByMiYao(QStringLiteral("0x41")), EShopException);
}

} // namespace
