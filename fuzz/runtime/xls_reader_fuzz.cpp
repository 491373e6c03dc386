// xls_reader_fuzz — any bytes as an Excel 97-2003 workbook. libfreexl reads it in the reader's child
// process, so what is checked here is the reader's side: a child that faults, hangs or writes garbage
// gives the reader's error, never a fault of the program. The child drops the fuzzer's crash handlers,
// since its faults are the library's and are expected.
#include "spreadsheet_fuzz.h"

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include <sanitizer/common_interface_defs.h>

namespace {

void QuietChild()
{
    __sanitizer_set_death_callback(nullptr);
    // The sanitizers' reports of the library's faults would fill the target's log.
    if (const int null = ::open("/dev/null", O_WRONLY); null >= 0)
        ::dup2(null, 2);
    for (const int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE})
        std::signal(sig, SIG_DFL);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool setup = [] {
        TSpreadsheetReader::SetXlsChildSetup(&QuietChild);
        return true;
    }();
    (void)setup;
    return FuzzSpreadsheet(data, size, TSpreadsheetFormat::Xls);
}
