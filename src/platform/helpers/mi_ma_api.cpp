#include "platform/helpers/mi_ma_api.h"

#include "platform/privacy/cipher_settings.h"
#include "runtime/crypto.h"

QString TMiMaApi::JiaMiByMiYao(const QString &text) const
{
    if (text.isEmpty())
        return QString();
    const QByteArray key = TCipherSettings::Value(QStringLiteral("MiMaKey")).toUtf8();
    return QString::fromLatin1(HmacSha256(key, text.toUtf8()).left(16).toHex().toUpper());
}
