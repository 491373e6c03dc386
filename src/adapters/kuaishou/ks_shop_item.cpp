/*
 * Connects one Kuaishou shop to the gateway: it reads the seller, hands out the shop's services
 * and sends receiver values in batches. The public batch methods turn their inputs into a list of
 * elements and a parallel list of sent values; SendBatch posts the elements and MatchReplies puts
 * the answers back into the order sent. The single-value forms are batches of one. Two locks guard
 * shared state, one for the kept services and one for the open id, which Refresh fills together
 * with the name and seller id.
 */
#include "adapters/kuaishou/ks_shop_item.h"

#include "adapters/kuaishou/ks_goods.h"
#include "adapters/kuaishou/ks_order_service.h"
#include "adapters/kuaishou/ks_platform_service.h"
#include "adapters/kuaishou/ks_waybill_shop_service.h"
#include "platform/model/shop_exception.h"
#include "platform/session/platform_runtime.h"
#include "platform/shops/shop_service.h"
#include "server/vlm_helper.h"

// GCC 12 reads the enable_shared_from_this base of the model's classes (virtual bases) as out of bounds
// when it inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

// A member of a batch element: a text forced as a string, required or allowed empty.
THttpPair KsBatchText(const char *key, const QString &value, bool required)
{
    return HttpPair(QString::fromLatin1(key), value, required, !required, required);
}

THttpPair KsBatchType(TOrderEncryptPart part)
{
    return HttpPair(QStringLiteral("type"), qint64(TKsPlatformService::FieldType(part)), false, true);
}

} // namespace

std::shared_ptr<TKsShopItem> TKsShopItem::Create(const IShopServicePtr &shops)
{
    return std::make_shared<TKsShopItem>(shops);
}

// Kuaishou hands out its receivers only as ciphers: every Kuaishou shop is a security shop.
TKsShopItem::TKsShopItem(const IShopServicePtr &shops) : TBaseShopItem(shops, true) {}

TKsShopItem::~TKsShopItem() = default;

std::shared_ptr<TKsShopItem> TKsShopItem::Self()
{
    // shared_from_this() needs a shop already owned by a shared_ptr, so this cannot be used in the
    // constructor; Create gives that ownership.
    return std::dynamic_pointer_cast<TKsShopItem>(shared_from_this());
}

qint64 TKsShopItem::GetPlatformAccountId() const
{
    // 0 stands for "not read yet". The getter is const but has to fill the shop, hence the cast;
    // while the id stays 0, each call asks the gateway again.
    if (const qint64 id = TBaseShopItem::GetPlatformAccountId(); id != 0)
        return id;
    const_cast<TKsShopItem *>(this)->Refresh();
    return TBaseShopItem::GetPlatformAccountId();
}

IOrderServicePtr TKsShopItem::GetOrderService()
{
    // The lock covers the test and the creation together, so two first callers cannot end up with
    // two different services.
    std::lock_guard lock(FServicesLock);
    if (!FOrderService)
        FOrderService = std::make_shared<TKsOrderService>(Self());
    return FOrderService;
}

IGoodsServicePtr TKsShopItem::GetGoodsService()
{
    std::lock_guard lock(FServicesLock);
    if (!FGoodsService)
        FGoodsService = std::make_shared<TKsGoodsService>(Self());
    return FGoodsService;
}

IWaybillShopServicePtr TKsShopItem::GetWaybillService()
{
    return std::make_shared<TKsShopWaybillService>(Self());
}

void TKsShopItem::Refresh()
{
    const IVlmResponsePtr info = TVlmHelper::GetCurrent().GetShopBaseInfo(GetId());
    // A refused question leaves the account name as it was: the shop is found by it.
    if (info && info->GetSuccess())
        SetPlatformAccount(info->GetData().ValueByName(QStringLiteral("shopName")));
    // The vendor's account question above and this seller question are independent: a refused
    // account question does not stop the seller from being read.
    const TJson seller = Rest(QStringLiteral("KuaishouUserSellerGet"), THttpPairs{});
    if (const TJson *name = seller.IsObject() ? seller.Find(QStringLiteral("name")) : nullptr)
        SetName(name->AsString());
    {
        std::lock_guard lock(FOpenIdLock);
        FOpenId = seller.ValueByName(QStringLiteral("openId"));
    }
    // The seller's id last: whoever sees it sees the fields above.
    SetPlatformAccountId(seller.IntByName(QStringLiteral("sellerId"), 0));
    TPlatformRuntime::Current().Signal(QStringLiteral("Shop.SellerId.Ready"), ShopSignalParams(Self(), QStringLiteral("Ks")));
}

QString TKsShopItem::GetOpenId()
{
    // Refresh takes this same lock again to store the id, so the mutex has to be recursive; a
    // plain one would deadlock here. Callers that waited find the id filled and do not refresh a
    // second time.
    std::lock_guard lock(FOpenIdLock);
    if (FOpenId.isEmpty())
        Refresh();
    return FOpenId;
}

QStringList TKsShopItem::MatchReplies(const TJson &reply, const QStringList &sent, const QString &matchMember,
                                      const QString &resultMember)
{
    QStringList results;
    // A reply that is not an array counts as having no entries, so each sent value gets an empty
    // result and the modulo below is never reached with 0.
    const int count = reply.IsArray() ? reply.Count() : 0;
    for (int i = 0; i < sent.size(); ++i) {
        QString result;
        // Kuaishou answers in its own order: the entry at the value's own position is the likely one.
        for (int k = 0; k < count; ++k) {
            // With three entries, the value at i = 2 is compared with entries 2, 0 and 1. Starting
            // at its own position also keeps duplicates apart: for A, B, A answered in order, the
            // third value takes entry 2 and not entry 0.
            const TJson &entry = reply[(i + k) % count];
            if (entry.IsObject() && entry.ValueByName(matchMember) == sent[i]) {
                result = entry.ValueByName(resultMember);
                break;
            }
        }
        // Appended even when nothing matched, so the results keep the length and positions of the
        // sent list and callers can pair the two by index.
        results << result;
    }
    return results;
}

QStringList TKsShopItem::SendBatch(const QString &method, const QString &listName, const THttpPairs &elements,
                                   const QStringList &sent, const QString &matchMember, const QString &resultMember)
{
    const TJson reply = Rest(method, {HttpPair(listName, elements, true, false, true)});
    return MatchReplies(reply, sent, matchMember, resultMember);
}

// Shared by decrypting and masking, which differ only in the method, list and result names. Each
// cipher travels with its order id as "bizId", and the answer is recognised by the cipher it
// repeats in "encryptedData".
QStringList TKsShopItem::CipherBatch(const char *method, const char *listName, const char *resultMember,
                                     const std::vector<TOrderCipher> &ciphers)
{
    THttpPairs elements;
    QStringList sent;
    for (const TOrderCipher &cipher : ciphers) {
        elements.push_back(HttpPair(QString(),
                                    THttpPairs{KsBatchText("encryptedData", cipher.Cipher, true),
                                               KsBatchText("bizId", cipher.OrderId, true)},
                                    false, true));
        // Must be added in the same order as the elements, one for one; MatchReplies relies on the
        // position as well as on the value.
        sent << cipher.Cipher;
    }
    return SendBatch(QString::fromLatin1(method), QString::fromLatin1(listName), elements, sent,
                     QStringLiteral("encryptedData"), QString::fromLatin1(resultMember));
}

QStringList TKsShopItem::GetPlainText(const std::vector<TOrderCipher> &ciphers, int)
{
    return CipherBatch("KuaishouOrderDecryptBatch", "batchDecryptList", "decryptedData", ciphers);
}

QString TKsShopItem::GetPlainText(const QString &cipher, const QString &orderId, int usage, TOrderEncryptPart part)
{
    // value(0) gives an empty text instead of failing if the list has no first entry.
    return GetPlainText({TOrderCipher::Create(orderId, cipher, part)}, usage).value(0);
}

QStringList TKsShopItem::EncryptValues(const std::vector<TSearchKey> &keys)
{
    THttpPairs elements;
    QStringList sent;
    for (const TSearchKey &key : keys) {
        // The plain text may be empty here, but the business id taken from the key's tag is
        // required.
        elements.push_back(HttpPair(QString(),
                                    THttpPairs{KsBatchText("decryptedData", key.Key, false), KsBatchType(key.KeyType),
                                               KsBatchText("bizId", key.Tag, true)},
                                    false, true));
        sent << key.Key;
    }
    return SendBatch(QStringLiteral("KuaishouOrderEncryptBatch"), QStringLiteral("batchEncryptList"), elements, sent,
                     QStringLiteral("decryptedData"), QStringLiteral("encryptedData"));
}

QString TKsShopItem::EncryptValue(TOrderEncryptPart part, const QString &plain, const QString &orderId)
{
    return EncryptValues({TSearchKey::Create(part, plain, orderId)}).value(0);
}

QString TKsShopItem::GetIndexText(const QString &cipher)
{
    return TKsPlatformService::DecodeSearchValue(cipher);
}

QStringList TKsShopItem::GetIndexKeys(const std::vector<TSearchKey> &keys)
{
    THttpPairs elements;
    QStringList sent;
    for (const TSearchKey &key : keys) {
        // An index request carries no business id, so a key's tag is not sent; unlike in
        // EncryptValues, the plain text is required.
        elements.push_back(
            HttpPair(QString(), THttpPairs{KsBatchText("plainText", key.Key, true), KsBatchType(key.KeyType)}, false, true));
        sent << key.Key;
    }
    return SendBatch(QStringLiteral("KuaishouOrderSearchIndexBatch"), QStringLiteral("indexParamList"), elements, sent,
                     QStringLiteral("plainText"), QStringLiteral("searchIndex"));
}

QString TKsShopItem::GetSearchIndex(TOrderEncryptPart part, const QString &plain)
{
    return GetIndexKeys({TSearchKey::Create(part, plain, QString())}).value(0);
}

QStringList TKsShopItem::MaskCiphers(const std::vector<TOrderCipher> &ciphers)
{
    return CipherBatch("KuaishouOrderDesensitiseBatch", "batchDesensitiseList", "desensitisedData", ciphers);
}

QString TKsShopItem::GetMaskedText(const QString &cipher, const QString &orderId, TOrderEncryptPart part)
{
    return MaskCiphers({TOrderCipher::Create(orderId, cipher, part)}).value(0);
}
