// sqlite_log_buffer.h — SQLite's write-ahead log written in one system call per commit instead of two per
// page: the frames of a transaction are gathered in memory and written to the log file, in order, as soon
// as the commit's last frame is complete, before SQLite makes the commit visible to any reader.
#pragma once

#include <cstdint>

class TSqliteLogBuffer {
public:
    // Makes the buffering file system SQLite's default for the process, over the one it had. Only takes
    // for connections opened afterwards; calling it again does nothing.
    static void Install();

    // Log writes SQLite asked for and the writes they took on the file, since the process started.
    struct TCounts {
        std::uint64_t Writes = 0;
        std::uint64_t Flushes = 0;
    };
    static TCounts Counts();

    // Gathered bytes at most before they go to the file regardless.
    static constexpr int Limit = 8 << 20;
};
