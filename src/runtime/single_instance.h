// single_instance.h — one copy of the program per data folder: a lock file that the running copy holds and
// the operating system frees when that copy ends, however it ends.
#pragma once

#include <QString>

#include <memory>

class QLockFile;

class TSingleInstanceLock {
public:
    // The lock of the data folder: "MyVelmora.lock" there.
    TSingleInstanceLock();
    explicit TSingleInstanceLock(const QString &fileName);
    ~TSingleInstanceLock();
    TSingleInstanceLock(const TSingleInstanceLock &) = delete;
    TSingleInstanceLock &operator=(const TSingleInstanceLock &) = delete;

    // True when this process now holds the lock; false while another live process holds it. A lock left
    // behind by a copy that died is taken over.
    bool TryLock();
    bool IsLocked() const;
    // The process that holds the lock (0 when unknown), as its lock file names it.
    qint64 OwnerPid() const;
    const QString &FileName() const { return FFileName; }

    static QString DefaultFileName();

private:
    QString FFileName;
    std::unique_ptr<QLockFile> FLock;
};
