// xls_reader_fuzz — any bytes as an Excel 97-2003 workbook (libfreexl underneath).
#include "spreadsheet_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzSpreadsheet(data, size, TSpreadsheetFormat::Xls);
}
