#include "data/connection/sqlite_log_buffer.h"

#include "runtime/log.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

// SQLite writes each log frame as two system calls (its 24-byte header, then the page) and a page of 100
// orders is some 330 frames. Gathered, a commit is one write of the same bytes at the same offsets, in
// the same order. What readers may see is unchanged: a commit becomes visible only through the log's
// index in shared memory, which SQLite updates after the commit's frames are written; the gathered
// frames reach the file before that, when the commit's last frame is complete. Every other use of the
// log file (a read, a sync, its size, a truncation, a file control, closing) and every shared-memory
// barrier or lock of its database writes the gathered bytes first, so nothing ever finds the file
// behind what this connection wrote.

namespace {

std::atomic<std::uint64_t> GWrites{0};
std::atomic<std::uint64_t> GFlushes{0};

struct TLogFile;

// A database file: passed through, except that its shared-memory barrier and locks first write what its
// log gathered.
struct TDbFile {
    sqlite3_file Base;
    sqlite3_file *Real;
    const char *Name;
    TLogFile *Log;  // of the same connection, while open
};

// A log file: writes gathered while they follow one another.
struct TLogFile {
    sqlite3_file Base;
    sqlite3_file *Real;
    const char *Database;  // the database's name as its own file got it
    char *Data;
    int Size;
    int Capacity;
    sqlite3_int64 Start;       // file offset of Data[0]
    sqlite3_int64 CommitFrame;  // offset of a commit frame's header waiting for its page, or -1
    int Error;                 // a write that failed where SQLite could not be told
    bool Direct;               // no database file of ours flushes it at its barriers: written as it comes
};

std::mutex GOpenLock;
// Database files by the name pointer SQLite gave them: the pager's, shared with its log's name.
std::map<const char *, TDbFile *> &OpenDatabases()
{
    static auto *files = new std::map<const char *, TDbFile *>();
    return *files;
}

sqlite3_file *RealOf(sqlite3_file *file)
{
    return reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(file) + sizeof(TLogFile) + sizeof(TDbFile));
}

int Flush(TLogFile &log)
{
    log.CommitFrame = -1;
    if (log.Size == 0)
        return SQLITE_OK;
    // SQLite's own file writes at most 128 KiB a call (it never asks for more than a page).
    constexpr int Piece = 124 << 10;
    int rc = SQLITE_OK;
    for (int done = 0; done < log.Size && rc == SQLITE_OK; done += Piece) {
        rc = log.Real->pMethods->xWrite(log.Real, log.Data + done, std::min(Piece, log.Size - done), log.Start + done);
        GFlushes.fetch_add(1, std::memory_order_relaxed);
    }
    log.Start += log.Size;
    log.Size = 0;
    return rc;
}

int FlushOrKeep(TLogFile &log)
{
    const int rc = Flush(log);
    if (rc != SQLITE_OK)
        log.Error = rc;
    return rc;
}

bool Gather(TLogFile &log, const void *data, int amount)
{
    if (log.Size + amount > log.Capacity) {
        int capacity = std::max(log.Capacity * 2, 1 << 16);
        while (capacity < log.Size + amount)
            capacity *= 2;
        char *grown = static_cast<char *>(std::realloc(log.Data, size_t(capacity)));
        if (!grown)
            return false;
        log.Data = grown;
        log.Capacity = capacity;
    }
    std::memcpy(log.Data + log.Size, data, size_t(amount));
    log.Size += amount;
    return true;
}

// A frame header's second word is the database size after the commit, zero in every other frame.
bool IsCommitHeader(const void *data, int amount)
{
    if (amount != 24)
        return false;
    const auto *bytes = static_cast<const unsigned char *>(data);
    return (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
}

// Log file methods.
int LogClose(sqlite3_file *file)
{
    auto &log = *reinterpret_cast<TLogFile *>(file);
    const int flushed = Flush(log);
    {
        std::lock_guard<std::mutex> lock(GOpenLock);
        const auto db = OpenDatabases().find(log.Database);
        if (db != OpenDatabases().end() && db->second->Log == &log)
            db->second->Log = nullptr;
    }
    std::free(log.Data);
    log.Data = nullptr;
    const int rc = log.Real->pMethods->xClose(log.Real);
    return flushed != SQLITE_OK ? flushed : rc;
}

int LogRead(sqlite3_file *file, void *data, int amount, sqlite3_int64 offset)
{
    auto &log = *reinterpret_cast<TLogFile *>(file);
    if (const int rc = FlushOrKeep(log); rc != SQLITE_OK)
        return rc;
    return log.Real->pMethods->xRead(log.Real, data, amount, offset);
}

int LogWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    auto &log = *reinterpret_cast<TLogFile *>(file);
    if (log.Error != SQLITE_OK)
        return log.Error;
    if (log.Direct)
        return log.Real->pMethods->xWrite(log.Real, data, amount, offset);
    GWrites.fetch_add(1, std::memory_order_relaxed);
    const bool follows = log.Size > 0 && offset == log.Start + log.Size;
    // A commit frame's header goes out once its page follows it; anything else first lets it go.
    const bool completesCommit = log.CommitFrame >= 0 && follows && offset == log.CommitFrame + 24;
    if (log.CommitFrame >= 0 && !completesCommit)
        if (const int rc = Flush(log); rc != SQLITE_OK)
            return rc;
    if (log.Size > 0 && (offset != log.Start + log.Size || log.Size + amount > TSqliteLogBuffer::Limit))
        if (const int rc = Flush(log); rc != SQLITE_OK)
            return rc;
    if (log.Size == 0)
        log.Start = offset;
    if (!Gather(log, data, amount)) {
        if (const int rc = Flush(log); rc != SQLITE_OK)
            return rc;
        return log.Real->pMethods->xWrite(log.Real, data, amount, offset);
    }
    if (completesCommit)
        return Flush(log);
    if (IsCommitHeader(data, amount))
        log.CommitFrame = offset;
    return SQLITE_OK;
}

int LogTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    auto &log = *reinterpret_cast<TLogFile *>(file);
    if (const int rc = FlushOrKeep(log); rc != SQLITE_OK)
        return rc;
    return log.Real->pMethods->xTruncate(log.Real, size);
}

int LogSync(sqlite3_file *file, int flags)
{
    auto &log = *reinterpret_cast<TLogFile *>(file);
    if (log.Error != SQLITE_OK)
        return log.Error;
    if (const int rc = FlushOrKeep(log); rc != SQLITE_OK)
        return rc;
    return log.Real->pMethods->xSync(log.Real, flags);
}

int LogFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    auto &log = *reinterpret_cast<TLogFile *>(file);
    if (const int rc = FlushOrKeep(log); rc != SQLITE_OK)
        return rc;
    return log.Real->pMethods->xFileSize(log.Real, size);
}

int LogLock(sqlite3_file *file, int lock)
{
    auto &log = *reinterpret_cast<TLogFile *>(file);
    return log.Real->pMethods->xLock(log.Real, lock);
}

int LogUnlock(sqlite3_file *file, int lock)
{
    auto &log = *reinterpret_cast<TLogFile *>(file);
    return log.Real->pMethods->xUnlock(log.Real, lock);
}

int LogCheckReservedLock(sqlite3_file *file, int *out)
{
    auto &log = *reinterpret_cast<TLogFile *>(file);
    return log.Real->pMethods->xCheckReservedLock(log.Real, out);
}

int LogFileControl(sqlite3_file *file, int op, void *arg)
{
    auto &log = *reinterpret_cast<TLogFile *>(file);
    if (const int rc = FlushOrKeep(log); rc != SQLITE_OK)
        return rc;
    return log.Real->pMethods->xFileControl(log.Real, op, arg);
}

int LogSectorSize(sqlite3_file *file)
{
    auto &log = *reinterpret_cast<TLogFile *>(file);
    return log.Real->pMethods->xSectorSize(log.Real);
}

int LogDeviceCharacteristics(sqlite3_file *file)
{
    auto &log = *reinterpret_cast<TLogFile *>(file);
    return log.Real->pMethods->xDeviceCharacteristics(log.Real);
}

// The log never maps memory or shares it: those calls go to its database file.
const sqlite3_io_methods LogMethods = {
    1,           LogClose,    LogRead,   LogWrite,         LogTruncate,          LogSync,         LogFileSize,
    LogLock,     LogUnlock,   LogCheckReservedLock,        LogFileControl,       LogSectorSize,   LogDeviceCharacteristics,
    nullptr,     nullptr,     nullptr,   nullptr,          nullptr,              nullptr};

// Database file methods: the real file's, and the gathered log written before its shared memory moves.
void FlushLogOf(TDbFile &db)
{
    if (!db.Log || db.Log->Size == 0)
        return;
    if (FlushOrKeep(*db.Log) != SQLITE_OK)
        TLog::Error(QStringLiteral("数据库"), QStringLiteral("SQLite 日志写入失败: %1").arg(QString::fromUtf8(sqlite3_errstr(db.Log->Error))));
}

TDbFile &Db(sqlite3_file *file)
{
    return *reinterpret_cast<TDbFile *>(file);
}

int DbClose(sqlite3_file *file)
{
    TDbFile &db = Db(file);
    {
        std::lock_guard<std::mutex> lock(GOpenLock);
        const auto it = OpenDatabases().find(db.Name);
        if (it != OpenDatabases().end() && it->second == &db)
            OpenDatabases().erase(it);
        if (db.Log)
            db.Log->Database = nullptr;
    }
    return db.Real->pMethods->xClose(db.Real);
}
int DbRead(sqlite3_file *f, void *d, int n, sqlite3_int64 o) { return Db(f).Real->pMethods->xRead(Db(f).Real, d, n, o); }
int DbWrite(sqlite3_file *f, const void *d, int n, sqlite3_int64 o) { return Db(f).Real->pMethods->xWrite(Db(f).Real, d, n, o); }
int DbTruncate(sqlite3_file *f, sqlite3_int64 s) { return Db(f).Real->pMethods->xTruncate(Db(f).Real, s); }
int DbSync(sqlite3_file *f, int flags) { return Db(f).Real->pMethods->xSync(Db(f).Real, flags); }
int DbFileSize(sqlite3_file *f, sqlite3_int64 *s) { return Db(f).Real->pMethods->xFileSize(Db(f).Real, s); }
int DbLock(sqlite3_file *f, int l) { return Db(f).Real->pMethods->xLock(Db(f).Real, l); }
int DbUnlock(sqlite3_file *f, int l) { return Db(f).Real->pMethods->xUnlock(Db(f).Real, l); }
int DbCheckReservedLock(sqlite3_file *f, int *o) { return Db(f).Real->pMethods->xCheckReservedLock(Db(f).Real, o); }
int DbFileControl(sqlite3_file *f, int op, void *a) { return Db(f).Real->pMethods->xFileControl(Db(f).Real, op, a); }
int DbSectorSize(sqlite3_file *f) { return Db(f).Real->pMethods->xSectorSize(Db(f).Real); }
int DbDeviceCharacteristics(sqlite3_file *f) { return Db(f).Real->pMethods->xDeviceCharacteristics(Db(f).Real); }
int DbShmMap(sqlite3_file *f, int page, int size, int extend, void volatile **out)
{
    return Db(f).Real->pMethods->xShmMap(Db(f).Real, page, size, extend, out);
}
int DbShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    FlushLogOf(Db(f));
    return Db(f).Real->pMethods->xShmLock(Db(f).Real, offset, n, flags);
}
void DbShmBarrier(sqlite3_file *f)
{
    FlushLogOf(Db(f));
    Db(f).Real->pMethods->xShmBarrier(Db(f).Real);
}
int DbShmUnmap(sqlite3_file *f, int deleteFlag) { return Db(f).Real->pMethods->xShmUnmap(Db(f).Real, deleteFlag); }
int DbFetch(sqlite3_file *f, sqlite3_int64 o, int n, void **p) { return Db(f).Real->pMethods->xFetch(Db(f).Real, o, n, p); }
int DbUnfetch(sqlite3_file *f, sqlite3_int64 o, void *p) { return Db(f).Real->pMethods->xUnfetch(Db(f).Real, o, p); }

// One table per version of the real file's methods: SQLite looks at the version before it asks for
// shared memory or mapped pages.
const sqlite3_io_methods DbMethods[3] = {
    {1, DbClose, DbRead, DbWrite, DbTruncate, DbSync, DbFileSize, DbLock, DbUnlock, DbCheckReservedLock,
     DbFileControl, DbSectorSize, DbDeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {2, DbClose, DbRead, DbWrite, DbTruncate, DbSync, DbFileSize, DbLock, DbUnlock, DbCheckReservedLock,
     DbFileControl, DbSectorSize, DbDeviceCharacteristics, DbShmMap, DbShmLock, DbShmBarrier, DbShmUnmap, nullptr,
     nullptr},
    {3, DbClose, DbRead, DbWrite, DbTruncate, DbSync, DbFileSize, DbLock, DbUnlock, DbCheckReservedLock,
     DbFileControl, DbSectorSize, DbDeviceCharacteristics, DbShmMap, DbShmLock, DbShmBarrier, DbShmUnmap, DbFetch,
     DbUnfetch}};

int Open(sqlite3_vfs *vfs, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    sqlite3_vfs *base = static_cast<sqlite3_vfs *>(vfs->pAppData);
    sqlite3_file *real = RealOf(file);
    file->pMethods = nullptr;
    const bool isLog = (flags & SQLITE_OPEN_WAL) != 0;
    const bool isDb = (flags & SQLITE_OPEN_MAIN_DB) != 0 && name;
    if (!isLog && !isDb) {
        // Journals and temporary files: the real file in the same place, untouched.
        return base->xOpen(base, name, file, flags, outFlags);
    }
    const int rc = base->xOpen(base, name, real, flags, outFlags);
    if (rc != SQLITE_OK || !real->pMethods) {
        // SQLite calls the close of a file that has methods even when its open failed.
        if (real->pMethods) {
            real->pMethods->xClose(real);
            real->pMethods = nullptr;
        }
        return rc;
    }
    if (isDb) {
        auto &db = *reinterpret_cast<TDbFile *>(file);
        db.Real = real;
        db.Name = name;
        db.Log = nullptr;
        std::lock_guard<std::mutex> lock(GOpenLock);
        OpenDatabases()[name] = &db;
        file->pMethods = &DbMethods[std::clamp(real->pMethods->iVersion, 1, 3) - 1];
        return SQLITE_OK;
    }
    auto &log = *reinterpret_cast<TLogFile *>(file);
    log.Real = real;
    log.Database = sqlite3_filename_database(name);
    log.Data = nullptr;
    log.Size = log.Capacity = 0;
    log.Start = 0;
    log.CommitFrame = -1;
    log.Error = SQLITE_OK;
    log.Direct = true;
    {
        std::lock_guard<std::mutex> lock(GOpenLock);
        const auto db = OpenDatabases().find(log.Database);
        if (db != OpenDatabases().end() && db->second->Real->pMethods->iVersion >= 2) {
            db->second->Log = &log;
            log.Direct = false;
        }
    }
    file->pMethods = &LogMethods;
    return SQLITE_OK;
}

int Delete(sqlite3_vfs *vfs, const char *name, int syncDir)
{
    auto *base = static_cast<sqlite3_vfs *>(vfs->pAppData);
    return base->xDelete(base, name, syncDir);
}
int Access(sqlite3_vfs *vfs, const char *name, int flags, int *out)
{
    auto *base = static_cast<sqlite3_vfs *>(vfs->pAppData);
    return base->xAccess(base, name, flags, out);
}
int FullPathname(sqlite3_vfs *vfs, const char *name, int size, char *out)
{
    auto *base = static_cast<sqlite3_vfs *>(vfs->pAppData);
    return base->xFullPathname(base, name, size, out);
}
void *DlOpen(sqlite3_vfs *vfs, const char *name)
{
    auto *base = static_cast<sqlite3_vfs *>(vfs->pAppData);
    return base->xDlOpen(base, name);
}
void DlError(sqlite3_vfs *vfs, int size, char *out)
{
    auto *base = static_cast<sqlite3_vfs *>(vfs->pAppData);
    base->xDlError(base, size, out);
}
void (*DlSym(sqlite3_vfs *vfs, void *handle, const char *symbol))(void)
{
    auto *base = static_cast<sqlite3_vfs *>(vfs->pAppData);
    return base->xDlSym(base, handle, symbol);
}
void DlClose(sqlite3_vfs *vfs, void *handle)
{
    auto *base = static_cast<sqlite3_vfs *>(vfs->pAppData);
    base->xDlClose(base, handle);
}
int Randomness(sqlite3_vfs *vfs, int size, char *out)
{
    auto *base = static_cast<sqlite3_vfs *>(vfs->pAppData);
    return base->xRandomness(base, size, out);
}
int Sleep(sqlite3_vfs *vfs, int micros)
{
    auto *base = static_cast<sqlite3_vfs *>(vfs->pAppData);
    return base->xSleep(base, micros);
}
int CurrentTime(sqlite3_vfs *vfs, double *out)
{
    auto *base = static_cast<sqlite3_vfs *>(vfs->pAppData);
    return base->xCurrentTime(base, out);
}
int GetLastError(sqlite3_vfs *vfs, int size, char *out)
{
    auto *base = static_cast<sqlite3_vfs *>(vfs->pAppData);
    return base->xGetLastError ? base->xGetLastError(base, size, out) : 0;
}
int CurrentTimeInt64(sqlite3_vfs *vfs, sqlite3_int64 *out)
{
    auto *base = static_cast<sqlite3_vfs *>(vfs->pAppData);
    return base->xCurrentTimeInt64(base, out);
}

} // namespace

void TSqliteLogBuffer::Install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs *base = sqlite3_vfs_find(nullptr);
        if (!base || base->iVersion < 2)
            return;
        static sqlite3_vfs vfs{};
        vfs.iVersion = 2;
        vfs.szOsFile = int(sizeof(TLogFile) + sizeof(TDbFile)) + base->szOsFile;
        vfs.mxPathname = base->mxPathname;
        vfs.zName = "velmora-log-buffer";
        vfs.pAppData = base;
        vfs.xOpen = Open;
        vfs.xDelete = Delete;
        vfs.xAccess = Access;
        vfs.xFullPathname = FullPathname;
        vfs.xDlOpen = DlOpen;
        vfs.xDlError = DlError;
        vfs.xDlSym = DlSym;
        vfs.xDlClose = DlClose;
        vfs.xRandomness = Randomness;
        vfs.xSleep = Sleep;
        vfs.xCurrentTime = CurrentTime;
        vfs.xGetLastError = GetLastError;
        vfs.xCurrentTimeInt64 = CurrentTimeInt64;
        sqlite3_vfs_register(&vfs, 1);
    });
}

TSqliteLogBuffer::TCounts TSqliteLogBuffer::Counts()
{
    return {GWrites.load(std::memory_order_relaxed), GFlushes.load(std::memory_order_relaxed)};
}
