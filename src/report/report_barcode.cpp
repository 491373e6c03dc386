/*
 * Turns a symbology name and a text into a read-only grid of dark and light modules. libzint
 * encodes the text as UTF-8, and its packed rows are copied into one flat array, row after row, so
 * the result outlives the libzint symbol, which is freed on return and on throw.
 */
#include "report/report_barcode.h"

#include "platform/model/shop_exception.h"

#include <zint.h>

std::shared_ptr<const TReportBarcode> TReportBarcode::Encode(const QString &symbology, const QString &data)
{
    const bool qr = symbology.compare(QStringLiteral("qr"), Qt::CaseInsensitive) == 0;
    if (!qr && symbology.compare(QStringLiteral("code128"), Qt::CaseInsensitive) != 0)
        RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("不支持的条码类型：%1").arg(symbology));
    std::unique_ptr<zint_symbol, void (*)(zint_symbol *)> symbol(ZBarcode_Create(), ZBarcode_Delete);
    symbol->symbology = qr ? BARCODE_QRCODE : BARCODE_CODE128;
    symbol->input_mode = UNICODE_MODE;
    if (qr)
        symbol->option_1 = 2;  // error correction M
    const QByteArray utf8 = data.toUtf8();
    const int status = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char *>(utf8.constData()), int(utf8.size()));
    // Statuses below ZINT_ERROR are warnings: libzint has still made a symbol, so they pass.
    if (status >= ZINT_ERROR)
        RaiseShopError(ShopErrorCode::InvalidValue,
                       QStringLiteral("条码内容无法编码（%1）：%2").arg(QString::fromLatin1(symbol->errtxt), data));
    auto barcode = std::make_shared<TReportBarcode>();
    barcode->FColumns = symbol->width;
    barcode->FRows = symbol->rows;
    barcode->FText = data;
    barcode->FModules.resize(size_t(symbol->rows) * size_t(symbol->width));
    // libzint packs eight modules to a byte, lowest bit first: column 10 is in byte 10 >> 3 = 1,
    // at bit 10 & 7 = 2.
    for (int row = 0; row < symbol->rows; ++row)
        for (int column = 0; column < symbol->width; ++column)
            barcode->FModules[size_t(row) * size_t(symbol->width) + size_t(column)] =
                (symbol->encoded_data[row][column >> 3] >> (column & 7)) & 1;
    return barcode;
}
