/*
 * Converts unsigned 64-bit numbers to text and back, taking a character's position in the alphabet
 * as its digit value. The alphabet must not be empty, as its size is the divisor, and must not
 * repeat a character, since Decode finds only the first position.
 */
#include "platform/helpers/base_converter.h"

#include <algorithm>
#include <limits>

namespace {

// Printable ASCII without the blank and the apostrophe, in an order of the system's own. Every
// installation that shares a database must use the same order.
const QString kHashAlphabet =
    QStringLiteral("Zp)Lc9J]nz`~#sdIyVB{57}\"@S?3PvCew2KDNEb;AXigk:W.F/!mx[Y&(R\\H,$r*^=MfGt_><+oUQuhq%l61T84|-0Oja");

} // namespace

TBaseConverter::TBaseConverter(const QString &alphabet) : FAlphabet(alphabet) {}

QString TBaseConverter::Encode(quint64 value) const
{
    const quint64 base = quint64(FAlphabet.size());
    QString reversed;
    // The body runs at least once, so 0 still yields a digit. In base 62, 125 leaves remainder 1
    // and then 2, collected as "12" and reversed to "21".
    do {
        reversed += FAlphabet.at(qsizetype(value % base));
        value /= base;
    } while (value > 0);
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

bool TBaseConverter::Decode(const QString &text, quint64 &value) const
{
    if (text.isEmpty())
        return false;
    const quint64 base = quint64(FAlphabet.size());
    quint64 result = 0;
    for (QChar c : text) {
        const qsizetype digit = FAlphabet.indexOf(c);
        // Tests result * base + digit against the maximum in rearranged form, so the check itself
        // cannot wrap.
        if (digit < 0 || result > (std::numeric_limits<quint64>::max() - quint64(digit)) / base)
            return false;
        result = result * base + quint64(digit);
    }
    // Written only after the whole text has passed, so a failed call leaves the caller's number
    // untouched.
    value = result;
    return true;
}

const TBaseConverter &GetBase62Converter()
{
    static const TBaseConverter converter(
        QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    return converter;
}

const TBaseConverter &GetBase93Converter()
{
    static const TBaseConverter converter(kHashAlphabet);
    return converter;
}
