// The advert strip against vendor-sim: the category's adverts with their easings, each picture fetched
// once and then read from the cache, the animation starting with the first picture when there are two
// adverts, stepping with wrap-around, and clicks opening only web pages.
#include "account_test.h"

#include "accounts/advert_strip.h"
#include "runtime/app_paths.h"
#include "support/test_pictures.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

namespace {

// Feeds the strip controller with adverts and pictures served by the simulator and watches what it
// shows, animates and opens. Advertise stores the list and the picture files, Request loads them
// asynchronously, and WaitUntil holds the test until the pictures are there. The opening of pages
// goes through a hook, so no browser starts. The cache directory is shared by the strips of a
// test, which lets a second strip prove that nothing is fetched twice.
class AdvertStripTest : public AccountTest {
protected:
    void Advertise(const QList<QStringList> &adverts)
    {
        sim.WithState([&](TSimState &state) {
            TJson list = TJson::Array();
            for (const QStringList &advert : adverts) {
                TJson entry = TJson::Object();
                entry.Add("target", advert.value(0));
                entry.Add("image", advert.value(1));
                // The key is left out entirely when a row has no third value, so the default
                // easing can be tested: the second advert must come out as Linear.
                if (advert.size() > 2)
                    entry.Add("interpolation", advert.value(2));
                list.Add(entry);
            }
            state.data.Set("adverts", list);
            state.files.insert("files/ad1.png", FilledPng(Qt::red));
            state.files.insert("files/ad2.png", FilledPng(Qt::blue));
        });
    }
    QString Url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path); }
};

TEST_F(AdvertStripTest, PicturesArriveThroughTheCacheAndTheStripSlides)
{
    // Pictures left by an earlier run would satisfy the test without a single download.
    QDir(TAppPaths::CacheDir()).removeRecursively();
    Advertise({{"https://www.velmora.net/a", Url("files/ad1.png"), "bounce"},
               {"javascript:alert(1)", Url("files/ad2.png")},
               {"https://www.velmora.net/c", Url("files/missing.png"), "sinusoidal"}});
    QStringList opened;
    TAdvertStripController strip("login", 3000);
    strip.openUrl = [&opened](const QString &url) { opened << url; };
    strip.SetWidth(300);
    strip.Request();
    // Waits for the first two pictures only, as the third file is not on the simulator. The size
    // is tested first so that the indexes are valid.
    ASSERT_TRUE(WaitUntil([&strip] {
        return strip.Adverts().size() == 3 && !strip.Adverts()[0].picture.isNull() && !strip.Adverts()[1].picture.isNull();
    }));
    EXPECT_EQ(sim.RequestsFor("AdListGet").value(0).Param("category"), "login");
    EXPECT_EQ(strip.Adverts()[0].easing, QEasingCurve::OutBounce);
    EXPECT_EQ(strip.Adverts()[1].easing, QEasingCurve::Linear);
    EXPECT_EQ(strip.Adverts()[2].easing, QEasingCurve::InOutSine);
    EXPECT_TRUE(strip.Adverts()[2].picture.isNull());
    EXPECT_EQ(strip.Animation().state(), QAbstractAnimation::Running);
    EXPECT_EQ(strip.Animation().startValue().toInt(), -300);
    EXPECT_EQ(strip.Animation().endValue().toInt(), 0);

    const int first = strip.Current();
    strip.Previous();
    // One step back modulo 3, written as + 2 to avoid a negative number: from 0 it leads to 2.
    EXPECT_EQ(strip.Current(), (first + 2) % 3);
    const int before = strip.Current();
    strip.Next();
    strip.Next();
    strip.Next();
    EXPECT_EQ(strip.Current(), before);

    strip.Click(0);
    // The target of this advert is a javascript address, so the click must add nothing to the
    // list.
    strip.Click(1);
    EXPECT_EQ(opened, QStringList{"https://www.velmora.net/a"});

    // A second strip reads the pictures from the cache.
    const int fetched = sim.CountFor("files/ad1.png");
    TAdvertStripController again("login", 3000);
    again.Request();
    ASSERT_TRUE(WaitUntil([&again] { return again.Adverts().size() == 3 && !again.Adverts()[0].picture.isNull(); }));
    EXPECT_EQ(sim.CountFor("files/ad1.png"), fetched);
}

TEST_F(AdvertStripTest, AFailedRequestLeavesTheStripAsItWas)
{
    sim.SetFault("AdListGet", TSimFault{.code = -15});
    TAdvertStripController strip("login", 3000);
    bool changed = false;
    // Connected before Request, so that no signal can slip by unseen.
    QObject::connect(&strip, &TAdvertStripController::Changed, [&changed] { changed = true; });
    strip.Request();
    // The condition is never true, so this simply lets 300 ms pass; that nothing changes can only
    // be seen by giving the answer time to arrive.
    WaitUntil([] { return false; }, 300);
    EXPECT_FALSE(changed);
    EXPECT_TRUE(strip.Adverts().isEmpty());
    EXPECT_EQ(strip.Animation().state(), QAbstractAnimation::Stopped);
}

} // namespace
