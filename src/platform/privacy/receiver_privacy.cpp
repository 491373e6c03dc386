// receiver_privacy.cpp — the registry's receiver decryption and masks, and the platform services'
// handling of virtual-number extensions.
#include "platform/privacy/receiver_privacy.h"

#include "platform/orders/order_item.h"
#include "platform/orders/order_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/privacy/simple_complex_search.h"

#include <algorithm>

namespace {

const QChar Masked = u'*';

bool ReceiverPrivacyIsAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// An empty view also passes, so callers fix the length themselves.
bool AllDigits(QStringView text)
{
    for (QChar c : text)
        if (!ReceiverPrivacyIsAsciiDigit(c))
            return false;
    return true;
}

QString WithoutBrackets(QString tail)
{
    tail.remove(u'[');
    tail.remove(u']');
    return tail;
}

// Keeps head characters in front and tail characters behind and stars the rest: "ABCDEFGH" with 2
// and 2 gives "AB****GH". When the two ends would meet or overlap, the tail is given up first, so
// "ABC" gives "AB*". A text shorter than head still loses its last character to a star.
QString MaskText(const QString &text, qsizetype head, qsizetype tail)
{
    if (text.isEmpty() || TSimpleComplexSearch::IsUnchanged(text))
        return text;
    const qsizetype n = text.size();
    if (head + tail >= n) {
        tail = 0;
        if (n < head)
            head = n - 1;
    }
    return text.left(head) + QString(n - head - tail, Masked) + text.right(tail);
}

} // namespace

// The form is 1, ten digits, the platform's separator and four digits, 16 characters in all. The
// size test comes first because the at() calls rely on it.
bool TBaseShopPlatformService::IsPrivacyPhone(const QString &text) const
{
    return text.size() == 16 && text.at(0) == u'1' && AllDigits(QStringView(text).mid(1, 10))
        && text.at(11) == FPrivacyTailChar && AllDigits(QStringView(text).mid(12, 4));
}

// Returns the extension in one form, "[1234]", whichever way the text carries it. With "-" as the
// separator, a text ending in "5-1234" has the separator at index 1 of its last six characters and
// gives "[1234]"; a text ending in "[1234]" gives the same.
QString TBaseShopPlatformService::GetPrivacyTail(const QString &text) const
{
    if (text.size() < 6)
        return QString();
    const QString last = text.right(6);
    QString candidate;
    if (last.at(0) == u'[')
        candidate = last;
    else if (last.at(1) == FPrivacyTailChar)
        candidate = u'[' + last.right(4) + u']';
    else
        return QString();
    // Both branches build six characters, so this test demands exactly four digits between the
    // brackets.
    if (candidate.endsWith(u']') && AllDigits(QStringView(candidate).mid(1, candidate.size() - 2)))
        return candidate;
    return QString();
}

// Removes the tail and puts nothing in its place. A virtual number carries it as separator plus
// digits, so the brackets are taken off before comparing; other text must end in the tail exactly
// as given.
QString TBaseShopPlatformService::ReplacePrivacyTail(const QString &text, const QString &tail) const
{
    const QString suffix = IsPrivacyPhone(text) ? FPrivacyTailChar + WithoutBrackets(tail) : tail;
    // An empty suffix has to stop here: every text ends with it and chopping it removes nothing,
    // so the loop below would never finish.
    if (suffix.isEmpty() || suffix.size() > text.size())
        return text;
    QString result = text;
    // Repeated tails go as well: "Li[1234][1234]" with "[1234]" becomes "Li".
    while (result.endsWith(suffix))
        result.chop(suffix.size());
    return result;
}

QString TBaseShopPlatformService::StripPrivacyTail(const QString &text) const
{
    return ReplacePrivacyTail(text, GetPrivacyTail(text));
}

// Only the mobile gets the separator and bare digits; the other parts take the tail as it is
// given, brackets included.
QString TBaseShopPlatformService::AppendPrivacyTail(const QString &text, const QString &tail,
                                                    TOrderEncryptPart part) const
{
    if (part != TOrderEncryptPart::epMobile)
        return text + tail;
    // An unset separator is not written: a NUL inside a stored value is refused by the database.
    return (FPrivacyTailChar.isNull() ? text : text + FPrivacyTailChar) + WithoutBrackets(tail);
}

QString TShopPlatformServices::PrivacyMaskName(const QString &text)
{
    return MaskText(text, 1, 0);
}

QString TShopPlatformServices::PrivacyMaskMobile(const QString &text)
{
    return MaskText(text, 2, 2);
}

QString TShopPlatformServices::PrivacyMaskPhone(const QString &text)
{
    return MaskText(text, 0, 4);
}

QString TShopPlatformServices::PrivacyMaskMail(const QString &text)
{
    const qsizetype at = text.indexOf(u'@');
    return MaskText(text, 4, at < 0 ? text.size() + 1 : text.size() - at);
}

// Stars letters, digits and Chinese numerals, and also the two characters before a place word,
// which usually name the place. "幸福小区12号" first becomes "**小区**号" and then "*小区*号".
QString TShopPlatformServices::PrivacyMaskAddr(const QString &text)
{
    if (TSimpleComplexSearch::IsUnchanged(text))
        return text;
    static const QString Numerals = QStringLiteral("〇零一壹二贰三叁四肆五伍六陆七柒八捌九玖");
    // The 自治 forms need their own entries: with 乡 alone, the two characters starred would be 自治
    // itself and the name before it would stay readable.
    static const QStringList PlaceWords = {
        QStringLiteral("自治乡"), QStringLiteral("自治旗"), QStringLiteral("自治镇"), QStringLiteral("乡"),
        QStringLiteral("镇"), QStringLiteral("旗"), QStringLiteral("盟"), QStringLiteral("街道办事处"),
        QStringLiteral("街道"), QStringLiteral("社区"), QStringLiteral("村"), QStringLiteral("屯"),
        QStringLiteral("庄"), QStringLiteral("大队"), QStringLiteral("广场"), QStringLiteral("小区"),
        QStringLiteral("花园"), QStringLiteral("嘉园"),
    };
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        const bool letterOrDigit = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || ReceiverPrivacyIsAsciiDigit(c)
            || (c >= QChar(0xFF10) && c <= QChar(0xFF19)) || Numerals.contains(c);
        if (letterOrDigit) {
            out += Masked;
            ++i;
            continue;
        }
        const QStringView rest = QStringView(text).mid(i);
        const auto word = std::find_if(PlaceWords.begin(), PlaceWords.end(),
                                       [&](const QString &w) { return rest.startsWith(w); });
        if (word == PlaceWords.end()) {
            out += c;
            ++i;
            continue;
        }
        // With fewer than two characters written so far, nothing before the place word is starred.
        if (out.size() >= 2) {
            out[out.size() - 1] = Masked;
            out[out.size() - 2] = Masked;
        }
        out += *word;
        i += word->size();
    }
    // Runs of stars are merged only after the loop, because stepping back two characters above
    // relies on out having one character for each character read. Merging also hides how many
    // characters were masked.
    QString collapsed;
    collapsed.reserve(out.size());
    for (QChar c : out)
        if (c != Masked || !collapsed.endsWith(Masked))
            collapsed += c;
    return collapsed;
}

// Fills the receiver fields in up to three steps: the plain values passed in, then local
// decryption of stored ciphers, then the marketplace if something still looks protected. The
// marketplace is asked through the shop's batch decryption where it has one, otherwise through the
// order. Invoked tells the caller whether the values count as decrypted.
TPrivacyValues TShopPlatformServices::DecryptPrivacyIfNeeded(
    const IShopItemPtr &shop, const QString &orderId, const QString &plainName, const QString &plainMobile,
    const QString &plainPhone, const QString &plainAddr, const QString &originName, const QString &originMobile,
    const QString &originPhone, const QString &originAddr, const QString &privacyKey, int usage)
{
    TPrivacyValues result = TPrivacyValues::Create(plainName, plainMobile, plainPhone, plainAddr);
    // Stored receivers are keyed by the seller nick of their shop.
    const TSimpleComplexSearch local(shop ? shop->GetPlatformAccount() : QString());
    // fields, origins and the later partOf share one order (name, mobile, phone, address), and the
    // loops pair them by index. A new part has to be added to all of them at the same position.
    QString *fields[] = {&result.Name, &result.Mobile, &result.Phone, &result.Address};
    const QString *origins[] = {&originName, &originMobile, &originPhone, &originAddr};
    for (int i = 0; i < 4; ++i) {
        if (TSimpleComplexSearch::IsEncrypted(*origins[i])) {
            *fields[i] = local.DecryptText(*origins[i]);
            result.Invoked = true;
        }
    }

    // A star counts in any of the four fields, a leading "~" only in name and address, a leading
    // "$" only in the mobile.
    const bool ask = result.Name.contains(Masked) || result.Name.startsWith(u'~') || result.Mobile.contains(Masked)
        || result.Mobile.startsWith(u'$') || result.Phone.contains(Masked) || result.Address.contains(Masked)
        || result.Address.startsWith(u'~');
    // Nothing is left to ask for, so the result counts as complete even if no cipher was opened.
    if (!ask) {
        result.Invoked = true;
        return result;
    }

    const auto tails = Supports<IPrivacyTailService>(PlatformOfShop(shop));
    if (const auto encrypted = Supports<IOrderEncrypted>(shop)) {
        // The fixed-line phone has no cipher of its own at these marketplaces, so it is never sent.
        std::vector<TOrderCipher> ciphers;
        std::vector<QString *> targets;
        const std::pair<QString *, std::pair<const QString *, TOrderEncryptPart>> candidates[] = {
            {&result.Name, {&originName, TOrderEncryptPart::epName}},
            {&result.Mobile, {&originMobile, TOrderEncryptPart::epMobile}},
            {&result.Address, {&originAddr, TOrderEncryptPart::epAddress}},
        };
        for (const auto &[field, source] : candidates) {
            // Only fields showing a star are sent. A field that got here by its "~" or "$" alone
            // is skipped, and if no cipher remains, Invoked stays as the local step left it.
            if (field->contains(Masked)) {
                ciphers.push_back(TOrderCipher::Create(orderId, *source.first, source.second));
                targets.push_back(field);
            }
        }
        if (ciphers.empty())
            return result;
        // Answers are matched to fields by position, which is why ciphers and targets are always
        // filled together. With three ciphers and two answers, the third field keeps its mask and
        // Invoked becomes false.
        const QStringList texts = encrypted->GetPlainText(ciphers, usage);
        for (size_t i = 0; i < targets.size() && i < size_t(texts.size()); ++i) {
            const QString &text = texts[qsizetype(i)];
            if (!tails) {
                *targets[i] = text;
                continue;
            }
            // The extension moves from the value into result.Tail, so the field itself holds the
            // text without it.
            const QString tail = tails->GetPrivacyTail(text);
            *targets[i] = tails->ReplacePrivacyTail(text, tail);
            // One receiver has one extension; a value without one (an address, usually) must not drop
            // the extension a virtual mobile brought.
            if (!tail.isEmpty())
                result.Tail = tail;
        }
        // A short answer leaves the rest masked, which must not pass for decrypted.
        result.Invoked = size_t(texts.size()) >= targets.size();
        return result;
    }

    // Without batch decryption the order has to decrypt its own receiver; if the shop, its order
    // service, the order or that ability is absent, the result goes back as it stands.
    const IOrderServicePtr orders = shop ? shop->GetOrderService() : nullptr;
    const IOrderItemPtr order = orders ? orders->CreateOrder(orderId) : nullptr;
    const auto decrypt = Supports<IOrderDecryptService>(order);
    if (!decrypt)
        return result;
    // Has to precede DecryptParts, which works from the order's id and this key.
    order->SetPrivacyKey(privacyKey);
    TOrderEncryptParts parts = 0;
    const TOrderEncryptPart partOf[] = {TOrderEncryptPart::epName, TOrderEncryptPart::epMobile,
                                        TOrderEncryptPart::epPhone, TOrderEncryptPart::epAddress};
    // Parts whose stored value is empty or the unchanged marker are not requested.
    for (int i = 0; i < 4; ++i)
        if (!origins[i]->isEmpty() && !TSimpleComplexSearch::IsUnchanged(*origins[i]))
            parts |= EncryptParts({partOf[i]});
    // parts goes in as the request and comes back as what was decrypted, so the getters and the
    // mask are read only afterwards.
    decrypt->DecryptParts(parts);
    const QString decrypted[] = {order->GetReceiverName(), order->GetReceiverMobile(), order->GetReceiverPhone(),
                                 order->GetAddress()};
    // A part missing from the returned mask is emptied, even if a plain value was passed in for
    // it.
    for (int i = 0; i < 4; ++i)
        *fields[i] = HasEncryptPart(parts, partOf[i]) ? decrypted[i] : QString();
    result.Invoked = true;
    return result;
}

// The default for marketplaces without encryption. It has no return statement, so it relies on
// RaiseShopError not coming back.
QString IOrderEncrypted::EncryptValue(TOrderEncryptPart, const QString &, const QString &)
{
    RaiseShopError(-98, QStringLiteral("方法不再受支持"));
}

QStringList IOrderEncrypted::EncryptValues(const std::vector<TSearchKey> &)
{
    RaiseShopError(-98, QStringLiteral("方法不再受支持"));
}
