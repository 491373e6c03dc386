// log.h — the log writer: lines tagged by area ("[订单拉取]"), levels, 7 files of at most 20 MiB under
// Logs/, and the debug channel. Writing never blocks the caller on the disk.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

enum class TLogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

// One log item as the item writers receive it, before it becomes a line.
struct TLogItem {
    TLogLevel Level = TLogLevel::Info;
    QString Tag;  // as given, without brackets
    QString Text;
    QDateTime Time;
    quint64 ThreadId = 0;
};

class TLog {
public:
    // Opens the log files in folder (default: the data folder's Logs/). Safe to call again.
    static void Init(const QString &folder = QString());
    static void Shutdown();

    static void SetLevel(TLogLevel level);
    static bool IsEnabled(TLogLevel level);

    // tag is the area name; it is written in brackets. Pass it without them.
    static void Write(TLogLevel level, const QString &tag, const QString &text);
    static void Debug(const QString &tag, const QString &text) { Write(TLogLevel::Debug, tag, text); }
    static void Info(const QString &tag, const QString &text) { Write(TLogLevel::Info, tag, text); }
    static void Warning(const QString &tag, const QString &text) { Write(TLogLevel::Warning, tag, text); }
    static void Error(const QString &tag, const QString &text) { Write(TLogLevel::Error, tag, text); }

    // The channel for lines the system sends to an attached debugger: off unless enabled (the
    // "DebugActive" switch or VELMORA_DEBUG), then written to standard error and the log file.
    static void SetDebugChannelEnabled(bool enabled);
    static bool DebugChannelEnabled();
    static void DebugChannel(const QString &tag, const QString &text);

    // Receives every written line as well (tests, the log window). Setting another sink returns once no
    // other thread is still writing to the previous one, so its owner may go away then.
    using TLineSink = std::function<void(TLogLevel, const QString &line)>;
    static void SetLineSink(TLineSink sink);

    // Writers that take items of their own choosing (the database log), whatever the level; each call
    // runs on the writing thread and must not block. Returns the id for RemoveItemWriter.
    using TItemWriter = std::function<void(const TLogItem &item)>;
    static int AddItemWriter(TItemWriter writer);
    static void RemoveItemWriter(int id);

    static void Flush();
    static QString CurrentFile();

    static constexpr qint64 MaxFileSize = 20LL * 1024 * 1024;
    static constexpr int MaxFiles = 7;
};

// While it lives, the lines the constructing thread writes stay out of the log files and the line sink
// (a request whose lines must not be kept: the sign-in's); every other thread logs as before. Nests.
class TLogQuietScope {
public:
    explicit TLogQuietScope(bool active = true);
    ~TLogQuietScope();
    TLogQuietScope(const TLogQuietScope &) = delete;
    TLogQuietScope &operator=(const TLogQuietScope &) = delete;

    // True while a scope is active on the calling thread.
    static bool Active();

private:
    bool FActive;
};
