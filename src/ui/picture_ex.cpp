/*
 * Loads pictures and shows them, and keeps small name/value tables on controls. File, stream,
 * memory and web data all end in one reader, which turns away cut-short JPEGs before the imaging
 * library decodes them. Callers choose how failure looks: the free loading function swaps in a
 * placeholder and returns false, while the picture class raises and keeps the image it had. The
 * status control finds its picture through the class's resource lookup, then plays it as a movie
 * or shows it as a still. The table keeps its pairs sorted so that both lookups and inserts can
 * use a binary search.
 */
#include "ui/picture_ex.h"

#include "platform/model/shop_exception.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMovie>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace {

const QString PictureExLogTag = QStringLiteral("图片");

// The image class a file's first bytes name; empty for any other content.
QByteArray FormatFromSignature(const QByteArray &head)
{
    if (head.startsWith("BM"))
        return "bmp";
    if (head.startsWith("\xFF\xD8"))
        return "jpeg";
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return "png";
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return "gif";
    return QByteArray();
}

// A JPEG whose end marker is missing was cut short; the decoder would fill the rest with grey. The marker
// is found by walking the segments and the coded data, so bytes a program appended after it (a trailer, a
// second picture) and end markers inside an embedded thumbnail do not decide it.
bool IsTruncatedJpeg(const QByteArray &data)
{
    // The bytes are read as unsigned, because a plain char may be signed and 0xFF would then not
    // compare equal.
    const auto byte = [&data](qsizetype at) { return quint8(data[at]); };
    const qsizetype size = data.size();
    qsizetype at = 2;  // after the start marker
    while (at + 1 < size) {
        if (byte(at) != 0xFF) {
            ++at;  // garbage between segments: decoders skip it too
            continue;
        }
        const quint8 marker = byte(at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9)
            return false;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
            at += 2;
            continue;
        }
        if (at + 3 >= size)
            return true;
        // The length is big-endian and counts its own two bytes but not the marker. Bytes 00 10
        // give 16, so the next segment starts 18 bytes on; a value below 2 is impossible and
        // counts as damage.
        const qsizetype length = (qsizetype(byte(at + 2)) << 8) | byte(at + 3);
        if (length < 2)
            return true;
        at += 2 + length;
        if (marker != 0xDA)
            continue;
        // Coded data after a scan header runs to the next marker that is neither a stuffed 0xFF nor a
        // restart marker.
        while (at + 1 < size) {
            if (byte(at) == 0xFF && byte(at + 1) != 0x00 && !(byte(at + 1) >= 0xD0 && byte(at + 1) <= 0xD7))
                break;
            ++at;
        }
    }
    // Running off the end without meeting an end marker, even in the middle of coded data, means
    // the picture is incomplete.
    return true;
}

// Reads one image from the data; the format is told from the content unless one is named.
QImage ReadImage(const QByteArray &data, const QByteArray &format, QString *error)
{
    // The check also runs when the caller names no format, since the start marker alone shows that
    // the data is a JPEG.
    if (format == "jpeg" || (format.isEmpty() && data.startsWith("\xFF\xD8"))) {
        if (IsTruncatedJpeg(data)) {
            if (error)
                *error = QStringLiteral("JPEG 数据不完整");
            return QImage();
        }
    }
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // Content detection is on only when no format is named; with a name, the reader keeps to that
    // decoder.
    reader.setDecideFormatFromContent(format.isEmpty());
    QImage image = reader.read();
    if (image.isNull() && error)
        *error = reader.errorString();
    return image;
}

// Decodes into a local image first, so a failure raises with target unchanged. The text in what
// ends up in the message to tell the sources apart.
void LoadOrRaise(QImage &target, const QByteArray &data, const QString &what)
{
    QString error;
    QImage image = ReadImage(data, QByteArray(), &error);
    if (image.isNull())
        throw EShopException(-2, QStringLiteral("无法加载图片 %1: %2").arg(what, error));
    target = std::move(image);
}

} // namespace

// Draws text, so it needs a running QGuiApplication.
QImage FailedPicturePlaceholder()
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("黑体"));
    font.setPointSize(14);
    painter.setFont(font);
    painter.setPen(Qt::gray);
    painter.drawText(QRect(0, 0, 255, 255), Qt::AlignCenter, QStringLiteral("图片加载失败"));
    return image;
}

// Picture is overwritten on every path, either with the decoded image or with the placeholder, so
// the caller can show it without looking at the result.
bool LoadPictureFromFile(QImage &picture, const QString &file)
{
    // A file that does not exist is answered without a log line; only the later failures are
    // logged.
    if (!QFileInfo::exists(file)) {
        picture = FailedPicturePlaceholder();
        return false;
    }
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        TLog::Error(PictureExLogTag, QStringLiteral("加载图片 %1 时出错:%2").arg(file, input.errorString()));
        picture = FailedPicturePlaceholder();
        return false;
    }
    const QByteArray data = input.readAll();
    // Whatever the library decodes, told from the content; then the four kinds by their signature.
    QString error;
    QImage image = ReadImage(data, QByteArray(), &error);
    if (image.isNull()) {
        // Eight bytes are enough for the longest signature tested, the PNG one. A cut-short JPEG
        // gets here too, but the second read turns it away again, so it ends as the placeholder.
        const QByteArray format = FormatFromSignature(data.left(8));
        if (!format.isEmpty())
            image = ReadImage(data, format, &error);
    }
    if (image.isNull()) {
        TLog::Error(PictureExLogTag, QStringLiteral("加载图片 %1 时出错:%2").arg(file, error));
        picture = FailedPicturePlaceholder();
        return false;
    }
    picture = std::move(image);
    return true;
}

// ---- TPictureEx

void TPictureEx::LoadFromFile(const QString &file)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        throw EShopException(-2, QStringLiteral("无法打开图片文件 %1: %2").arg(file, input.errorString()));
    LoadOrRaise(FImage, input.readAll(), file);
}

// Reads from the stream's current position to its end; the caller keeps the stream.
void TPictureEx::LoadFromStream(QIODevice &stream)
{
    LoadOrRaise(FImage, stream.readAll(), QStringLiteral("数据流"));
}

void TPictureEx::LoadFromData(const QByteArray &data)
{
    LoadOrRaise(FImage, data, QStringLiteral("数据"));
}

void TPictureEx::LoadFromURL(const QString &address)
{
    // The prefix also covers "https" addresses.
    if (!address.startsWith(QLatin1String("HTTP"), Qt::CaseInsensitive)) {
        LoadFromFile(address);
        return;
    }
    THttpRequest request;
    request.method = "GET";
    request.url = address;
    const THttpReply reply = THttpPool::Shared().Send(request);
    // A failed download only leaves a warning and the old image. A 200 reply whose body is no
    // readable image still raises, through LoadOrRaise.
    if (reply.status != 200 || reply.body.isEmpty()) {
        TLog::Warning(PictureExLogTag, QStringLiteral("下载图片 %1 失败:%2 %3").arg(address).arg(reply.status).arg(reply.statusText));
        return;
    }
    LoadOrRaise(FImage, reply.body, address);
}

QString TPictureEx::ResourcePath(const QString &name)
{
    // The first suffix that exists wins, so a name stored as both .png and .gif gives the .png.
    for (const char *suffix : {".png", ".gif", ".jpg", ".bmp"}) {
        const QString path = QStringLiteral(":/images/") + name + QLatin1String(suffix);
        if (QFile::exists(path))
            return path;
    }
    return QString();
}

// A missing name is passed over quietly, so CreateFromResource then returns an empty picture; a
// resource that exists but cannot be decoded raises.
void TPictureEx::LoadFromResource(const QString &name)
{
    const QString path = ResourcePath(name);
    if (!path.isEmpty())
        LoadFromFile(path);
}

TPictureEx TPictureEx::CreateFromFile(const QString &file)
{
    TPictureEx picture;
    picture.LoadFromFile(file);
    return picture;
}

TPictureEx TPictureEx::CreateFromStream(QIODevice &stream)
{
    TPictureEx picture;
    picture.LoadFromStream(stream);
    return picture;
}

TPictureEx TPictureEx::CreateFromResource(const QString &name)
{
    TPictureEx picture;
    picture.LoadFromResource(name);
    return picture;
}

TPictureEx TPictureEx::CreateFromURL(const QString &address)
{
    TPictureEx picture;
    picture.LoadFromURL(address);
    return picture;
}

// ---- TImagePlus

QString ImgTypeName(TImgTypeEnum kind)
{
    // Indexed by the enum's value, so the order must match TImgTypeEnum exactly: Loading16Gif is 1
    // and takes the second entry. A new enum value needs its name at the same place here.
    static const char *const names[] = {"NoneImg",       "Loading16Gif",     "Loading32Gif",    "Loading142Gif",
                                        "LoadingBarGif", "LoadingBigGif",    "LoadingRenRenGif", "LoadingTmallGif",
                                        "Loading64ShuangGif", "TanHao32Png", "TipBlack32Png",    "True32Png",
                                        "TrueRed32Png"};
    return QString::fromLatin1(names[int(kind)]);
}

QSize ImgTypeSize(TImgTypeEnum kind)
{
    // There is no default label, so a compiler that checks enum switches can point out a value
    // added without a size.
    switch (kind) {
    case TImgTypeEnum::NoneImg: return QSize();
    case TImgTypeEnum::Loading16Gif: return {16, 16};
    case TImgTypeEnum::Loading32Gif: return {32, 32};
    case TImgTypeEnum::Loading142Gif: return {142, 142};
    case TImgTypeEnum::LoadingBarGif: return {305, 23};
    case TImgTypeEnum::LoadingBigGif: return {124, 124};
    case TImgTypeEnum::LoadingRenRenGif: return {16, 11};
    case TImgTypeEnum::LoadingTmallGif: return {128, 128};
    case TImgTypeEnum::Loading64ShuangGif: return {64, 64};
    case TImgTypeEnum::TanHao32Png:
    case TImgTypeEnum::TipBlack32Png:
    case TImgTypeEnum::True32Png:
    case TImgTypeEnum::TrueRed32Png: return {32, 32};
    }
    return QSize();
}

TImagePlus::TImagePlus(QWidget *parent) : QLabel(parent)
{
    resize(32, 32);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setAlignment(Qt::AlignCenter);
}

TImagePlus::~TImagePlus() = default;

// The speed is stored first because SetImgTypeEnum reads it when it starts the movie. If kind is
// already showing, the running movie keeps its old speed.
void TImagePlus::ImgShow(TImgTypeEnum kind, int animateSpeed)
{
    FAnimateSpeed = animateSpeed;
    SetImgTypeEnum(kind);
}

void TImagePlus::SetImgTypeEnum(TImgTypeEnum kind)
{
    if (kind == FImgTypeEnum)
        return;
    if (kind == TImgTypeEnum::NoneImg) {
        clear();
        delete FMovie;
        FMovie = nullptr;
        FImgTypeEnum = kind;
        return;
    }
    const QString name = ImgTypeName(kind);
    // The lookup comes before any change, so when it raises, the control still shows its former
    // picture and kind.
    const QString path = TPictureEx::ResourcePath(name);
    if (path.isEmpty())
        throw EShopException(-2, QStringLiteral("找不到资源 %1").arg(name));
    resize(ImgTypeSize(kind));
    delete FMovie;
    FMovie = nullptr;
    // The suffix found decides between movie and still, not the enum name. The movie is a child of
    // the control, which frees it if no later change does.
    if (path.endsWith(QLatin1String(".gif"))) {
        FMovie = new QMovie(path, QByteArray(), this);
        FMovie->setSpeed(FAnimateSpeed);
        setMovie(FMovie);
        FMovie->start();
    } else {
        setPixmap(QPixmap(path));
    }
    // Set last, once the picture is in place, because the early return above relies on it matching
    // what is shown.
    FImgTypeEnum = kind;
}

// ---- TComponentValues

TComponentValues::TComponentValues(QObject *owner, TPairs pairs) : QObject(owner), FPairs(std::move(pairs))
{
    // Of() finds the table by this object name, so the two strings must stay the same.
    setObjectName(QStringLiteral("TComponentValues"));
}

TComponentValues *TComponentValues::Of(QObject *control)
{
    if (!control)
        return nullptr;
    // Only direct children are searched; otherwise a container would pick up the table of a
    // control inside it.
    if (auto *values = control->findChild<TComponentValues *>(QStringLiteral("TComponentValues"), Qt::FindDirectChildrenOnly))
        return values;
    return new TComponentValues(control);
}

qsizetype TComponentValues::Find(const QString &name, bool &found) const
{
    // A halving search over the sorted names.
    const auto at = std::lower_bound(FPairs.begin(), FPairs.end(), name, [](const auto &pair, const QString &key) {
        return pair.first.compare(key, Qt::CaseInsensitive) < 0;
    });
    // lower_bound gives the first name not below the key, so one more comparison tells a match
    // from an insert position. With "a" and "c" stored, "B" gives position 1 and found false,
    // while "C" gives 1 and true.
    found = at != FPairs.end() && at->first.compare(name, Qt::CaseInsensitive) == 0;
    return at - FPairs.begin();
}

QString TComponentValues::GetValues(const QString &name) const
{
    bool found = false;
    const qsizetype at = Find(name, found);
    return found ? FPairs[size_t(at)].second : QString();
}

void TComponentValues::SetValues(const QString &name, const QString &value)
{
    bool found = false;
    const qsizetype at = Find(name, found);
    // Inserting at the position Find returned keeps the order that the next search depends on.
    if (!found)
        FPairs.insert(FPairs.begin() + at, {name, value});
    else if (value.isEmpty())
        FPairs.erase(FPairs.begin() + at);
    else
        FPairs[size_t(at)] = {name, value};
}
