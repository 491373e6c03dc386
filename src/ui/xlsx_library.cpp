#include "ui/xlsx_library.h"

#include <dlfcn.h>

#include <mutex>

namespace {

template <class F>
bool Resolve(void *handle, const char *name, F &target)
{
    target = reinterpret_cast<F>(dlsym(handle, name));
    return target != nullptr;
}

} // namespace

const TXlsxWriterLibrary *TXlsxWriterLibrary::Get(QString *error)
{
    static TXlsxWriterLibrary library;
    static QString failure;
    static std::once_flag once;
    std::call_once(once, [] {
        void *handle = nullptr;
        for (const char *name : {VELMORA_XLSXWRITER_SONAME, "libxlsxwriter.so"}) {
            // A namespace of its own: its minizip and zlib are bound to each other only. The program's own
            // libraries bring other copies of minizip's names (QuaZip; the web engine loads the system's
            // minizip, whose calls the program's global scope would send into QuaZip's).
            handle = dlmopen(LM_ID_NEWLM, name, RTLD_NOW | RTLD_LOCAL);
            if (handle)
                break;
        }
        if (!handle) {
            failure = QStringLiteral("无法加载 libxlsxwriter：%1").arg(QString::fromLocal8Bit(dlerror()));
            return;
        }
        bool ok = Resolve(handle, "workbook_new_opt", library.workbook_new_opt);
        ok = Resolve(handle, "workbook_add_worksheet", library.workbook_add_worksheet) && ok;
        ok = Resolve(handle, "workbook_add_format", library.workbook_add_format) && ok;
        ok = Resolve(handle, "workbook_close", library.workbook_close) && ok;
        ok = Resolve(handle, "format_set_bold", library.format_set_bold) && ok;
        ok = Resolve(handle, "format_set_num_format", library.format_set_num_format) && ok;
        ok = Resolve(handle, "worksheet_set_column_pixels", library.worksheet_set_column_pixels) && ok;
        ok = Resolve(handle, "worksheet_write_string", library.worksheet_write_string) && ok;
        ok = Resolve(handle, "worksheet_write_number", library.worksheet_write_number) && ok;
        ok = Resolve(handle, "worksheet_write_boolean", library.worksheet_write_boolean) && ok;
        ok = Resolve(handle, "worksheet_write_datetime", library.worksheet_write_datetime) && ok;
        ok = Resolve(handle, "lxw_strerror", library.lxw_strerror) && ok;
        if (!ok)
            failure = QStringLiteral("libxlsxwriter 缺少所需的函数");
    });
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return nullptr;
    }
    return &library;
}
