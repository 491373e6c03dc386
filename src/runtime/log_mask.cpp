// log_mask.cpp — masking of log lines.
#include "runtime/log_mask.h"

#include <QReadWriteLock>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Taken shared by Scrub, so several threads can scrub their lines at once, and exclusively by
// AddSecret and RemoveSecret.
QReadWriteLock SecretsLock;
QSet<QString> Secrets;

// Matches parts anywhere in the name and in any case, so "AccessToken" is found by "token".
bool ContainsAny(const QString &name, std::initializer_list<const char *> parts)
{
    for (const char *part : parts)
        if (name.contains(QLatin1String(part), Qt::CaseInsensitive))
            return true;
    return false;
}

}  // namespace

bool TLogMask::IsSecretName(const QString &name)
{
    // Signatures and the legacy server's bare token names: a signature lets a request be replayed.
    static const QStringList exact{QStringLiteral("sign"), QStringLiteral("top_sgn"), QStringLiteral("refresh")};
    // These are compared as whole names: as a substring, "sign" would also hit names such as
    // "design" or "assignee".
    if (exact.contains(name, Qt::CaseInsensitive))
        return true;
    return ContainsAny(name, {"pwd", "password", "passwd", "token", "secret", "authorization", "sessionkey",
                              "session_key", "refreshkey", "refresh_key", "smscode", "verifycode"});
}

bool TLogMask::IsPersonalName(const QString &name)
{
    // The match is deliberately wide, since it looks for parts: "receiverPhone" is found by
    // "receiver", and "ipAddress" counts as personal too.
    return ContainsAny(name, {"receiver", "recv", "recipient", "consignee", "mobile", "phone", "telephone",
                              "address", "idcard"});
}

QString TLogMask::MaskPersonal(const QString &value)
{
    // With one or two characters, keeping the first and last would show the whole value, so "ab"
    // becomes "**". An empty value stays empty and never reaches front() and back().
    if (value.size() <= 2)
        return QString(value.size(), '*');
    // The length is kept: "Smith" becomes "S***h".
    return value.front() + QString(value.size() - 2, '*') + value.back();
}

TJson TLogMask::MaskJson(const TJson &value)
{
    // A bare scalar has no member name to judge it by and comes back unchanged; the object holding
    // it decides.
    if (!value.IsContainer())
        return value;
    TJson copy = value;
    for (int i = 0; i < copy.Count(); ++i) {
        TJson &item = copy.ItemAt(i);
        const QString name = copy.NameAt(i);
        // The secret test comes first, so a name that is both secret and personal is masked
        // completely. A personal container is replaced whole, because names inside it, such as
        // "city", would not be recognised by themselves. A personal null stays null, other
        // personal scalars become masked strings, and array items are only searched deeper.
        if (value.IsObject() && IsSecretName(name))
            item = TJson(QString::fromLatin1(Mask));
        else if (value.IsObject() && IsPersonalName(name) && item.IsContainer())
            item = TJson(QString::fromLatin1(Mask));
        else if (value.IsObject() && IsPersonalName(name) && !item.IsNull())
            item = TJson(MaskPersonal(item.AsString()));
        else if (item.IsContainer())
            item = MaskJson(item);
    }
    return copy;
}

namespace {

// Applies the rules of MaskJson while writing, so a change to the rules or their order must be
// made in both.
void WriteMasked(QByteArray &out, const TJson &value)
{
    if (!value.IsContainer()) {
        out.append(value.ToUtf8());
        return;
    }
    const bool object = value.IsObject();
    const QString mask = QString::fromLatin1(TLogMask::Mask);
    out.append(object ? '{' : '[');
    for (int i = 0; i < value.Count(); ++i) {
        if (i > 0)
            out.append(',');
        const TJson &item = value[i];
        // Array items have no names to test, but objects within them may, hence the recursion.
        if (!object) {
            WriteMasked(out, item);
            continue;
        }
        const QString name = value.NameAt(i);
        JsonQuote(out, name);
        out.append(':');
        if (TLogMask::IsSecretName(name))
            JsonQuote(out, mask);
        else if (TLogMask::IsPersonalName(name) && item.IsContainer())
            JsonQuote(out, mask);
        else if (TLogMask::IsPersonalName(name) && !item.IsNull())
            JsonQuote(out, TLogMask::MaskPersonal(item.AsString()));
        else
            WriteMasked(out, item);
    }
    out.append(object ? '}' : ']');
}

}  // namespace

QByteArray TLogMask::MaskedJsonText(const TJson &value)
{
    QByteArray out;
    WriteMasked(out, value);
    return out;
}

namespace {

// The head of a JSON text cut anywhere: the value of every secret or personal member is masked, a
// container value whole, and a value the cut ends inside up to the end.
QString MaskJsonHead(const QString &head)
{
    // The text is scanned, not parsed, since a cut text is no valid JSON: a string followed by a
    // colon is taken as a member name, and everything unmasked is copied as it stands. For
    // example, {"token":"abc cut at that point gives {"token":"******" with the closing quote
    // added.
    QString out;
    out.reserve(head.size());
    const int n = int(head.size());
    const auto readString = [&](int i) {  // i at the opening quote; returns one past the closing one
        for (++i; i < n; ++i) {
            // An escaped character is stepped over, so that \" does not end the string.
            if (head[i] == u'\\')
                ++i;
            else if (head[i] == u'"')
                return i + 1;
        }
        return n;
    };
    const auto skipSpace = [&](int i) {
        while (i < n && head[i].isSpace())
            ++i;
        return i;
    };
    for (int i = 0; i < n;) {
        if (head[i] != u'"') {
            out += head[i++];
            continue;
        }
        const int end = readString(i);
        out += head.mid(i, end - i);
        int j = skipSpace(end);
        // Without a colon the string is a value, an array item or the last thing before the cut.
        if (j >= n || head[j] != u':') {
            i = end;
            continue;
        }
        const QString name = head.mid(i + 1, std::max(0, end - i - 2));
        const bool secret = TLogMask::IsSecretName(name);
        // Only the name is consumed here, so the scan goes on into the value and still finds
        // secret members nested in it.
        if (!secret && !TLogMask::IsPersonalName(name)) {
            i = end;
            continue;
        }
        out += head.mid(end, j + 1 - end);
        j = skipSpace(j + 1);
        if (j >= n) {
            i = n;
            continue;
        }
        int valueEnd = j;
        if (head[j] == u'"') {
            valueEnd = readString(j);
            // The bound matters when the cut falls right after the opening quote: valueEnd is then
            // j + 1, and the length would be -1.
            const QString value = head.mid(j + 1, std::max(0, valueEnd - j - 2));
            out += u'"' + (secret ? QString::fromLatin1(TLogMask::Mask) : TLogMask::MaskPersonal(value)) + u'"';
        } else if (head[j] == u'{' || head[j] == u'[') {
            // Finds the bracket that closes the container: {"a":[1]} takes depth through 1, 2, 1,
            // 0. If the cut comes first, valueEnd runs to the end and the rest is dropped.
            int depth = 0;
            for (valueEnd = j; valueEnd < n; ++valueEnd) {
                const QChar c = head[valueEnd];
                if (c == u'"') {
                    // Brackets inside strings must not count. The 1 is taken off because the
                    // loop's own increment adds it again.
                    valueEnd = readString(valueEnd) - 1;
                } else if (c == u'{' || c == u'[') {
                    ++depth;
                } else if ((c == u'}' || c == u']') && --depth == 0) {
                    ++valueEnd;
                    break;
                }
            }
            out += u'"' + QString::fromLatin1(TLogMask::Mask) + u'"';
        } else {
            // A number, true, false or null runs up to the next comma or closing bracket and is
            // masked whole, for personal names too.
            while (valueEnd < n && head[valueEnd] != u',' && head[valueEnd] != u'}' && head[valueEnd] != u']')
                ++valueEnd;
            out += QString::fromLatin1(TLogMask::Mask);
        }
        // Resuming behind the value is what keeps the original text out of the result.
        i = valueEnd;
    }
    return out;
}

}  // namespace

QString TLogMask::MaskedText(const QByteArray &text)
{
    TJson json;
    // Both outcomes are scrubbed as well, because a registered secret may stand under a name that
    // no rule recognises.
    if (json.TryParse(text))
        return Scrub(QString::fromUtf8(MaskedJsonText(json)));
    return SizeAndHead(text);
}

QString TLogMask::SizeAndHead(const QByteArray &text, int headChars)
{
    // Only a slice is decoded, not the whole reply. UTF-8 takes at most three bytes per QChar, so
    // for 256 characters the 1024 bytes yield at least 341, and a character split at the slice's
    // end lies beyond the part shown.
    const QString whole = QString::fromUtf8(text.left(headChars * 4));
    const bool cut = whole.size() > headChars || text.size() > headChars * 4;
    // The head and the ellipsis go in through one arg call, so a "%3" inside the reply is not
    // taken for a placeholder.
    return Scrub(QString::fromUtf8("(%1 字节) %2%3")
                     .arg(text.size())
                     .arg(MaskJsonHead(whole.left(headChars)), cut ? QString::fromUtf8("……") : QString()));
}

QStringList TLogMask::MaskFormLines(const QStringList &lines)
{
    QStringList masked;
    masked.reserve(lines.size());
    for (const QString &line : lines) {
        // The first '=' separates name and value, so "token=a=b" becomes "token=******". A line
        // without '=' is passed on unchanged.
        const int eq = line.indexOf('=');
        const QString name = eq < 0 ? line : line.left(eq);
        if (eq >= 0 && IsSecretName(name))
            masked.append(name + '=' + Mask);
        else if (eq >= 0 && IsPersonalName(name))
            masked.append(name + '=' + MaskPersonal(line.mid(eq + 1)));
        else
            masked.append(line);
    }
    return masked;
}

QString TLogMask::MaskUrl(const QString &url)
{
    const int question = url.indexOf('?');
    if (question < 0)
        return url;
    QStringList parts = url.mid(question + 1).split('&');
    for (QString &part : parts) {
        const int eq = part.indexOf('=');
        if (eq < 0)
            continue;
        // The name is decoded for the test only, so "%74oken" is recognised as "token" while the
        // line keeps its spelling. A personal value is decoded before masking, since otherwise the
        // characters kept would be a '%' and a hex digit; it is not encoded again, so the result
        // is for reading, not for requests.
        const QString name = QUrl::fromPercentEncoding(part.left(eq).toUtf8());
        if (IsSecretName(name))
            part = part.left(eq + 1) + Mask;
        else if (IsPersonalName(name))
            part = part.left(eq + 1) + MaskPersonal(QUrl::fromPercentEncoding(part.mid(eq + 1).toUtf8()));
    }
    return url.left(question + 1) + parts.join('&');
}

QString TLogMask::HeadersText(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QStringList lines;
    for (const auto &[name, value] : headers) {
        QString shown = QString::fromUtf8(value);
        if (IsSecretName(QString::fromLatin1(name))) {
            // "Bearer abc" becomes "Bearer ******"; a value without a blank is masked whole.
            const int blank = shown.indexOf(' ');
            shown = (blank > 0 ? shown.left(blank + 1) : QString()) + Mask;
        }
        lines.append(QString::fromLatin1(name) + ": " + shown);
    }
    return lines.join("\r\n");
}

void TLogMask::AddSecret(const QString &secret)
{
    // Very short texts would blank out ordinary words; tokens and passwords are longer than this.
    if (secret.size() < 4)
        return;
    QWriteLocker lock(&SecretsLock);
    // The set keeps one entry per text: a secret added twice is gone after a single RemoveSecret.
    Secrets.insert(secret);
}

void TLogMask::RemoveSecret(const QString &secret)
{
    QWriteLocker lock(&SecretsLock);
    Secrets.remove(secret);
}

QString TLogMask::Scrub(const QString &line)
{
    QReadLocker lock(&SecretsLock);
    if (Secrets.isEmpty())
        return line;
    QString result = line;
    for (const QString &secret : Secrets)
        if (result.contains(secret))
            result.replace(secret, QLatin1String(Mask));
    return result;
}
