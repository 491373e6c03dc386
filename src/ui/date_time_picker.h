// date_time_picker.h — date and time pickers in the system's formats. The program's texts rely on dates
// like "2026-01-05" and times like "09:30:00"; where the system's short date or time format would give
// anything else, the pickers use "yyyy-MM-dd" and "HH:mm:ss" instead.
#pragma once

#include <QDateTime>
#include <QDateTimeEdit>
#include <QLocale>
#include <QString>

class TDateTimeFormats {
public:
    static inline const QString ProgramDateFormat = QStringLiteral("yyyy-MM-dd");
    static inline const QString ProgramTimeFormat = QStringLiteral("HH:mm:ss");

    // The date format to show: systemFormat when today's date in it is 10 characters with a "-",
    // else the program's.
    static QString DateFormat(const QString &systemFormat, const QDate &today);
    // The same for times: 8 characters with a ":".
    static QString TimeFormat(const QString &systemFormat, const QTime &now);

    // The system's formats now (the runtime clock's today).
    static QString SystemDateFormat(const QLocale &locale = QLocale::system());
    static QString SystemTimeFormat(const QLocale &locale = QLocale::system());
};

class TDateTimePicker : public QDateTimeEdit {
    Q_OBJECT
public:
    enum class TKind { Date, Time, DateTime };

    explicit TDateTimePicker(TKind kind, QWidget *parent = nullptr);
    TKind Kind() const { return FKind; }

private:
    TKind FKind;
};
