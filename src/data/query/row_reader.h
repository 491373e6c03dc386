// row_reader.h — the rows of one statement read once, front to back, each value as its UTF-8 text, without
// the query layer's result set: for a run that reads a hundred thousand rows once and keeps what it needs
// its own way (the query layer's set made a value object of every cell, most of such a read's time).
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <string_view>
#include <vector>

class TDbConnection;

class TRowReader {
public:
    struct TCell {
        std::string_view Text;  // a number as the database writes it
        bool Null = true;
        // The value as a whole number; orNull for NULL (and for a text that begins with none).
        qint64 Number(qint64 orNull = 0) const;
    };
    // Runs a statement without parameters and hands each row to onRow (the cells are valid during the call
    // only). Raises EDatabaseError as the query layer does; answers the rows read.
    static int Read(TDbConnection &connection, const QString &sql, const std::function<void(const std::vector<TCell> &)> &onRow);
};
