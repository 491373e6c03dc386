// mi_ma_api.h — the program's own one-way text scrambler, used for stored account fields: the same text
// always gives the same scrambled form, and nothing turns it back. Its key is the setting "MiMaKey" of the
// keys file, never in the source.
#pragma once

#include <QString>

class TMiMaApi {
public:
    // The text scrambled with the key: 32 upper-case hexadecimal digits; an empty text gives an empty one.
    QString JiaMiByMiYao(const QString &text) const;
};
