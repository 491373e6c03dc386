/*
 * Turns tagged text lines into log output. A line goes first to the registered item writers, then
 * through the level and quiet checks, then to a rotating file via an asynchronous logger, and last
 * to an optional line sink. Action lines skip those checks and are also written synchronously to a
 * daily file. The loggers, paths, sink and writer list share one mutex, held just long enough to
 * copy what is needed, so writers and the sink run without it and may log themselves. Init need
 * not be called first: the first line written opens the default folder.
 */
#include "runtime/log.h"

#include "runtime/action_log.h"

#include "runtime/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <spdlog/async.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::mutex LogLock;  // guards the logger pointer and the sink, not the writing
std::shared_ptr<spdlog::async_logger> Logger;
QString LogFile;
// The action log writes at once: its lines are few, and a sign-out line must survive what follows it.
std::shared_ptr<spdlog::logger> ActionLogger;
QString ActionPath;
// Shared so that a line being written keeps the sink it started with; see SetLineSink.
std::shared_ptr<const TLog::TLineSink> LineSink;
// Lines this thread is handing to a sink right now.
thread_local int InSink = 0;
std::vector<std::pair<int, TLog::TItemWriter>> ItemWriters;
int NextItemWriterId = 1;
// Mirrors the size of ItemWriters, so that WriteLine can skip the lock and the building of an item
// while no writer is registered.
std::atomic<int> ItemWriterCount{0};
std::atomic<int> Level{int(TLogLevel::Info)};
// Any non-empty value of the variable turns the channel on, even "0".
std::atomic<bool> DebugEnabled{!qEnvironmentVariableIsEmpty("VELMORA_DEBUG")};

spdlog::level::level_enum ToSpd(TLogLevel level)
{
    switch (level) {
    case TLogLevel::Debug: return spdlog::level::debug;
    case TLogLevel::Info: return spdlog::level::info;
    case TLogLevel::Warning: return spdlog::level::warn;
    case TLogLevel::Error: return spdlog::level::err;
    }
    return spdlog::level::info;
}

// Puts a tag in brackets once: "net" becomes "[net]", while "[net]" stays as it is.
QString FormatTag(const QString &tag)
{
    if (tag.isEmpty())
        return QString();
    if (tag.startsWith(u'[') && tag.endsWith(u']'))
        return tag;
    return u'[' + tag + u']';
}

// The returned copy keeps the logger alive while a line is written, even if Init or Shutdown drops
// it meanwhile. LogLock is not recursive, so the caller must not hold it.
std::shared_ptr<spdlog::async_logger> CurrentLogger()
{
    std::lock_guard lock(LogLock);
    return Logger;
}

} // namespace

void TLog::Init(const QString &folder)
{
    const QString dir = folder.isEmpty() ? TAppPaths::LogDir() : folder;
    QDir().mkpath(dir);
    const QString file = dir + QStringLiteral("/velmora.log");
    std::lock_guard lock(LogLock);
    // Repeating Init with the same folder keeps both open loggers; another folder replaces them.
    if (Logger && LogFile == file)
        return;
    if (Logger) {
        Logger->flush();
        spdlog::drop("velmora");
        Logger.reset();
    }
    // The pool is made once and reused by later calls. Its single worker keeps lines in the order
    // they were queued.
    if (!spdlog::thread_pool())
        spdlog::init_thread_pool(8192, 1);
    // The sink counts the rotated files apart from the current one, hence one less than MaxFiles.
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.toStdString(), size_t(MaxFileSize),
                                                                       size_t(MaxFiles - 1));
    // A full queue drops the oldest lines rather than stalling the GUI thread.
    Logger = std::make_shared<spdlog::async_logger>("velmora", sink, spdlog::thread_pool(),
                                                    spdlog::async_overflow_policy::overrun_oldest);
    Logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%t] %L %v");
    // Levels are filtered by IsEnabled before a line gets here. The logger's own default of info
    // would drop debug lines.
    Logger->set_level(spdlog::level::trace);
    Logger->flush_on(spdlog::level::err);
    LogFile = file;

    // The program path is known only once the application object exists; before that the name
    // falls back to velmora. A program file "tool.exe" gives "tool_actions.log".
    const QString program = QCoreApplication::instance()
                                ? QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
                                : QString();
    ActionPath = dir + u'/' + (program.isEmpty() ? QStringLiteral("velmora") : program) + QStringLiteral("_actions.log");
    try {
        // Starts a new file at midnight, appends to one that already exists, and keeps at most
        // ActionLogFiles of them.
        auto actions = std::make_shared<spdlog::sinks::daily_file_sink_mt>(ActionPath.toStdString(), 0, 0, false,
                                                                           uint16_t(ActionLogFiles));
        ActionLogger = std::make_shared<spdlog::logger>("velmora-actions", actions);
        ActionLogger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%t] A %v");
        ActionLogger->flush_on(spdlog::level::trace);
    } catch (const spdlog::spdlog_ex &) {
        // A folder that refuses the file leaves the general log as the only record.
        ActionLogger.reset();
    }
}

// A line written after this opens the log again in the default folder, because WriteLine calls
// Init when there is no logger.
void TLog::Shutdown()
{
    std::lock_guard lock(LogLock);
    if (Logger) {
        Logger->flush();
        spdlog::drop("velmora");
        Logger.reset();
    }
    LogFile.clear();
    ActionLogger.reset();
    ActionPath.clear();
}

void TLog::SetLevel(TLogLevel level)
{
    Level.store(int(level));
}

namespace {

// Counted per thread, so scopes may nest: with two active ones, lines return only after both have
// ended. A scope must end on the thread that began it.
thread_local int QuietDepth = 0;

} // namespace

TLogQuietScope::TLogQuietScope(bool active) : FActive(active)
{
    if (FActive)
        ++QuietDepth;
}

TLogQuietScope::~TLogQuietScope()
{
    if (FActive)
        --QuietDepth;
}

bool TLogQuietScope::Active()
{
    return QuietDepth > 0;
}

bool TLog::IsEnabled(TLogLevel level)
{
    // Compares the enum values as numbers, so TLogLevel must stay ordered by rising severity.
    return QuietDepth == 0 && int(level) >= Level.load(std::memory_order_relaxed);
}

namespace {

// always: written whatever the level (the actions).
void WriteLine(TLogLevel level, const QString &tag, const QString &text, bool always)
{
    if (ItemWriterCount.load(std::memory_order_relaxed) > 0) {
        // Item writers get every line, including those the level or a quiet scope keeps out of the
        // file. They are copied first so that one may add or remove writers without locking
        // LogLock twice.
        std::vector<TLog::TItemWriter> writers;
        {
            std::lock_guard lock(LogLock);
            for (const auto &entry : ItemWriters)
                writers.push_back(entry.second);
        }
        const TLogItem item{level, tag, text, QDateTime::currentDateTime(),
                            quint64(std::hash<std::thread::id>()(std::this_thread::get_id()))};
        for (const auto &writer : writers)
            writer(item);
    }
    if (!always && !TLog::IsEnabled(level))
        return;
    const QString line = tag.isEmpty() ? text : FormatTag(tag) + u' ' + text;
    auto logger = CurrentLogger();
    if (!logger) {
        TLog::Init();
        logger = CurrentLogger();
    }
    // The text is passed as an argument, not as the format, so braces in it are written as they
    // are.
    if (logger)
        logger->log(ToSpd(level), "{}", line.toStdString());
    // This copy raises the use count that SetLineSink waits on, and is held until the sink has
    // returned.
    std::shared_ptr<const TLog::TLineSink> sink;
    {
        std::lock_guard lock(LogLock);
        sink = LineSink;
    }
    if (sink) {
        struct TInSink {
            TInSink() { ++InSink; }
            ~TInSink() { --InSink; }
        } inSink;
        (*sink)(level, line);
    }
}

} // namespace

void TLog::Write(TLogLevel level, const QString &tag, const QString &text)
{
    WriteLine(level, tag, text, false);
}

void LogAction(const QString &tag, const QString &text)
{
    // Goes first because it may call Init, which also creates the action logger fetched below.
    WriteLine(TLogLevel::Info, tag, text, true);
    std::shared_ptr<spdlog::logger> actions;
    {
        std::lock_guard lock(LogLock);
        actions = ActionLogger;
    }
    if (actions)
        actions->info("{}", (tag.isEmpty() ? text : FormatTag(tag) + u' ' + text).toStdString());
}

QString ActionLogFile()
{
    std::lock_guard lock(LogLock);
    if (!ActionLogger)
        return QString();
    // The cast relies on Init giving this logger exactly one sink, of this type. The sink is asked
    // because it adds the date to the name, which ActionPath lacks.
    auto *sink = static_cast<spdlog::sinks::daily_file_sink_mt *>(ActionLogger->sinks().front().get());
    return QString::fromStdString(sink->filename());
}

void TLog::SetDebugChannelEnabled(bool enabled)
{
    DebugEnabled.store(enabled);
}

bool TLog::DebugChannelEnabled()
{
    return DebugEnabled.load(std::memory_order_relaxed);
}

void TLog::DebugChannel(const QString &tag, const QString &text)
{
    if (!DebugChannelEnabled())
        return;
    const QString line = tag.isEmpty() ? text : FormatTag(tag) + u' ' + text;
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    const int saved = Level.exchange(int(TLogLevel::Debug));
    Write(TLogLevel::Debug, tag, text);
    Level.store(saved);
}

void TLog::SetLineSink(TLineSink sink)
{
    std::shared_ptr<const TLineSink> previous;
    {
        std::lock_guard lock(LogLock);
        // An empty function clears the sink. Once swapped under the lock, no new line can pick up
        // the previous one.
        previous = std::exchange(LineSink, sink ? std::make_shared<const TLineSink>(std::move(sink)) : nullptr);
    }
    // Another thread may be inside the previous sink, whose owner may be gone once this returns: wait for
    // those lines to finish (not for this thread's own, when a sink replaces itself).
    while (previous && InSink == 0 && previous.use_count() > 1)
        std::this_thread::yield();
}

int TLog::AddItemWriter(TItemWriter writer)
{
    std::lock_guard lock(LogLock);
    const int id = NextItemWriterId++;
    ItemWriters.emplace_back(id, std::move(writer));
    ItemWriterCount.store(int(ItemWriters.size()));
    return id;
}

void TLog::RemoveItemWriter(int id)
{
    std::lock_guard lock(LogLock);
    std::erase_if(ItemWriters, [id](const auto &entry) { return entry.first == id; });
    ItemWriterCount.store(int(ItemWriters.size()));
}

void TLog::Flush()
{
    auto logger = CurrentLogger();
    if (!logger)
        return;
    // Lines pass through the async queue first: wait until its thread has taken them all, then flush
    // the file sink directly (flushing the async logger would only queue one more message).
    if (auto pool = spdlog::thread_pool()) {
        // Gives up after 2000 waits of a millisecond, about two seconds or somewhat more, so
        // steady logging cannot hold the caller forever.
        for (int i = 0; i < 2000 && pool->queue_size() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // An empty queue only means that the last line was taken; the worker may still be writing it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (auto &sink : logger->sinks())
        sink->flush();
}

QString TLog::CurrentFile()
{
    std::lock_guard lock(LogLock);
    return LogFile;
}
