// contact_parser.h — turns pasted free text (chat lines, web pages) into a contact's name, phones,
// post code and address, by labels and by the shape of the text.
#pragma once

#include <QString>
#include <QStringView>

class TContactData;

class TContactParser {
public:
    // Parses text into target (through Assign): the better of a cut by ",;:" and a cut by lines or blanks.
    static void Parse(const QString &text, TContactData &target);

    // The shape tests the parse is built on.
    static bool IsMobile(QStringView text);
    static bool IsFixedLine(QStringView text);
    static bool IsNumberGroup(QStringView text);
    static bool IsName(QStringView text);
    static bool IsAddress(QStringView text);
    static bool IsProvince(QStringView text);
    static bool IsSurname(QStringView text);
    // Strips punctuation (ASCII, CJK and small-form) from both ends.
    static QString RemovePunctuation(QStringView text);
    static int SurnameCount();
};
