// db_error.h — the error every database failure reaches its caller as: the server's message and what
// kind of failure it was, so retry rules can be decided without parsing texts twice.
#pragma once

#include <QString>

#include <stdexcept>

enum class TDbErrorKind {
    Other,
    Deadlock,        // a deadlock victim, a serialisation failure, or a busy/locked SQLite file
    ConnectionLost,  // the server went away or the connection was closed under us
};

class EDatabaseError : public std::runtime_error {
public:
    EDatabaseError(const QString &message, TDbErrorKind kind = TDbErrorKind::Other,
                   const QString &nativeCode = QString())
        : std::runtime_error(message.toStdString()), FMessage(message), FKind(kind), FNativeCode(nativeCode)
    {
    }
    const QString &Message() const { return FMessage; }
    TDbErrorKind Kind() const { return FKind; }
    bool IsDeadlock() const { return FKind == TDbErrorKind::Deadlock; }
    bool IsConnectionLost() const { return FKind == TDbErrorKind::ConnectionLost; }
    // SQLSTATE on PostgreSQL, the result code on SQLite.
    const QString &NativeCode() const { return FNativeCode; }

private:
    QString FMessage;
    TDbErrorKind FKind;
    QString FNativeCode;
};
