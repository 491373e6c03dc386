// local_settings.cpp — the local settings document.
#include "platform/helpers/local_settings.h"

#include "runtime/app_paths.h"
#include "runtime/log.h"
#include "runtime/workers.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>

namespace {

const QString LogTag = QStringLiteral("配置");

// Holds a plain pointer without owning the object; it is atomic, so reading and replacing it need
// no lock.
std::atomic<TLocalSettings *> CurrentSettings{nullptr};
// Two writers of one file (a scheduled save and SaveNow) take turns.
std::mutex WriteLock;

}  // namespace

QString TLocalSettings::DefaultPath()
{
    return TAppPaths::DataFile(QStringLiteral("config.settings"));
}

TLocalSettings::TLocalSettings(const QString &path, TWorkers *pool)
    : FPath(path), FPool(pool ? pool : &Workers()), FDocument(TJson::Object())
{
}

TLocalSettings::~TLocalSettings()
{
    // The scheduled job captures this and is queued with this as its owner, so the owner's jobs
    // are cleared before the fields are torn down.
    FPool->Clear(this, true);
    bool pending = false;
    {
        std::lock_guard lock(FLock);
        // A scheduled save that has already started set FSaveJob to 0 when it took its copy, so a
        // nonzero handle here means the last changes have not been handed to a write yet.
        pending = FSaveJob != 0;
        FSaveJob = 0;
    }
    // Both Document and Write take FLock themselves and std::mutex is not recursive, so this call
    // has to stay outside the block above.
    if (pending)
        Write(Document());
    TLocalSettings *self = this;
    // The registration is cleared only if it still names this object; settings registered later by
    // SetCurrent stay in place.
    CurrentSettings.compare_exchange_strong(self, nullptr);
}

TLocalSettings *TLocalSettings::Current()
{
    return CurrentSettings.load();
}

void TLocalSettings::SetCurrent(TLocalSettings *settings)
{
    CurrentSettings.store(settings);
}

bool TLocalSettings::Load()
{
    QFile file(FPath);
    // The outcome is collected in locals, so FLock is not held during the disk work and readers
    // keep seeing the previous document until the end.
    TJson document = TJson::Object();
    QString fault;
    QString copy;
    bool keep = false;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            TLog::Warning(LogTag, QStringLiteral("无法读取本地配置 %1: %2").arg(FPath, file.errorString()));
            fault = QStringLiteral("本地配置文件 %1 无法读取（%2），本次运行使用默认设置，且不会覆盖该文件。")
                        .arg(FPath, file.errorString());
            keep = true;
        } else {
            TJson parsed;
            QString error;
            QByteArray text = file.readAll();
            file.close();
            // Write puts a UTF-8 byte order mark before the text, so it is taken off before
            // parsing; a file without one is read just the same.
            if (text.startsWith("\xEF\xBB\xBF"))
                text.remove(0, 3);
            // An empty or blank file is not treated as damaged: it fails neither test and leaves
            // the empty object with no fault. Valid JSON of another kind, such as [1,2], does
            // count as damaged.
            if (!text.trimmed().isEmpty() && (!parsed.TryParse(text, &error) || !parsed.IsObject())) {
                TLog::Warning(LogTag, QStringLiteral("本地配置 %1 不是有效的 Json 对象, 按空配置处理 %2").arg(FPath, error));
                // What the file held stays beside it; the settings saved from now on go to a new file.
                QString target = FPath + QStringLiteral(".damaged");
                // QFile::rename does not overwrite an existing file, so when an earlier damaged
                // copy is there the new one gets a time suffix down to the millisecond and both
                // are kept.
                if (QFile::exists(target))
                    target += QDateTime::currentDateTime().toString(QStringLiteral("-yyyyMMdd-HHmmss-zzz"));
                if (QFile::rename(FPath, target)) {
                    copy = target;
                    fault = QStringLiteral("本地配置文件 %1 已损坏，无法读取，已另存为 %2。本次运行使用默认设置（网关、端口等），"
                                           "请检查后再登录。")
                                .arg(FPath, target);
                } else {
                    // The damaged file is still at FPath, so the flag makes Write refuse until a
                    // later Load succeeds in reading it or moving it aside.
                    keep = true;
                    fault = QStringLiteral("本地配置文件 %1 已损坏，无法读取，本次运行使用默认设置，且不会覆盖该文件。").arg(FPath);
                }
                TLog::Error(LogTag, fault);
            } else if (parsed.IsObject()) {
                document = std::move(parsed);
            }
        }
    }
    // The document, the fault, the copy's path and the keep flag change under one lock, so another
    // thread cannot see the new document before the flag that protects its file.
    std::lock_guard lock(FLock);
    FDocument = std::move(document);
    FLoadFault = fault;
    FDamagedCopy = copy;
    FKeepFile = keep;
    return fault.isEmpty();
}

QString TLocalSettings::LoadFault() const
{
    std::lock_guard lock(FLock);
    return FLoadFault;
}

QString TLocalSettings::DamagedCopy() const
{
    std::lock_guard lock(FLock);
    return FDamagedCopy;
}

TJson TLocalSettings::Document() const
{
    std::lock_guard lock(FLock);
    return FDocument;
}

void TLocalSettings::SetDocument(const TJson &document)
{
    std::lock_guard lock(FLock);
    // A value that is not an object is replaced by an empty object, because the dotted-path
    // methods work on an object as the root.
    FDocument = document.IsObject() ? document : TJson::Object();
}

bool TLocalSettings::Contains(const QString &path) const
{
    std::lock_guard lock(FLock);
    return FDocument.ItemByPath(path) != nullptr;
}

QString TLocalSettings::ValueByPath(const QString &path, const QString &def) const
{
    std::lock_guard lock(FLock);
    return FDocument.ValueByPath(path, def);
}

qint64 TLocalSettings::IntByPath(const QString &path, qint64 def) const
{
    std::lock_guard lock(FLock);
    return FDocument.IntByPath(path, def);
}

bool TLocalSettings::BoolByPath(const QString &path, bool def) const
{
    std::lock_guard lock(FLock);
    return FDocument.BoolByPath(path, def);
}

double TLocalSettings::FloatByPath(const QString &path, double def) const
{
    std::lock_guard lock(FLock);
    return FDocument.FloatByPath(path, def);
}

TJson TLocalSettings::ItemByPath(const QString &path) const
{
    std::lock_guard lock(FLock);
    const TJson *item = FDocument.ItemByPath(path);
    // The pointer leads into FDocument, which another thread may change once the lock is gone, so
    // the item is copied while the lock is held.
    return item ? *item : TJson();
}

void TLocalSettings::SetByPath(const QString &path, const TJson &value)
{
    std::lock_guard lock(FLock);
    FDocument.ForcePath(path) = value;
}

bool TLocalSettings::RemoveByPath(const QString &path)
{
    std::lock_guard lock(FLock);
    const int dot = path.lastIndexOf(u'.');
    TJson *parent = &FDocument;
    if (dot >= 0) {
        // ForcePath creates missing steps, so the parent is looked up first; otherwise removing an
        // absent path would add empty members to the document. For "a.b.c" the parent is "a.b" and
        // the name removed is "c"; without a dot the root is the parent.
        if (!FDocument.ItemByPath(path.left(dot)))
            return false;
        parent = &FDocument.ForcePath(path.left(dot));
    }
    return parent->IsObject() && parent->Remove(path.mid(dot + 1));
}

void TLocalSettings::SaveLocalSettings()
{
    std::lock_guard lock(FLock);
    // Each call restarts the delay: with changes at 0, 400 and 900 ms, the one write comes at
    // about 1900 ms.
    if (FSaveJob != 0)
        FPool->ClearJob(FSaveJob);
    // The handle is stored before the job can look at it: the job takes this lock first.
    auto handle = std::make_shared<std::atomic<qint64>>(0);
    FSaveJob = FPool->Delay([this, handle](TJob &) { RunScheduledSave(*handle); }, SaveDelayMs, this);
    handle->store(FSaveJob);
}

bool TLocalSettings::SavePending() const
{
    std::lock_guard lock(FLock);
    return FSaveJob != 0;
}

void TLocalSettings::RunScheduledSave(const std::atomic<qint64> &job)
{
    TJson document;
    {
        std::lock_guard lock(FLock);
        const qint64 handle = job.load();
        // A later schedule or SaveNow took over (its cancel came too late for this run).
        if (handle == 0 || FSaveJob != handle)
            return;
        // The handle is cleared in the same locked step that copies the document, so a change made
        // during the write below schedules a save of its own.
        FSaveJob = 0;
        document = FDocument;
    }
    // The file is written from the copy after FLock is released, so slow disk work does not hold
    // up the getters and setters.
    Write(document);
}

bool TLocalSettings::SaveNow()
{
    TJson document;
    {
        std::lock_guard lock(FLock);
        if (FSaveJob != 0)
            FPool->ClearJob(FSaveJob);
        // The zero also stops a scheduled job that is already running but has not taken the lock
        // yet: its own handle no longer equals FSaveJob, so it returns without writing.
        FSaveJob = 0;
        document = FDocument;
    }
    return Write(document);
}

bool TLocalSettings::Write(const TJson &document)
{
    {
        // Callers must not hold FLock here. It is released before WriteLock is taken, so the two
        // locks are not nested.
        std::lock_guard lock(FLock);
        if (FKeepFile) {
            TLog::Error(LogTag, QStringLiteral("本地配置 %1 未能读取，不覆盖它，本次的设置未保存").arg(FPath));
            return false;
        }
    }
    std::lock_guard lock(WriteLock);
    QSaveFile file(FPath);
    // QSaveFile writes to a temporary file and commit puts it in place of the old one, so a
    // failure at any of the three steps leaves the previous file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write("\xEF\xBB\xBF" + document.ToUtf8(true)) < 0 || !file.commit()) {
        TLog::Error(LogTag, QStringLiteral("保存本地配置 %1 失败: %2").arg(FPath, file.errorString()));
        return false;
    }
    return true;
}
