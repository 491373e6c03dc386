// picture_ex.h — pictures for the windows: loading an image file of any common kind with a placeholder
// when it cannot be read, a picture that also loads from a web address or a built-in resource, an image
// control that shows one of the built-in status pictures by name, and a small sorted name/value table
// that rides on any control.
#pragma once

#include <QImage>
#include <QLabel>
#include <QObject>
#include <QString>

#include <utility>
#include <vector>

class QIODevice;
class QMovie;

// Puts the file's image into picture: true when it now holds it. A missing or unreadable file gives the
// placeholder ("图片加载失败") and false, with a log line for the unreadable one; nothing raises.
bool LoadPictureFromFile(QImage &picture, const QString &file);
// The 256 x 256 placeholder of a picture that could not be loaded.
QImage FailedPicturePlaceholder();

// A picture that loads from files, streams, built-in resources and web addresses; whatever image format
// the imaging library can decode is accepted (the format is told from the content, not the name).
class TPictureEx {
public:
    TPictureEx() = default;

    const QImage &Image() const { return FImage; }
    bool IsEmpty() const { return FImage.isNull(); }

    // Raise EShopException when the data is no image the library can read.
    void LoadFromFile(const QString &file);
    void LoadFromStream(QIODevice &stream);
    void LoadFromData(const QByteArray &data);
    // An address starting with "HTTP" (any case) is downloaded through the request pool and loaded; no
    // data changes nothing. Anything else is a file name.
    void LoadFromURL(const QString &address);
    // The built-in picture of that name (":/images/<name>.*"); nothing changes when there is none.
    void LoadFromResource(const QString &name);

    static TPictureEx CreateFromFile(const QString &file);
    static TPictureEx CreateFromStream(QIODevice &stream);
    static TPictureEx CreateFromResource(const QString &name);
    static TPictureEx CreateFromURL(const QString &address);

    // The built-in file of a picture name, empty when there is none.
    static QString ResourcePath(const QString &name);

private:
    QImage FImage;
};

enum class TImgTypeEnum {
    NoneImg,
    Loading16Gif,
    Loading32Gif,
    Loading142Gif,
    LoadingBarGif,
    LoadingBigGif,
    LoadingRenRenGif,
    LoadingTmallGif,
    Loading64ShuangGif,
    TanHao32Png,
    TipBlack32Png,
    True32Png,
    TrueRed32Png,
};
// The value's name, which is also its built-in picture's name ("Loading16Gif").
QString ImgTypeName(TImgTypeEnum kind);
// The control size the picture sets; an invalid size for NoneImg (the size stays).
QSize ImgTypeSize(TImgTypeEnum kind);

// An image control showing one built-in status picture; GIFs animate at AnimateSpeed (percent).
class TImagePlus : public QLabel {
    Q_OBJECT
public:
    explicit TImagePlus(QWidget *parent = nullptr);
    ~TImagePlus() override;

    TImgTypeEnum ImgTypeEnum() const { return FImgTypeEnum; }
    // Raises EShopException when the program lacks the picture.
    void SetImgTypeEnum(TImgTypeEnum kind);
    int AnimateSpeed() const { return FAnimateSpeed; }
    // Applied at the next change of picture.
    void SetAnimateSpeed(int speed) { FAnimateSpeed = speed; }
    void ImgShow(TImgTypeEnum kind, int animateSpeed);
    void ImgHide() { SetImgTypeEnum(TImgTypeEnum::NoneImg); }

    QMovie *Animation() const { return FMovie; }

private:
    TImgTypeEnum FImgTypeEnum = TImgTypeEnum::NoneImg;
    int FAnimateSpeed = 300;
    QMovie *FMovie = nullptr;
};

// A name/value table carried by a control (its owner frees it with itself); names are kept in ascending
// order and compared without regard to letter case.
class TComponentValues : public QObject {
    Q_OBJECT
public:
    using TPairs = std::vector<std::pair<QString, QString>>;
    // The pairs must already be in ascending order of their names.
    explicit TComponentValues(QObject *owner, TPairs pairs = {});

    // Empty for a name that is not there.
    QString GetValues(const QString &name) const;
    // Adds or replaces the pair; an empty value removes an existing pair (a new one is still added).
    void SetValues(const QString &name, const QString &value);
    const TPairs &Pairs() const { return FPairs; }

    // The table on a control, created on first use.
    static TComponentValues *Of(QObject *control);

private:
    // The position of name, or where it would go (found false).
    qsizetype Find(const QString &name, bool &found) const;

    TPairs FPairs;
};
