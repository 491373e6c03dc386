// mi_ma_api.h — the program's own scrambler of short texts kept in its settings files (the relay customer's
// password in setup.ini, the support engineers' scrambling tool): not readable at a glance, read back with
// the same key. It is an obfuscation, not encryption. Its key (31 ASCII characters) is the setting
// "MiMaKey" of the keys file, never in the source; every value stored is read back with it.
#pragma once

#include <QString>

class TMiMaApi {
public:
    // A fresh random seed byte, then one byte per UTF-16 unit, as upper-case hex pairs: the same text
    // scrambles differently each time. Only units 1 to 255 come back unchanged (the sum is taken mod 255).
    QString JiaMiByMiYao(const QString &text) const;
    // The plain text of a scrambled form; two characters or fewer give an empty text and a trailing single
    // digit is ignored. A pair that is not hexadecimal raises.
    QString JieMiByMiYao(const QString &scrambled) const;
};
