// fs_picture_helper.h — what a picture object can show (TfsPictureHelper): a file read by its content
// whatever its name says, the placeholder when it cannot be read, and the text watermark whose
// checkerboard lets half the ink through. Templates name the two in a picture object's members (a
// picture's file, a "watermark" object); no script calls them.
#pragma once

#include <QImage>
#include <QString>

struct TfsPictureHelper {
    // The 256×256 placeholder: grey "图片加载失败" in 黑体 14 pt on white.
    static QImage Placeholder();
    // The file's picture (any common format, detected by content); the placeholder when it is missing or
    // cannot be read.
    static QImage SmartLoadFile(const QString &fileName);
    // The text drawn black on white at the top-left of an image of the text's size, then: white pixels
    // transparent; every other pixel keeps its colour with alpha when row + column is even and 0 when odd.
    // An empty text gives a null image.
    static QImage CreateWatermark(const QString &text, const QString &fontName, int fontSize, int alpha, bool bold);
};
