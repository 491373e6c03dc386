// base_shop_item.cpp — the shop item base.
#include "platform/shops/base_shop_item.h"

#include "platform/areas/contact_data.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item_rest.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_service.h"

#include <array>
#include <stdexcept>

TBaseShopItem::TBaseShopItem(const IShopServicePtr &shops, bool security)
    : FSeller(std::make_unique<TContactData>()), FShopService(shops)
{
    if (security)
        SetFlag(TShopItemFlag::sifEncrypted, true);
}

TBaseShopItem::~TBaseShopItem()
{
    // The goods service writes its cache when it goes, while the shop it was made for is still whole.
    FGoodsService.reset();
    FShopService.reset();
    FSeller.reset();
}

void TBaseShopItem::SetId(qint64 value)
{
    if (value == 0)
        throw std::logic_error("a shop's id is never set to 0");
    FId = value;
}

QString TBaseShopItem::GetAccessToken() const
{
    return FAccessToken.isEmpty() ? FPlatformAccount : FAccessToken;
}

QString TBaseShopItem::MaskToken(const QString &token)
{
    const qsizetype n = token.size();
    qsizetype head = 2;
    qsizetype tail = 2;
    if (head + tail >= n) {
        tail = 0;
        // Never the whole token, not even a two-character one.
        head = std::min(head, n - 1);
    }
    if (n == 0)
        return token;
    return token.left(head) + QString(n - head - tail, u'*') + token.right(tail);
}

void TBaseShopItem::SetAccessToken(const QString &value)
{
    if (value == FAccessToken)
        return;
    const IShopServicePtr shops = GetShopService();
    const IShopPlatformServicePtr platform = shops ? shops->GetPlatformService() : nullptr;
    if (platform && !platform->IsValidToken(value))
        RaiseShopError(ShopErrorCode::TokenRefused,
                       QString::fromUtf8("店铺 %1 令牌 %2 格式错误，请尝试重启应用或联系客服报告问题。")
                           .arg(FPlatformAccount, MaskToken(value)),
                       QString::fromUtf8("请联系客服获得更多帮助"));
    FAccessToken = value;
}

QString TBaseShopItem::GetIMToolName() const
{
    return QString::fromUtf8("旺旺");
}

void TBaseShopItem::SetShopUrl(const QString &value)
{
    if (value != FUrl)
        FUrl = value;
}

void TBaseShopItem::SetStatus(TShopStatus value)
{
    if (value != FStatus)
        FStatus = value;
}

void TBaseShopItem::SetFlag(TShopItemFlag flag, bool on)
{
    const TShopItemFlags bit = TShopItemFlags(1u << quint8(flag));
    if (on)
        FFlags.fetch_or(bit, std::memory_order_relaxed);
    else
        FFlags.fetch_and(TShopItemFlags(~bit), std::memory_order_relaxed);
}

QString TBaseShopItem::GetSignedCommonParams(const QString &extra) const
{
    QString text = GetPlatformCommonParams();
    if (!extra.isEmpty())
        text += u'&' + extra;
    const IShopServicePtr shops = GetShopService();
    if (const auto signer = Supports<IUrlSigner>(shops ? shops->GetPlatformService() : nullptr))
        text = signer->SignUrl(text);
    return text;
}

QString TBaseShopItem::GetGateway() const
{
    return QStringLiteral("core-v4");
}

void TBaseShopItem::CheckRestError(const QString &method, const TJson &data, quint8 &action, int retryTimes)
{
    TShopItemRest::DefaultCheckRestError(method, data, action, retryTimes);
}

TJson TBaseShopItem::Rest(const QString &method, const THttpPairs &params, const QString &gateway)
{
    return TShopItemRest::Rest(GetId(), method, params, gateway.isEmpty() ? GetGateway() : gateway,
                               [this](const QString &m, const TJson &data, quint8 &action, int retryTimes) {
                                   CheckRestError(m, data, action, retryTimes);
                               });
}

TJson TBaseShopItem::Rest(const QString &method, const TJson &params, const QString &gateway)
{
    return Rest(method, TShopItemRest::JsonToHttpPairs(params), gateway);
}

int TBaseShopItem::GetIndex() const
{
    const IShopServicePtr shops = GetShopService();
    if (!shops)
        return -1;
    const IShopItem *self = this;
    const TShopListSnapshot items = shops->GetSnapshot();
    for (int i = 0; i < int(items->size()); ++i)
        if ((*items)[i].get() == self)
            return i;
    return -1;
}

IFlowControlerPtr TBaseShopItem::GetFlowControler()
{
    std::call_once(FFlowControlerOnce, [this] { FFlowControler = std::make_shared<TSimpleFlowControler>(); });
    return FFlowControler;
}

int TBaseShopItem::GetDecryptReason(int scene)
{
    // Only marketplaces with a decrypt reason service of their own answer a reason.
    const IDecryptReasonServicePtr reasons = Supports<IDecryptReasonService>(SharedAs<IShopItem>(*this));
    return reasons ? reasons->DecryptReasonOf(scene) : 0;
}

namespace {

// The alphabet's values by character, -1 for any other: looked up rather than told by comparisons, since
// every character of every cipher text passes here.
constexpr std::array<signed char, 128> Base64Values = [] {
    std::array<signed char, 128> values{};
    values.fill(-1);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        values[size_t(uchar(alphabet[i]))] = static_cast<signed char>(i);
    return values;
}();

int Base64Value(char16_t c)
{
    return c < 128 ? Base64Values[c] : -1;
}

// Decodes Base64 in the one form an encoder writes it: the alphabet alone, a multiple of four characters
// with at most two "=" at the end, no bits left over. False, bytes untouched, for any other text, which
// the general decoder then judges. Every receiver field of every downloaded order is such a text.
bool DecodeEncoderBase64(const QString &input, QByteArray &bytes)
{
    const qsizetype size = input.size();
    if (size == 0 || size % 4 != 0)
        return false;
    const char16_t *text = reinterpret_cast<const char16_t *>(input.constData());
    const qsizetype padding = text[size - 1] != u'=' ? 0 : text[size - 2] != u'=' ? 1 : 2;
    QByteArray out(size / 4 * 3 - padding, Qt::Uninitialized);
    char *at = out.data();
    for (qsizetype i = 0; i < size; i += 4) {
        const bool last = i + 4 == size;
        quint32 group = 0;
        for (qsizetype k = 0; k < 4; ++k) {
            const int value = last && k >= 4 - padding ? 0 : Base64Value(text[i + k]);
            if (value < 0)
                return false;
            group = group << 6 | quint32(value);
        }
        *at++ = char(group >> 16);
        if (last && padding == 2) {
            if (group & 0xFFFF)
                return false;
            break;
        }
        *at++ = char(group >> 8);
        if (last && padding == 1) {
            if (group & 0xFF)
                return false;
            break;
        }
        *at++ = char(group);
    }
    bytes = std::move(out);
    return true;
}

} // namespace

bool TBaseShopItem::TryDecodeBase64(const QString &input, QByteArray &bytes)
{
    bytes.clear();
    if (DecodeEncoderBase64(input, bytes))
        return !bytes.isEmpty();
    return TryDecodeAnyBase64(input, bytes);
}

bool TBaseShopItem::TryDecodeAnyBase64(const QString &input, QByteArray &bytes)
{
    bytes.clear();
    if (!IsBase64Text(input))
        return false;
    // The test lets line breaks, blanks and escaping backslashes through (wrapped or JSON-escaped text);
    // the decoder skips them as the encoders that wrote them expect.
    QByteArray text = input.toLatin1();
    text.removeIf([](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '\\'; });
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    bytes = *decoded;
    return !bytes.isEmpty();
}
