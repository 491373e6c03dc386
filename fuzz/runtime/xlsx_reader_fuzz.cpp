// xlsx_reader_fuzz — any bytes as an Excel 2007 workbook: the zip archive, the workbook, its relations,
// shared strings, styles and sheets.
#include "spreadsheet_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzSpreadsheet(data, size, TSpreadsheetFormat::Xlsx);
}
