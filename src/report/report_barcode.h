// report_barcode.h — barcode symbols through libzint: Code 128 and QR, as a grid of dark modules that the
// painter draws at any resolution. A module is one pixel at 96 dpi when the zoom is 1.
#pragma once

#include <QString>

#include <memory>
#include <vector>

inline constexpr double ReportPixelsPerMm = 3.779528;   // 96 dpi
inline constexpr double ReportModuleMm = 25.4 / 96.0;  // one module at zoom 1

class TReportBarcode {
public:
    // Raises EShopException with libzint's reason when the data cannot be encoded.
    static std::shared_ptr<const TReportBarcode> Encode(const QString &symbology, const QString &data);

    bool IsTwoDimensional() const { return FRows > 1; }
    int Columns() const { return FColumns; }
    int Rows() const { return FRows; }
    bool IsDark(int row, int column) const { return FModules[size_t(row) * size_t(FColumns) + size_t(column)]; }
    const QString &Text() const { return FText; }

    // The symbol's width in pixels at 96 dpi for a zoom (what FitBarcodeWidths measures at zoom 1).
    double WidthPixels(double zoom) const { return FColumns * zoom; }
    double WidthMm(double zoom) const { return FColumns * zoom * ReportModuleMm; }

private:
    int FColumns = 0;
    int FRows = 0;
    std::vector<bool> FModules;
    QString FText;
};
