// xlsx_library.h — libxlsxwriter, loaded apart from the rest of the program. It packs its workbooks with
// the zip library minizip, whose function names QuaZip (linked by the program for its own zip files)
// exports as well, with other arguments; linked normally, its calls would land in QuaZip's copies. Loaded
// with its own symbols first, it gets minizip's.
#pragma once

#include <xlsxwriter.h>

#include <QString>

struct TXlsxWriterLibrary {
    decltype(&::workbook_new_opt) workbook_new_opt = nullptr;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet = nullptr;
    decltype(&::workbook_add_format) workbook_add_format = nullptr;
    decltype(&::workbook_close) workbook_close = nullptr;
    decltype(&::format_set_bold) format_set_bold = nullptr;
    decltype(&::format_set_num_format) format_set_num_format = nullptr;
    decltype(&::worksheet_set_column_pixels) worksheet_set_column_pixels = nullptr;
    decltype(&::worksheet_write_string) worksheet_write_string = nullptr;
    decltype(&::worksheet_write_number) worksheet_write_number = nullptr;
    decltype(&::worksheet_write_boolean) worksheet_write_boolean = nullptr;
    decltype(&::worksheet_write_datetime) worksheet_write_datetime = nullptr;
    decltype(&::lxw_strerror) lxw_strerror = nullptr;

    // The loaded library (once per process); null with the reason in error when it cannot be loaded.
    static const TXlsxWriterLibrary *Get(QString *error = nullptr);
};
