/*
 * Converts between QString and the two code pages by way of UTF-8, which is the other side of each
 * iconv descriptor. The public functions only name the code page; FromUnicode and ToUnicode pick
 * this thread's descriptor for it and supply the replacement and the rule for how many bytes to
 * skip on bad input. Convert then runs the loop that grows the buffer and steps over what cannot
 * be converted.
 */
#include "runtime/gbk.h"

#include <iconv.h>

#include <cerrno>

namespace {

// One conversion descriptor per thread and direction: iconv descriptors carry state and are not shared.
class TIconv {
public:
    TIconv(const char *to, const char *from) : FCd(iconv_open(to, from)) {}
    ~TIconv()
    {
        if (Valid())
            iconv_close(FCd);
    }
    // A copy would close the same descriptor twice.
    TIconv(const TIconv &) = delete;
    TIconv &operator=(const TIconv &) = delete;
    bool Valid() const { return FCd != reinterpret_cast<iconv_t>(-1); }

    // Converts in; at an invalid or unmappable sequence writes replacement and skips skipBytes(position).
    template<typename Skip>
    QByteArray Convert(const QByteArray &in, const QByteArray &replacement, Skip skipBytes)
    {
        QByteArray out;
        if (!Valid() || in.isEmpty())
            return out;
        // The descriptor is reused between calls, so it is put back to its initial state before
        // new input.
        iconv(FCd, nullptr, nullptr, nullptr, nullptr);
        out.resize(in.size() * 2 + 16);
        char *src = const_cast<char *>(in.constData());
        size_t srcLeft = size_t(in.size());
        size_t used = 0;
        while (srcLeft > 0) {
            char *dst = out.data() + used;
            size_t dstLeft = size_t(out.size()) - used;
            // iconv moves src and dst forward even when it stops early, so used is brought up to
            // date before the error is looked at and the next round resumes where this one
            // stopped.
            const size_t result = iconv(FCd, &src, &srcLeft, &dst, &dstLeft);
            used = size_t(out.size()) - dstLeft;
            if (result != size_t(-1))
                break;
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
            } else if (errno == EILSEQ || errno == EINVAL) {
                // Skipping at least one byte guarantees progress, and the cap at srcLeft keeps a
                // sequence cut off at the end of the input from running past it.
                const size_t skip = std::min(srcLeft, std::max<size_t>(1, skipBytes(src, srcLeft)));
                src += skip;
                srcLeft -= skip;
                out.resize(qMax<qsizetype>(out.size(), qsizetype(used) + replacement.size() + 16));
                memcpy(out.data() + used, replacement.constData(), size_t(replacement.size()));
                used += size_t(replacement.size());
                iconv(FCd, nullptr, nullptr, nullptr, nullptr);
            } else {
                break;
            }
        }
        // Flush any shift state.
        char *dst = out.data() + used;
        size_t dstLeft = size_t(out.size()) - used;
        iconv(FCd, nullptr, nullptr, &dst, &dstLeft);
        used = size_t(out.size()) - dstLeft;
        out.truncate(qsizetype(used));
        return out;
    }

private:
    iconv_t FCd;
};

// Length of the UTF-8 sequence starting at p (1 for a stray byte).
size_t Utf8Length(const char *p, size_t left)
{
    const auto b = static_cast<unsigned char>(*p);
    // The lead byte tells the length, so a character the target lacks is skipped whole: a
    // four-byte emoji becomes one "?" in GBK, not four.
    size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return std::min(n, left);
}

size_t OneByte(const char *, size_t) { return 1; }

QByteArray FromUnicode(const char *codePage, const QString &text)
{
    if (text.isEmpty())
        return {};
    thread_local TIconv gbk("GBK", "UTF-8");
    thread_local TIconv gb18030("GB18030", "UTF-8");
    // Any name other than "GBK" selects GB18030.
    TIconv &cd = qstrcmp(codePage, "GBK") == 0 ? gbk : gb18030;
    return cd.Convert(text.toUtf8(), QByteArrayLiteral("?"), Utf8Length);
}

QString ToUnicode(const char *codePage, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    thread_local TIconv gbk("UTF-8", "GBK");
    thread_local TIconv gb18030("UTF-8", "GB18030");
    TIconv &cd = qstrcmp(codePage, "GBK") == 0 ? gbk : gb18030;
    // The replacement is U+FFFD in UTF-8, the descriptor's output encoding. Only one byte is
    // skipped per error, so the bytes FF 41 give U+FFFD followed by "A".
    return QString::fromUtf8(cd.Convert(bytes, QByteArrayLiteral("\xEF\xBF\xBD"), OneByte));
}

} // namespace

QByteArray ToGbk(const QString &text) { return FromUnicode("GBK", text); }
QString FromGbk(const QByteArray &bytes) { return ToUnicode("GBK", bytes); }
QByteArray ToGb18030(const QString &text) { return FromUnicode("GB18030", text); }
QString FromGb18030(const QByteArray &bytes) { return ToUnicode("GB18030", bytes); }
