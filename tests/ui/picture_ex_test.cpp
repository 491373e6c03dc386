// Pictures: files of every common kind load whatever their name says, missing, truncated and foreign
// files give the placeholder; the built-in status pictures show in their sizes and animate at their speed;
// a control's name/value table keeps its names sorted without regard to case.
#include "ui/picture_ex.h"

#include "platform/model/shop_exception.h"

#include <QBuffer>
#include <QFile>
#include <QMovie>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A single colour all over keeps the centre pixel predictable even after lossy compression.
QImage Sample()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 200));
    return image;
}

// Encodes the sample in memory. It checks with EXPECT because ASSERT cannot be used in a function
// that returns a value; if the format cannot be written, the failure names it.
QByteArray Encoded(const char *format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(Sample().save(&buffer, format)) << format;
    return data;
}

class PictureFileTest : public testing::Test {
protected:
    // The file object closes at the end of the function, which flushes the data before the caller
    // opens the path. Writing a name again replaces the earlier content.
    QString Write(const QString &name, const QByteArray &data)
    {
        const QString path = FDir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path;
    }
    // Deletes the directory and its files when the fixture goes away, so tests don't see each
    // other's files.
    QTemporaryDir FDir;
};

// Pairs the encoding of the content with the name on disk. A png called logo.jpg loads only if the
// loader goes by the content.
struct TPictureCase {
    const char *name;
    const char *format;
    const char *fileName;  // the name need not fit the content
};
// GoogleTest finds this by its parameter type and prints the name; otherwise it would dump the raw
// bytes of the struct.
void PrintTo(const TPictureCase &c, std::ostream *os) { *os << c.name; }

const TPictureCase PictureCases[] = {
    {"Png", "png", "logo.png"},
    {"PngNamedJpg", "png", "logo.jpg"},
    {"Bitmap", "bmp", "logo.dat"},
    {"Jpeg", "jpeg", "logo.jpeg"},
    {"Icon", "ico", "logo.ico"},
};

// Adds the case parameter to the file fixture, so Write and the temporary directory are available
// to each case.
class PictureKindTest : public PictureFileTest, public testing::WithParamInterface<TPictureCase> {};

TEST_P(PictureKindTest, LoadsTheImageWhateverTheFileIsCalled)
{
    const QString path = Write(QString::fromLatin1(GetParam().fileName), Encoded(GetParam().format));
    QImage picture;
    EXPECT_TRUE(LoadPictureFromFile(picture, path));
    EXPECT_EQ(picture.size(), QSize(40, 30));
    const QColor centre = picture.pixelColor(20, 15);
    // JPEG is lossy, so the colour may be off by up to 8 a channel; the same tolerance serves the
    // exact formats.
    EXPECT_NEAR(centre.blue(), 200, 8);
    EXPECT_NEAR(centre.green(), 120, 8);
}

INSTANTIATE_TEST_SUITE_P(Table, PictureKindTest, testing::ValuesIn(PictureCases),
                         [](const testing::TestParamInfo<TPictureCase> &i) { return std::string(i.param.name); });

TEST_F(PictureFileTest, AJpegWithBytesAfterItsEndLoads)
{
    // Cameras and editors append data after the end marker; the picture itself is whole.
    const QByteArray jpeg = Encoded("jpeg");
    // The length of 4 is given because the bytes are zeros, and a plain string would end at the
    // first one. The last trailer is a whole picture of another kind, which must not replace the
    // JPEG in front of it.
    for (const QByteArray &trailer : {QByteArray("\x00\x00\x00\x00", 4), QByteArray("appended notes"), Encoded("png")}) {
        QImage picture;
        EXPECT_TRUE(LoadPictureFromFile(picture, Write(QStringLiteral("tail.jpg"), jpeg + trailer))) << trailer.size();
        EXPECT_EQ(picture.size(), QSize(40, 30));
    }
    // Cut inside the coded data it is still cut, whatever follows the cut.
    QImage picture;
    // The end marker takes two bytes, so dropping ten also removes some of the coded data.
    EXPECT_FALSE(LoadPictureFromFile(picture, Write(QStringLiteral("cut.jpg"), jpeg.left(jpeg.size() - 10))));
}

TEST_F(PictureFileTest, MissingTruncatedAndForeignFilesGiveThePlaceholder)
{
    const QImage placeholder = FailedPicturePlaceholder();
    EXPECT_EQ(placeholder.size(), QSize(256, 256));
    // Grey text in the middle of a white picture.
    bool grey = false;
    // Scans the middle row from x = 60 to 199 and stops at the first pixel that is not white. The
    // exact shape of the text depends on the font, so nothing finer is checked.
    for (int x = 60; x < 200 && !grey; ++x)
        grey = placeholder.pixelColor(x, 128) != QColor(Qt::white);
    EXPECT_TRUE(grey);

    // Starts from a real image, so that equality with the placeholder proves the failed load
    // replaced it rather than left it alone.
    QImage picture = Sample();
    EXPECT_FALSE(LoadPictureFromFile(picture, FDir.filePath(QStringLiteral("none.png"))));
    EXPECT_EQ(picture, placeholder);

    const QByteArray jpeg = Encoded("jpeg");
    picture = Sample();
    // Half the file still has a valid header, so recognising the format is not enough: the decoder
    // has to notice the missing data.
    EXPECT_FALSE(LoadPictureFromFile(picture, Write(QStringLiteral("cut.jpg"), jpeg.left(jpeg.size() / 2))));
    EXPECT_EQ(picture, placeholder);

    picture = Sample();
    // Plain text under a picture name, the reverse of the cases above where a picture has a
    // misleading name.
    EXPECT_FALSE(LoadPictureFromFile(picture, Write(QStringLiteral("notes.png"), "这不是图片")));
    EXPECT_EQ(picture, placeholder);
}

TEST_F(PictureFileTest, PictureExLoadsFilesStreamsAndResourcesAndRaisesOnForeignData)
{
    const QString path = Write(QStringLiteral("a.bin"), Encoded("png"));
    EXPECT_EQ(TPictureEx::CreateFromFile(path).Image().size(), QSize(40, 30));
    // Without "http" in front an address is a file name.
    EXPECT_EQ(TPictureEx::CreateFromURL(path).Image().size(), QSize(40, 30));
    QByteArray data = Encoded("bmp");
    QBuffer stream(&data);
    stream.open(QIODevice::ReadOnly);
    EXPECT_EQ(TPictureEx::CreateFromStream(stream).Image().size(), QSize(40, 30));

    EXPECT_EQ(TPictureEx::CreateFromResource(QStringLiteral("True32Png")).Image().size(), QSize(32, 32));
    // Starts with a loaded picture to show that an unknown resource name leaves the old one in
    // place, without an exception or a placeholder.
    TPictureEx kept = TPictureEx::CreateFromFile(path);
    kept.LoadFromResource(QStringLiteral("NoSuchPicture"));
    EXPECT_EQ(kept.Image().size(), QSize(40, 30));
    // A download that gives nothing changes nothing.
    kept.LoadFromURL(QStringLiteral("HTTP://127.0.0.1:1/logo.png"));
    EXPECT_EQ(kept.Image().size(), QSize(40, 30));

    // Here unreadable content raises an exception, unlike LoadPictureFromFile, which returns false
    // and supplies the placeholder.
    EXPECT_THROW(TPictureEx::CreateFromFile(Write(QStringLiteral("b.bin"), "garbage")), EShopException);
}

class ImagePlusKindTest : public testing::TestWithParam<int> {};

TEST_P(ImagePlusKindTest, EveryBuiltInPictureShowsInItsSize)
{
    const auto kind = TImgTypeEnum(GetParam());
    TImagePlus image;
    image.SetImgTypeEnum(kind);
    EXPECT_EQ(image.size(), ImgTypeSize(kind));
    // The kind's name decides how it is shown: names ending in Gif play through a QMovie at the
    // kind's own size, the others are still pixmaps of 32 by 32.
    if (ImgTypeName(kind).endsWith(QLatin1String("Gif"))) {
        ASSERT_TRUE(image.Animation());
        EXPECT_TRUE(image.Animation()->isValid());
        EXPECT_GT(image.Animation()->frameCount(), 1);
        EXPECT_EQ(image.Animation()->currentImage().size(), ImgTypeSize(kind));
    } else {
        EXPECT_FALSE(image.pixmap().isNull());
        EXPECT_EQ(image.pixmap().size(), QSize(32, 32));
    }
}

// The end of the range is exclusive, so the kinds 1 to 12 are tested.
INSTANTIATE_TEST_SUITE_P(Kinds, ImagePlusKindTest, testing::Range(1, 13),
                         [](const testing::TestParamInfo<int> &i) { return ImgTypeName(TImgTypeEnum(i.param)).toStdString(); });

TEST(ImagePlusTest, ShowAnimatesAtTheGivenSpeedAndHideKeepsTheSize)
{
    TImagePlus image;
    EXPECT_EQ(image.ImgTypeEnum(), TImgTypeEnum::NoneImg);
    EXPECT_EQ(image.AnimateSpeed(), 300);
    EXPECT_EQ(image.size(), QSize(32, 32));
    image.ImgShow(TImgTypeEnum::LoadingBarGif, 100);
    EXPECT_EQ(image.size(), QSize(305, 23));
    ASSERT_TRUE(image.Animation());
    // QMovie counts speed in percent of the normal rate, so 100 plays the picture as it was made.
    EXPECT_EQ(image.Animation()->speed(), 100);
    EXPECT_EQ(image.Animation()->state(), QMovie::Running);
    // The same picture again does not reload it; a new speed waits for the next picture.
    QMovie *movie = image.Animation();
    image.SetAnimateSpeed(50);
    image.SetImgTypeEnum(TImgTypeEnum::LoadingBarGif);
    EXPECT_EQ(image.Animation(), movie);
    EXPECT_EQ(movie->speed(), 100);
    image.SetImgTypeEnum(TImgTypeEnum::Loading32Gif);
    EXPECT_EQ(image.Animation()->speed(), 50);

    image.ImgHide();
    EXPECT_EQ(image.ImgTypeEnum(), TImgTypeEnum::NoneImg);
    EXPECT_FALSE(image.Animation());
    EXPECT_TRUE(image.pixmap().isNull());
    EXPECT_EQ(image.size(), QSize(32, 32));
}

TEST(ComponentValuesTest, NamesStaySortedAndIgnoreLetterCase)
{
    QObject control;
    TComponentValues *values = TComponentValues::Of(&control);
    // The table belongs to the control: asking a second time returns the same object, so values
    // set through one pointer are seen through the other.
    EXPECT_EQ(TComponentValues::Of(&control), values);
    values->SetValues(QStringLiteral("shop"), QStringLiteral("pdd_a"));
    values->SetValues(QStringLiteral("Kind"), QStringLiteral("Pdd"));
    values->SetValues(QStringLiteral("empty"), QString());  // a new name is added even without a value
    ASSERT_EQ(values->Pairs().size(), 3u);
    // Comparing by character code would put "Kind" first, since capitals sort before small
    // letters. Ignoring case gives empty, Kind, shop.
    EXPECT_EQ(values->Pairs()[0].first, QStringLiteral("empty"));
    EXPECT_EQ(values->Pairs()[1].first, QStringLiteral("Kind"));
    EXPECT_EQ(values->GetValues(QStringLiteral("KIND")), QStringLiteral("Pdd"));
    EXPECT_TRUE(values->GetValues(QStringLiteral("missing")).isEmpty());

    values->SetValues(QStringLiteral("SHOP"), QStringLiteral("pdd_b"));
    // Setting a name in another letter case updates the existing entry and takes over the new
    // spelling as well as the value.
    EXPECT_EQ(values->Pairs()[2], (std::pair<QString, QString>(QStringLiteral("SHOP"), QStringLiteral("pdd_b"))));
    // An empty value removes a name that is already there, so three pairs become two, whereas a
    // new name with an empty value is added.
    values->SetValues(QStringLiteral("kind"), QString());
    EXPECT_EQ(values->Pairs().size(), 2u);
    EXPECT_TRUE(values->GetValues(QStringLiteral("Kind")).isEmpty());

    TComponentValues given(&control, {{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("B"), QStringLiteral("2")}});
    EXPECT_EQ(given.GetValues(QStringLiteral("b")), QStringLiteral("2"));
}

} // namespace
