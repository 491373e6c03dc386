/*
 * Renders a PDF to PNG page images with pdftoppm and runs the ZXing reader over them in greyscale.
 * QR pages are read whole, Code 128 pages in overlapping strips. The decoded texts land in a set,
 * so a code met in two strips or on two pages appears once, and a PDF that yields no images gives
 * an empty set.
 */
#include "support/printed_barcodes.h"

// Results as UTF-8 text.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

QSet<QString> PrintedBarcodes(const QString &pdf, TPrintedCode code)
{
    QTemporaryDir pages;
    const QString prefix = pages.filePath(QStringLiteral("page"));
    QProcess render;
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-png"), pdf, prefix});
    render.waitForFinished(120000);
    ZXing::DecodeHints hints;
    hints.setFormats(code == TPrintedCode::QrCode ? ZXing::BarcodeFormat::QRCode : ZXing::BarcodeFormat::Code128);
    hints.setTryHarder(true);
    QSet<QString> texts;
    for (const QString &png : QDir(pages.path()).entryList({QStringLiteral("page*.png")})) {
        const QImage page = QImage(pages.filePath(png)).convertToFormat(QImage::Format_Grayscale8);
        const auto read = [&](const QImage &image) {
            // The line length is passed along because QImage pads rows to four bytes, so it can
            // exceed the width.
            const ZXing::Result r = ZXing::ReadBarcode(
                ZXing::ImageView(image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum, int(image.bytesPerLine())),
                hints);
            if (r.isValid())
                texts.insert(QString::fromStdString(r.text()));
        };
        if (code == TPrintedCode::QrCode) {
            read(page);
            continue;
        }
        // Each page is read in overlapping bands, one barcode per band (the decoder's own several-at-once
        // search trips over rows of linear codes).
        const int band = qMax(page.height() / 5, 1);
        // For a height of 2200 the band is 440 and the step 146: neighbouring strips share 294
        // rows, so a code cut by one edge is whole in another strip.
        for (int top = 0; top < page.height(); top += qMax(band / 3, 1))
            read(page.copy(0, top, page.width(), qMin(band, page.height() - top)));
    }
    return texts;
}
