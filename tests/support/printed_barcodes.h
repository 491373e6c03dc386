// printed_barcodes.h — the barcodes on the pages of a printed PDF, rendered by pdftoppm and read back with
// a decoder we did not write (zxing): Code 128 waybill numbers and the couriers' QR codes.
#pragma once

#include <QSet>
#include <QString>

enum class TPrintedCode { Code128, QrCode };

// Every barcode of that kind on the pages of pdf.
QSet<QString> PrintedBarcodes(const QString &pdf, TPrintedCode code = TPrintedCode::Code128);
