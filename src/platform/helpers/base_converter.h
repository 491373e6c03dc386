// base_converter.h — writing unsigned numbers in a base given by an alphabet (most significant digit
// first, no leading fill, 0 is the alphabet's first character), and the two shared converters.
#pragma once

#include <QString>

class TBaseConverter {
public:
    explicit TBaseConverter(const QString &alphabet);
    QString Encode(quint64 value) const;
    // False when text is empty, holds a character outside the alphabet or overflows 64 bits.
    bool Decode(const QString &text, quint64 &value) const;
    const QString &Alphabet() const { return FAlphabet; }

private:
    QString FAlphabet;
};

// "0"–"9", "a"–"z", "A"–"Z" in that order.
const TBaseConverter &GetBase62Converter();
// The 93-character alphabet of the receiver hash.
const TBaseConverter &GetBase93Converter();
