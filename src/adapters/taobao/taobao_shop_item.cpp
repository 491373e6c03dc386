/*
 * Carries out the work of one Taobao shop by sending gateway requests through Rest and turning the
 * replies into shop data, orders, stores and results. Identity and shop type are read on first use
 * by RefreshLocked, under FRefreshLock. Security keys are fetched on demand, kept per key type
 * under FKeyLock, and used to encrypt and decrypt receiver fields in Taobao's text form, which
 * ParseCipher takes apart. The lists of changed addresses, changed SKUs and urges share one
 * request helper and the same way of building orders.
 */
#include "adapters/taobao/taobao_shop_item.h"

#include "adapters/taobao/cainiao_guoguo_service.h"
#include "adapters/taobao/cainiao_waybill_shop_service.h"
#include "adapters/taobao/taobao_goods.h"
#include "adapters/taobao/taobao_order_service.h"

#include "adapters/taobao/taobao_keys.h"
#include "adapters/taobao/taobao_order_item.h"
#include "adapters/taobao/taobao_order_shipping.h"
#include "adapters/taobao/taobao_platform_service.h"
#include "data/client_dm.h"
#include "data/trades/trade_api.h"
#include "platform/areas/contact_data.h"
#include "platform/privacy/receiver_privacy.h"
#include "platform/couriers/logistics_company.h"
#include "platform/orders/order_service.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/session/platform_runtime.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_service.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"
#include "runtime/crypto.h"
#include "runtime/log.h"
#include "server/vlm_helper.h"

#include <QRegularExpression>


// GCC 12 reads the enable_shared_from_this base of these classes (virtual bases) as out of bounds when it
// inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

const QString TaobaoShopItemLogTag = QStringLiteral("淘宝");

// (R, S): required text; (R, S, E): required text that may be empty.
THttpPair ShopParam(const QString &key, const QString &value, bool allowEmpty = false)
{
    return HttpPair(key, value, true, allowEmpty, true);
}

THttpPair TimeText(const QString &key, const TDateTime &value)
{
    return ShopParam(key, value.ToString());
}

// The slot of a key type in the arrays FSecurityKey, FSecurityKeyBase64, FSecurityTimeout and
// FSecurityVersion, which must be filled and read with the same index.
int Index(TTaobaoKeyType type)
{
    return type == TTaobaoKeyType::tktDistributor ? 1 : 0;
}

QChar Separator(TOrderEncryptPart part)
{
    // Names, addresses and simple texts fall to the default '~'. This is only the first guess for
    // a field: ParseCipher turns to '$' when the text does not begin with the separator given
    // here.
    switch (part) {
    case TOrderEncryptPart::epNormal:
        return QChar(0x0001);
    case TOrderEncryptPart::epPhone:
    case TOrderEncryptPart::epMobile:
        return u'$';
    default:
        return u'~';
    }
}

// A key version as toInt reads it (ok false when it is no int); the digits alone a cipher text ends with
// are read here, anything else (signs, blanks, too many digits) by toInt.
int VersionOf(QStringView text, bool &ok)
{
    // Nine digits give at most 999999999, which fits a 32-bit int, so the loop needs no overflow
    // check. For "12" the value goes 1, then 1 * 10 + 2 = 12. A character that is no digit stops
    // the loop early and leaves the text to toInt.
    if (text.size() > 0 && text.size() <= 9) {
        int value = 0;
        qsizetype i = 0;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
            value = value * 10 + (text[i].unicode() - u'0');
        if (i == text.size()) {
            ok = true;
            return value;
        }
    }
    return text.toInt(&ok);
}

bool IsInteger(QStringView text)
{
    bool ok = false;
    VersionOf(text, ok);
    return ok;
}

int VersionOf(QStringView text)
{
    // The flag is dropped, and a text that is no number gives 0. ParseCipher therefore asks
    // IsInteger first and calls this afterwards.
    bool ok = false;
    return VersionOf(text, ok);
}

// The pieces of a cipher text between its separators, empty ones left out, as split(separator,
// SkipEmptyParts) gives them: their number, the first two and the last, all a cipher text has.
struct TCipherPieces {
    // "~QUJD~1~" gives count 2 with first "QUJD" and last "1"; "$138$QUJD$1$" gives count 3 with
    // first "138", second "QUJD" and last "1". The pieces are views into the text, so they are
    // valid only as long as the text is.
    TCipherPieces(QStringView text, QChar separator)
    {
        // The bound includes the text's size because a closing separator puts the next start
        // exactly there. That round finds an empty piece, skips it and moves past the end.
        for (qsizetype from = 0; from <= text.size();) {
            qsizetype to = text.indexOf(separator, from);
            if (to < 0)
                to = text.size();
            if (to > from) {
                const QStringView piece = text.sliced(from, to - from);
                if (count == 0)
                    first = piece;
                else if (count == 1)
                    second = piece;
                last = piece;
                ++count;
            }
            from = to + 1;
        }
    }

    qsizetype count = 0;
    QStringView first, second, last;
};

// A piece of a cipher text as a text of its own, without a copy: the cipher text outlives it.
bool TryDecodePiece(QStringView piece, QByteArray &bytes)
{
    // A cipher piece is one unbroken Base64 run: wrapped or blank-broken text is not Taobao's cipher.
    for (const QChar c : piece)
        if (c == u'\r' || c == u'\n' || c == u' ' || c == u'\t' || c == u'\\') {
            // Bytes left in the buffer by an earlier decode must not pass for the content of a
            // refused piece.
            bytes.clear();
            return false;
        }
    return TBaseShopItem::TryDecodeBase64(QString::fromRawData(piece.data(), piece.size()), bytes);
}

// "a.b.c" of a reply, also when the marketplace wrote the members in snake case.
const TJson &Member(const TJson &object, const QString &name)
{
    const TJson *found = object.Find(name);
    if (!found)
        found = object.Find(SnakeToCamelCase(name));
    // One shared null stands for an absent member, so the returned reference stays valid and
    // callers can go on to AsString or AsInt without a check.
    static const TJson null;
    return found ? *found : null;
}

} // namespace

// The services take the shop as a shared pointer, which does not exist yet inside the constructor.
// They are therefore attached here, and a shop made with make_shared alone would have neither its
// order nor its goods service.
std::shared_ptr<TTaobaoShopItem> TTaobaoShopItem::Create(const IShopServicePtr &shops)
{
    auto shop = std::make_shared<TTaobaoShopItem>(shops);
    shop->FOrderService = std::make_shared<TTaobaoOrderService>(shop);
    shop->FGoodsService = std::make_shared<TTaobaoGoodsService>(shop);
    // Its parcel-pickup service is found through the shop's extensions.
    GuoGuoServiceOf(shop);
    return shop;
}

TTaobaoShopItem::TTaobaoShopItem(const IShopServicePtr &shops) : TBaseShopItem(shops, true) {}

TTaobaoShopItem::~TTaobaoShopItem() = default;

IShopItemPtr TTaobaoShopItem::GetShop() const
{
    // In a const method shared_from_this gives a pointer to const, so the constness is taken off
    // after the cast to this class. The shop must already be held by a shared pointer; otherwise
    // shared_from_this throws.
    return std::const_pointer_cast<TTaobaoShopItem>(
        std::dynamic_pointer_cast<const TTaobaoShopItem>(shared_from_this()));
}

qint64 TTaobaoShopItem::GetPlatformAccountId() const
{
    // An id of 0 means "not read yet". The first look takes no lock, so a shop whose id is known
    // answers without waiting for a refresh that is running.
    if (const qint64 id = TBaseShopItem::GetPlatformAccountId(); id != 0)
        return id;
    auto *self = const_cast<TTaobaoShopItem *>(this);
    {
        std::lock_guard lock(FRefreshLock);
        // A refresh another thread began has ended while this one waited: the shop is not read twice.
        if (const qint64 id = TBaseShopItem::GetPlatformAccountId(); id != 0)
            return id;
        self->RefreshLocked();
    }
    const qint64 id = TBaseShopItem::GetPlatformAccountId();
    // Only the thread that did the refresh gets here; those that waited returned above, so one
    // refresh raises one signal. The lock's scope has ended, so the receivers do not run with this
    // lock held. After a failed refresh the id is still 0, no signal goes out and the next call
    // tries again.
    if (id != 0) {
        TPlatformRuntime::Current().Signal(QStringLiteral("Shop.SellerId.Ready"),
                                           ShopSignalParams(self->GetShop(), QStringLiteral("Top")));
    }
    return id;
}

QString TTaobaoShopItem::GetShopUrl() const
{
    const QString stored = TBaseShopItem::GetShopUrl();
    // A stored address wins. Otherwise it is built from the shop id, which RefreshLocked fills;
    // before that the empty stored value is returned.
    if (!stored.isEmpty() || FShopId.isEmpty())
        return stored;
    return TaobaoKeys::ShopUrl().arg(FShopId);
}

QString TTaobaoShopItem::GetPlatformCommonParams() const
{
    return TaobaoKeys::RelayRoot() + u'?';
}

int TTaobaoShopItem::GetShopType() const
{
    // Type 0 means "not known yet". It is tested again under the lock, because another thread may
    // have finished the refresh meanwhile. If the refresh finds no type, 0 is returned and the
    // next call refreshes again.
    if (TBaseShopItem::GetShopType() == 0) {
        auto *self = const_cast<TTaobaoShopItem *>(this);
        std::lock_guard lock(FRefreshLock);
        if (TBaseShopItem::GetShopType() == 0)
            self->RefreshLocked();
    }
    return TBaseShopItem::GetShopType();
}

// Sorts a reply into three outcomes: no error member sets action 0, an error translated to
// internal code -8 sets action 2 and returns, and any other error is thrown as an EShopException
// that carries the whole error object as text.
void TTaobaoShopItem::CheckRestError(const QString &method, const TJson &data, quint8 &action, int retryTimes)
{
    TBaseShopItem::CheckRestError(method, data, action, retryTimes);
    const TJson *error = data.IsObject() ? data.Find(QStringLiteral("errorResponse")) : nullptr;
    if (!error && data.IsObject())
        error = data.Find(QStringLiteral("error_response"));
    if (!error) {
        action = 0;
        return;
    }
    QString message = error->ValueByName(QStringLiteral("msg"));
    // The detailed sub message replaces the general one, which serves as the default when the
    // reply has no sub message.
    message = Member(*error, QStringLiteral("sub_msg")).AsString(message);
    const QString subCode = Member(*error, QStringLiteral("sub_code")).AsString();
    const QString code = error->ValueByName(QStringLiteral("code"));
    // This value stands when the translation assigns no code of its own, so an unknown error is
    // thrown with -16.
    int internalCode = -16;
    TVlmHelper::GetCurrent().GetErrorTranslation(method, code, subCode, message, internalCode);
    if (internalCode == -8) {
        action = 2;
        return;
    }
    throw EShopException(internalCode, message, error->ToString());
}

IWaybillShopServicePtr TTaobaoShopItem::GetWaybillService()
{
    // The service is made on first request. The lock covers both the test and the creation, so two
    // threads asking at once share one object.
    std::lock_guard guard(FWaybillLock);
    if (!FWaybillService)
        FWaybillService = std::make_shared<TCainiaoWaybillShopService>(std::dynamic_pointer_cast<IShopItem>(weak_from_this().lock()));
    return FWaybillService;
}

void TTaobaoShopItem::Refresh()
{
    std::lock_guard lock(FRefreshLock);
    RefreshLocked();
}

// The caller must hold FRefreshLock. The shop is tried as an ordinary one first and, if that
// brings no seller data, as a distributor or dealer. Exceptions of both attempts are logged and
// not passed on, so callers judge success by the type and the id.
void TTaobaoShopItem::RefreshLocked()
{
    int type = 0;
    bool normal = false;
    qint64 userId = 0;
    try {
        const TJson shop = Rest(QStringLiteral("TaobaoShopSellerGet"), {ShopParam("fields", "sid,title", true)});
        if (const TJson *info = shop.Find(QStringLiteral("shop"))) {
            SetName(info->ValueByName(QStringLiteral("title")));
            FShopId = info->ValueByName(QStringLiteral("sid"));
            const TJson user = Rest(QStringLiteral("TaobaoUserSellerGet"), {ShopParam("fields", "user_id,nick,type", true)});
            if (const TJson *seller = user.Find(QStringLiteral("user"))) {
                GetSeller().SetNickName(seller->ValueByName(QStringLiteral("nick")));
                userId = seller->IntByName(QStringLiteral("userId"));
                GetSeller().SetId(userId);
                const QString kind = seller->ValueByName(QStringLiteral("type"));
                if (kind == QLatin1String("B"))
                    type |= TmallBit;
                else if (kind == QLatin1String("C"))
                    type |= NormalBit;
                // Set only after both replies were read. An exception or a missing "shop" or
                // "user" member leaves it false and leads to the second attempt, while a seller
                // type other than B and C still counts as an ordinary shop.
                normal = true;
            }
        }
    } catch (const std::exception &e) {
        TLog::Info(TaobaoShopItemLogTag, QStringLiteral("尝试将店铺 %1 做为普通淘宝平台店铺刷新失败：%2")
                               .arg(GetPlatformAccount(), ExceptionMessage(e)));
    }
    if (!normal) {
        try {
            const TJson login = Rest(QStringLiteral("TaobaoFenxiaoLoginUserGet"), THttpPairs{});
            // A userType of "1" marks a distributor; a reply with any other value marks a dealer.
            // The bit is added only when the reply has a loginUser.
            if (const TJson *user = login.Find(QStringLiteral("loginUser")))
                type |= user->ValueByName(QStringLiteral("userType")) == QLatin1String("1") ? DistributorBit : DealerBit;
        } catch (const std::exception &e) {
            TLog::Info(TaobaoShopItemLogTag, QStringLiteral("尝试将店铺 %1 做为淘宝分销/经销平台店铺刷新失败：%2")
                                   .arg(GetPlatformAccount(), ExceptionMessage(e)));
        }
    }
    // When both attempts fail, this stores 0, which GetShopType reads as "not known yet".
    SetShopType(type);
    // A seller who already has a name keeps the contact data at hand, which also saves a request
    // on repeated refreshes. ReadSellerAddress catches its own exceptions, so a failure there does
    // not keep the id below from being stored.
    if (GetSeller().Name().isEmpty())
        ReadSellerAddress();
    // The id goes last: a thread that finds it set (the pickup service reading the seller's mobile right
    // after sign-in) finds the seller's default address read too.
    if (userId != 0)
        SetPlatformAccountId(userId);
}

void TTaobaoShopItem::ReadSellerAddress()
{
    try {
        const TJson reply = Rest(QStringLiteral("TaobaoLogisticsAddressSearch"), {ShopParam("rdef", "get_def", true)});
        const TJson *list = reply.ItemByPath(QStringLiteral("addresses.addresseList"));
        // Without an address in the reply the seller's contact data stays as it was. Otherwise
        // only the first entry of the list is used.
        if (!list || !list->IsArray() || list->IsEmpty())
            return;
        const TJson &first = (*list)[0];
        TContactData &seller = GetSeller();
        seller.SetName(Member(first, "contact_name").AsString());
        seller.SetPostCode(Member(first, "zip_code").AsString());
        seller.SetPhone(Member(first, "phone").AsString());
        seller.SetMobile(Member(first, "mobile_phone").AsString());
        // The four parts are joined without a separator, from the largest area to the smallest,
        // with the street text last.
        seller.SetAddress(Member(first, "province").AsString() + Member(first, "city").AsString() +
                          Member(first, "country").AsString() + Member(first, "addr").AsString());
        seller.SetCompany(Member(first, "seller_company").AsString());
    } catch (const std::exception &e) {
        TLog::Info(TaobaoShopItemLogTag, QStringLiteral("读取店铺 %1 的默认发货地址失败：%2").arg(GetPlatformAccount(), ExceptionMessage(e)));
    }
}

// Hands out the cached key as long as it is not empty and its time has not run out. The lock is
// let go during the request, so a slow reply does not hold up threads that need the other key
// type.
QByteArray TTaobaoShopItem::GetSecurityKey(TTaobaoKeyType type)
{
    const int i = Index(type);
    {
        std::lock_guard lock(FKeyLock);
        if (!FSecurityKey[i].isEmpty() && FSecurityTimeout[i] > TDateTime::Now())
            return FSecurityKey[i];
    }
    const TJson reply = Rest(QStringLiteral("TaobaoTopSecretGet"),
                             {ShopParam("randomNum", TaobaoKeys::SecretRandomNum()),
                              HttpPair("isFenXiao", type == TTaobaoKeyType::tktDistributor, true)});
    // The answer is looked up under both spellings, because the reply may come in snake case or in
    // camel case.
    const TJson *answer = reply.Find(QStringLiteral("top_secret_get_response"));
    if (!answer)
        answer = reply.Find(QStringLiteral("topSecretGetResponse"));
    std::lock_guard lock(FKeyLock);
    // A reply without the answer object leaves the slot untouched, and its present content is
    // returned. That can be an empty key, which AesKey turns into an exception.
    if (answer && answer->IsObject()) {
        // The interval counts in seconds from now: with 3600 received at 10:00, the key is asked
        // for again from 11:00 on.
        FSecurityTimeout[i] = TDateTime::Now().AddSeconds(answer->IntByName(QStringLiteral("interval")));
        FSecurityKeyBase64[i] = answer->ValueByName(QStringLiteral("secret"));
        FSecurityKey[i] = QByteArray::fromBase64(FSecurityKeyBase64[i].toLatin1());
        FSecurityVersion[i] = qint32(Member(*answer, QStringLiteral("secret_version")).AsInt());
    }
    return FSecurityKey[i];
}

QString TTaobaoShopItem::GetSecurityKeyBase64(TTaobaoKeyType type)
{
    const int i = Index(type);
    // The state is noted under the lock and acted on after it is released, because GetSecurityKey
    // takes FKeyLock itself and may wait for the network.
    bool stale;
    {
        std::lock_guard lock(FKeyLock);
        stale = FSecurityKeyBase64[i].isEmpty() || !(FSecurityTimeout[i] > TDateTime::Now());
    }
    if (stale)
        GetSecurityKey(type);
    std::lock_guard lock(FKeyLock);
    return FSecurityKeyBase64[i];
}

// Takes a cipher text apart into a readable prefix, the cipher bytes and the key version. False
// means that the text does not have the cipher form and is to be taken as plain. The outputs count
// only on true: a refusal may come after some of them were already written.
bool TTaobaoShopItem::ParseCipher(const QString &text, TOrderEncryptPart part, QString &prefix, QByteArray &cipher,
                                  int &version)
{
    // This also keeps the look at the last character but one, further down, inside the text.
    if (text.size() < 4)
        return false;
    QChar separator = Separator(part);
    // The '$' form is accepted for each kind of field, so a text that does not begin with the
    // separator of its part gets a second chance with '$' before it counts as plain.
    if (!text.startsWith(separator))
        separator = u'$';
    if (!text.startsWith(separator) || !text.endsWith(separator))
        return false;
    // Cut in place: every receiver field of every downloaded order passes here.
    const TCipherPieces pieces(text, separator);
    // A text may close with two separators, as in "~QUJD~QUJD~1~~". The empty piece between them
    // is not counted, so the count stays 3 and the doubling has to be noted separately.
    const bool doubled = text.at(text.size() - 2) == separator;

    // The rule of the pieces: the last is the key version, the cipher is Base64 of at least one byte.
    auto pieceRule = [&]() {
        if (!IsInteger(pieces.last))
            return false;
        QByteArray bytes;
        // The first piece must decode in both shapes. With two pieces it is the cipher itself;
        // with three it is kept as written for the prefix, and the second piece is the cipher.
        if (!TryDecodePiece(pieces.first, bytes))
            return false;
        if (pieces.count == 2) {
            prefix.clear();
            cipher = std::move(bytes);
        } else {
            prefix = pieces.first.toString();
            if (!TryDecodePiece(pieces.second, cipher))
                return false;
        }
        version = VersionOf(pieces.last);
        return true;
    };

    // The '$' form needs three pieces: "$138$QUJD$1$" gives the prefix "138", the three bytes of
    // "QUJD" and version 1. Here the prefix may be any text, whereas the form with a doubled end
    // goes through pieceRule, which also wants the prefix to be Base64.
    if (separator == u'$') {
        if (pieces.count != 3)
            return false;
        if (doubled)
            return pieceRule();
        if (!IsInteger(pieces.last))
            return false;
        if (!TryDecodePiece(pieces.second, cipher))
            return false;
        prefix = pieces.first.toString();
        version = VersionOf(pieces.last);
        return true;
    }
    // With a single closing separator there is no prefix: "~QUJD~1~" has two pieces, cipher and
    // version. Three pieces are accepted only with the doubled end. Plain text that happens to
    // stand between separators is mostly refused here or by the version test.
    if (pieces.count != (doubled ? 3 : 2))
        return false;
    return pieceRule();
}

QString TTaobaoShopItem::DecryptBase64(const QString &text, TTaobaoKeyType type, TOrderEncryptPart part)
{
    QString prefix;
    QByteArray cipher;
    int version = 0;
    // A text without the cipher form comes back unchanged, so fields that are already plain can be
    // passed in too.
    if (!ParseCipher(text, part, prefix, cipher, version))
        return text;
    QByteArray plain;
    // Failed decryption raises an exception instead of returning the cipher text, which a caller
    // could otherwise take for a receiver's data.
    if (!AesCbcDecrypt(AesKey(type), FieldIv(), cipher, plain))
        RaiseShopError(-1, QStringLiteral("店铺 %1 的加密数据无法解密，请稍后重试").arg(GetPlatformAccount()));
    // Most fields have no prefix: their text is the plain text's own, not a copy of it.
    return prefix.isEmpty() ? QString::fromUtf8(plain) : prefix + QString::fromUtf8(plain);
}

QString TTaobaoShopItem::DecryptBase64(const QString &base64Data)
{
    // epSimple makes '~' the first separator tried, with '$' as the fallback. The normal key is
    // used here whatever kind of shop this is.
    return DecryptBase64(base64Data, TTaobaoKeyType::tktNormal, TOrderEncryptPart::epSimple);
}

QByteArray TTaobaoShopItem::FieldIv()
{
    // The initialisation vector is converted once and kept, since each field decrypted needs it;
    // the lock guards the first filling.
    std::lock_guard lock(FKeyLock);
    if (FFieldIv.isEmpty())
        FFieldIv = TaobaoKeys::FieldAesIv().toLatin1();
    return FFieldIv;
}

// Gives a key of exactly 16 bytes, the size of AES-128, or raises an exception. An empty key after
// an unanswered request is stopped here and does not reach the cipher functions.
QByteArray TTaobaoShopItem::AesKey(TTaobaoKeyType type)
{
    const QByteArray key = GetSecurityKey(type);
    if (key.size() != 16)
        RaiseShopError(-1, QStringLiteral("店铺 %1 未取得淘宝数据安全密钥，请稍后重试").arg(GetPlatformAccount()));
    return key;
}

bool TTaobaoShopItem::IsMobileNumber(const QString &text)
{
    // Eleven digits, with blanks or hyphens allowed between them and an optional +86 in front:
    // "138-0000-0000" and "+86 13800000000" match, while ten digits do not. The pattern is
    // compiled once and shared by all calls.
    static const QRegularExpression pattern(QStringLiteral("^(\\+86[ -]*)?[0-9]([ -]*[0-9]){10}$"));
    return pattern.match(text).hasMatch();
}

// Fetches the key for the shop's kind ahead of its use. The result can be dropped because the key
// stays in the cache, where AesKey finds it.
void TTaobaoShopItem::PrepareKey()
{
    GetSecurityKey(IsDistributor() ? TTaobaoKeyType::tktDistributor : TTaobaoKeyType::tktNormal);
}

QString TTaobaoShopItem::EncryptBase64(const QString &text)
{
    PrepareKey();
    const QByteArray key = AesKey(IsDistributor() ? TTaobaoKeyType::tktDistributor : TTaobaoKeyType::tktNormal);
    const QByteArray iv = TaobaoKeys::FieldAesIv().toLatin1();
    // A mobile number keeps its first three characters readable: "13800000000" becomes "$138$",
    // the Base64 of the encrypted "00000000", and "$1$". ParseCipher reads this back as prefix,
    // cipher and version 1.
    if (IsMobileNumber(text)) {
        const QString head = text.left(3);
        const QByteArray body = AesCbcEncrypt(key, iv, text.mid(3).toUtf8()).toBase64();
        return u'$' + head + u'$' + QString::fromLatin1(body) + QStringLiteral("$1$");
    }
    // Other texts are encrypted whole and have no prefix, so they carry two pieces between '~'
    // signs: the cipher and the version 1.
    return u'~' + QString::fromLatin1(AesCbcEncrypt(key, iv, text.toUtf8()).toBase64()) + QStringLiteral("~1~");
}

QStringList TTaobaoShopItem::SearchByReceivers(const std::vector<TReceiverSearch> &searches)
{
    THttpPairs queries;
    for (const TReceiverSearch &search : searches) {
        queries.push_back(HttpPair(QString(),
                                   THttpPairs{TimeText("startCreated", search.StartCreateTime),
                                              TimeText("endCreated", search.StopCreateTime),
                                              HttpPair("receiverMobile", search.Mobile, false, true, true),
                                              HttpPair("receiverName", search.Name, false, true, true),
                                              HttpPair("receiverPhone", search.Phone, false, true, true)},
                                   true, false, false));
    }
    QStringList result;
    // Distributors and dealers are asked twice, with orderType 2 and then 1, other shops only with
    // 1. The ids are appended as they come, those of type 2 first, and are not checked for
    // duplicates.
    const int count = IsDistributor() || IsDealer() ? 2 : 1;
    for (int k = count; k >= 1; --k) {
        const TJson reply = Rest(QStringLiteral("TaobaoTradesSoldQuery"),
                                 {HttpPair("queryList", queries, true, false, true), ShopParam("scene", "1002"),
                                  HttpPair("orderType", k, true)});
        const TJson *tids = reply.ItemByPath(QStringLiteral("tids.stringList"));
        for (int i = 0; tids && i < tids->Count(); ++i)
            result << (*tids)[i].AsString();
    }
    return result;
}

QStringList TTaobaoShopItem::SearchByReceiver(const QString &name, const QString &mobile, const TDateTime &start,
                                              const TDateTime &stop, const QString &phone, const QString &buyerNick)
{
    return SearchByReceivers({TReceiverSearch::Create(start, stop, name, mobile, phone, buyerNick)});
}

void TTaobaoShopItem::ReportOaidMerge(const QStringList &orderIds, QStringList &resultIds)
{
    // Cleared before the checks, so a caller that gets nothing back does not go on with ids of an
    // earlier call.
    resultIds.clear();
    if (orderIds.isEmpty() || !TfrmClientDm::Exists())
        return;
    try {
        THttpPairs merges;
        for (const auto &[tid, oaid] : TTradeApi::DownloadedPrivacyKeys(TfrmClientDm::Instance(), orderIds))
            merges.push_back(HttpPair(QString(), THttpPairs{ShopParam("oaid", oaid), ShopParam("tid", tid)}, true, false, false));
        // When no privacy keys were found for the orders there is nothing to report, and no
        // request is sent.
        if (!merges.empty()) {
            const TJson reply = Rest(QStringLiteral("TaobaoTopOaidMerge"), {HttpPair("mergeList", merges, true, false, true)});
            const TJson *tids = reply.ItemByPath(QStringLiteral("tids.stringList"));
            for (int i = 0; tids && i < tids->Count(); ++i)
                resultIds << (*tids)[i].AsString();
        }
    } catch (const std::exception &e) {
        TLog::Error(TaobaoShopItemLogTag, QStringLiteral("合单报告失败:%1").arg(ExceptionMessage(e)));
        // An exception can strike while the reply is being read; clearing makes sure that a failed
        // report returns no ids at all. The error is logged and does not reach the caller.
        resultIds.clear();
    }
}

void TTaobaoShopItem::ReplaceWaybillNo(const QString &orderId, const std::vector<TOrderSimpleWaybillData> &waybills)
{
    // The part before the first underscore is Taobao's order number: "123_2" becomes "123", and an
    // id without an underscore stays whole.
    const QString tid = orderId.section(u'_', 0, 0);
    QStringList subTids;
    if (TfrmClientDm::Exists()) {
        IDBProvider &db = TfrmClientDm::Instance();
        // Finds the order lines of trades split off from this order, marked 'ChaiFen'. Their line
        // ids are cut at the underscore in the same way, "456_1" to "456".
        TDataSetPtr rows = db.NewDataSet(
            QStringLiteral("SELECT o.top_oid FROM top_trade t JOIN top_order o ON o.top_tid = t.top_tid "
                           "WHERE t.top_source_tid = :tid AND t.top_trade_from = 'ChaiFen'"),
            {qMakePair(QStringLiteral(":tid"), QVariant(tid))});
        for (rows->First(); rows && !rows->Eof(); rows->Next())
            subTids << rows->FieldByName("top_oid").AsString().section(u'_', 0, 0);
        db.ReleaseDataSet(rows);
    }
    const auto platform = TTaobaoShopPlatformService::Instance();
    const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr;
    THttpPairs packages;
    for (const TOrderSimpleWaybillData &waybill : waybills) {
        const ILogisticsCompanyPtr courier = couriers ? couriers->Find(waybill.CompanyCode) : nullptr;
        // An unknown courier stops the whole call before the request goes out, so no waybill
        // number is replaced when one of the couriers is wrong.
        if (!courier)
            RaiseShopError(-2, QStringLiteral("指定的快递公司代码 ") + waybill.CompanyCode + QStringLiteral(" 不受支持。"));
        // Each number becomes a package of its own: one courier with two numbers and another with
        // one give three packages.
        for (const QString &number : waybill.WaybillNos)
            packages.push_back(HttpPair(QString(),
                                        THttpPairs{ShopParam("companyCode", courier->GetSendCode()), ShopParam("outSid", number)},
                                        true, false, false));
    }
    THttpPairs params{ShopParam("tid", tid)};
    // The parameter is sent only when split lines were found; without it the request names the
    // order alone.
    if (!subTids.isEmpty())
        params.push_back(ShopParam("subTids", subTids.join(u',')));
    params.push_back(HttpPair("consignPkgList", packages, true, false, true));
    params.push_back(RunOncePair());
    const TJson reply = Rest(QStringLiteral("AlibabaAscpLogisticsConsignResend"), params);
    if (!reply.BoolByPath(QStringLiteral("result.success")))
        RaiseShopError(-16, QStringLiteral("修改运单号失败，请检查订音状态。线下发货仅限发货后24小时内可以修改，线上发货仅限揽收成功前可以修改"));
}

TOrderShipResult TTaobaoShopItem::ShipOrder(const IOrderItemPtr &order, qint64 companyId, const QString &waybillNo)
{
    return TTaobaoOrderShipping::Ship(order, companyId, waybillNo);
}

void TTaobaoShopItem::UpdateSellerMemo(const IOrderItemPtr &order, const QString &memo, TOrderFlag flag)
{
    TTaobaoOrderShipping::UpdateSellerMemo(order, memo, flag);
}

void TTaobaoShopItem::DecryptOrderReceiver(const IOrderItemPtr &order)
{
    // Only name and address are asked for, not the phone numbers. An order that does not offer
    // decryption, and also a null order, is passed over silently.
    if (const auto decrypt = std::dynamic_pointer_cast<IOrderDecryptService>(order)) {
        TOrderEncryptParts parts = EncryptParts({TOrderEncryptPart::epName, TOrderEncryptPart::epAddress});
        decrypt->DecryptParts(parts);
    }
}

bool TTaobaoShopItem::HasPrivacyKey(const IOrderItemPtr &order)
{
    const IOrderTypePtr type = order ? order->GetOrderType() : nullptr;
    // Only orders of the type "jingxiao" are denied a key. A null order or one without a type
    // counts as having one.
    return !(type && type->GetIdent() == QLatin1String("jingxiao"));
}

// The common request of the three change lists below. It fetches a single page of the given time
// window, so going through further pages is up to the caller.
TJson TTaobaoShopItem::CallChangeList(const QString &method, int pageNo, int pageSize, const TDateTime &start,
                                      const TDateTime &end)
{
    return Rest(method, {TimeText("startTime", start), TimeText("endTime", end), HttpPair("pageNo", pageNo, true),
                         HttpPair("pageSize", pageSize, true)},
                GetGateway());
}

IOrderItemsPtr TTaobaoShopItem::NewOrderList()
{
    if (const IOrderServicePtr service = GetOrderService())
        return service->CreateOrderList();
    return std::make_shared<TTaobaoOrderList>(GetShop());
}

IOrderItemPtr TTaobaoShopItem::NewOrder(const IOrderItemsPtr &orders, const QString &orderId)
{
    IOrderItemPtr order;
    // The shop's order service makes the order when there is one, so that the order is of the
    // class the service uses; the direct construction is the fallback.
    if (const IOrderServicePtr service = GetOrderService())
        order = service->CreateOrder(orderId);
    else
        order = std::make_shared<TTaobaoOrderItem>(GetShop(), orderId);
    // The order joins the list before the caller looks at it. One that the caller then skips
    // because it is no TBaseOrderItem therefore stays in the list with just its id.
    orders->Add(order);
    return order;
}

void TTaobaoShopItem::ListModifiedAddresses(int pageNo, int pageSize, const TDateTime &start, const TDateTime &end,
                                            IOrderItemsPtr &orders)
{
    const TJson reply = CallChangeList(QStringLiteral("TaobaoGetModifyAddressList"), pageNo, pageSize, start, end);
    // The caller's list is replaced only after the request has come back, so an exception from the
    // request leaves the old list in place.
    orders = NewOrderList();
    const TJson &list = reply[QStringLiteral("tbModifyAddressList")];
    for (int i = 0; i < list.Count(); ++i) {
        const TJson &entry = list[i];
        const auto order = std::dynamic_pointer_cast<TBaseOrderItem>(NewOrder(orders, entry.ValueByName("bizOrderId")));
        if (!order)
            continue;
        order->SetProvince(entry.ValueByName("modifiedProvince"));
        order->SetCity(entry.ValueByName("modifiedCity"));
        order->SetCounty(entry.ValueByName("modifiedArea"));
        QString town = entry.ValueByName("modifiedTown");
        QString detail = entry.ValueByName("modifiedAddressDetail");
        // Without a township the detail's first word stands for it.
        if (town.isEmpty() && detail.contains(u' '))
            town = detail.section(u' ', 0, 0, QString::SectionSkipEmpty);
        // The township must not stand in the address twice. With no township given and the detail
        // "三墩镇 某路1号", the town becomes "三墩镇" and the detail "某路1号". The removal takes out each
        // occurrence of the town's name.
        if (!town.isEmpty())
            detail = detail.remove(town).trimmed();
        order->SetTownship(town);
        order->SetAddress(detail);
        order->SetZipCode(entry.ValueByName("modifiedPostCode"));
        order->SetReceiverName(entry.ValueByName("modifiedName"));
        order->SetReceiverMobile(entry.ValueByName("modifiedPhone"));
        // The time of the change entry, not that of the order, becomes the order's modified time.
        order->SetModifiedTime(TDateTime::Parse(entry.ValueByName("createTime")));
        order->SetPrivacyKey(entry.ValueByName("oaid"));
    }
}

// Each entry becomes an order with one goods line and one SKU, so two changed lines of the same
// order give two orders in the list.
void TTaobaoShopItem::ListModifiedSkus(int pageNo, int pageSize, const TDateTime &start, const TDateTime &end,
                                       IOrderItemsPtr &orders)
{
    const TJson reply = CallChangeList(QStringLiteral("TaobaoGetModifySkuList"), pageNo, pageSize, start, end);
    orders = NewOrderList();
    const TJson &list = reply[QStringLiteral("tbModifySkuList")];
    for (int i = 0; i < list.Count(); ++i) {
        const TJson &entry = list[i];
        const auto order = std::dynamic_pointer_cast<TBaseOrderItem>(NewOrder(orders, entry.ValueByName("bizOrderId")));
        if (!order)
            continue;
        order->SetModifiedTime(TDateTime::Parse(entry.ValueByName("createTime")));
        const auto line = std::dynamic_pointer_cast<TBaseGoodsItem>(order->GetGoodsList()->Add());
        if (!line)
            continue;
        line->SetSerialNo(entry.ValueByName("subOrderId"));
        line->SetId(entry.ValueByName("itemId"));
        const auto sku = std::dynamic_pointer_cast<TBaseGoodsSku>(line->GetSkus()->Add());
        if (!sku)
            continue;
        const QString skuId = entry.ValueByName("skuId");
        sku->SetId(skuId);
        sku->SetOuterId(entry.ValueByName("outerId"));
        // The entry carries the SKU's id but its name is asked for separately, which costs one
        // more request per entry: a page of 20 entries can take 21 requests. An exception here
        // ends the listing, with the entries read so far already in the list.
        const TJson skuReply = Rest(QStringLiteral("TaobaoItemSkuGet"),
                                    {ShopParam("skuId", skuId), ShopParam("fields", "properties_name")});
        sku->SetName(ParseSkuPropertiesName(skuReply.ValueByPath(QStringLiteral("sku.propertiesName"))));
    }
}

// The orders returned carry only their id and the time of the customer's urge; they are not
// complete orders.
void TTaobaoShopItem::ListUrges(int pageNo, int pageSize, const TDateTime &start, const TDateTime &end,
                                IOrderItemsPtr &orders)
{
    const TJson reply =
        CallChangeList(QStringLiteral("TaobaoGetCustomerUrgeSellerLogisticTime"), pageNo, pageSize, start, end);
    orders = NewOrderList();
    const TJson &list = reply[QStringLiteral("customerUrgeSellerLogisticTimeList")];
    for (int i = 0; i < list.Count(); ++i) {
        const TJson &entry = list[i];
        if (const auto order = std::dynamic_pointer_cast<TBaseOrderItem>(NewOrder(orders, entry.ValueByName("mainOrderId"))))
            order->SetLastUrgeTime(TDateTime::Parse(entry.ValueByName("customerTime")));
    }
}

bool TTaobaoShopItem::GetAddressChangeEnabled()
{
    // The answer is asked for once and then kept. An exception from the request leaves the status
    // unknown, so the next call asks again.
    if (FAddressChangesNotifyStatus == TAddressChangeNotifyStatus::ansUnknown) {
        const TJson reply = Rest(QStringLiteral("AlibabaModifyaddressIsvBindsellerCheck"), THttpPairs{});
        // The reply gives the status as a sentence, which must match exactly; any other text
        // counts as disabled.
        FAddressChangesNotifyStatus = reply.ValueByPath(QStringLiteral("model.status")) == QStringLiteral("已与当前服务商签约改地址服务")
                                          ? TAddressChangeNotifyStatus::ansEnabled
                                          : TAddressChangeNotifyStatus::ansDisabled;
    }
    return FAddressChangesNotifyStatus == TAddressChangeNotifyStatus::ansEnabled;
}

QString TTaobaoShopItem::QimenSource(quint8 source)
{
    // The position in this table is the meaning of an event's Source: 0 is "TB", 1 is "JD", 14 is
    // "1688". A new code put in the middle would shift all that follow. Numbers from 17 up give
    // "OTHER", the same as 16.
    static const char *const Sources[] = {"TB", "JD",  "DD", "PP",  "YX",   "EBAY", "AMAZON", "SN",   "GM",
                                          "WPH", "JM", "MGJ", "YT", "YHD", "1688", "POS",   "OTHER"};
    return source < std::size(Sources) ? QString::fromLatin1(Sources[source]) : QStringLiteral("OTHER");
}

QString TTaobaoShopItem::QimenState(TTaobaoQimenEventState state)
{
    return QimenStateCode(state);
}

bool TTaobaoShopItem::ProduceEvent(const TTaobaoQimenEvent &event)
{
    THttpPairs params{ShopParam("platform", QimenSource(event.Source)),
                      ShopParam("create", TDateTime::Now().ToString(QStringLiteral("yyyyMMdd"))),
                      ShopParam("status", QimenState(event.State)), ShopParam("tid", event.OrderId),
                      ShopParam("nick", GetPlatformAccount())};
    // The extension is left out when empty, unlike in the batch call, where each event carries the
    // member.
    if (!event.ExtJson.isEmpty())
        params.push_back(HttpPair("ext", event.ExtJson, false, true));
    return Rest(QStringLiteral("TaobaoQimenEventProduce"), params).BoolByName(QStringLiteral("isSuccess"));
}

void TTaobaoShopItem::ProduceEvents(const std::vector<TTaobaoQimenEvent> &events, std::vector<TTaobaoBatchResult> &results)
{
    // The results get their full size before the first request, so each event has an entry even
    // when sending breaks off.
    results.assign(events.size(), TTaobaoBatchResult());
    // The date is taken once, so all batches carry the same day even if sending runs past
    // midnight.
    const QString today = TDateTime::Now().ToString(QStringLiteral("yyyyMMdd"));
    // Counts on across the batches, so the answers of the second batch follow those of the first.
    // This rests on a reply listing one answer per message, in the order sent.
    size_t filled = 0;
    try {
        for (size_t from = 0; from < events.size(); from += QimenBatchSize) {
            TJson messages = TJson::Array();
            // The upper bound shortens the last batch. With batches of 50, for example, 120 events
            // go out as 0 to 49, 50 to 99 and 100 to 119.
            for (size_t i = from; i < std::min(events.size(), from + QimenBatchSize); ++i) {
                TJson event = TJson::Object();
                event.Add("status", QimenState(events[i].State));
                event.Add("tid", events[i].OrderId);
                event.Add("ext", events[i].ExtJson);
                event.Add("platform", QimenSource(events[i].Source));
                event.Add("create", today);
                event.Add("nick", GetPlatformAccount());
                TJson message = TJson::Object();
                message.Add("event", event);
                messages.Add(message);
            }
            const TJson reply = Rest(QStringLiteral("TaobaoQimenEventsProduce"),
                                     {ShopParam("messages", QString::fromUtf8(messages.ToUtf8()))});
            const TJson *list = reply.ItemByPath(QStringLiteral("results.qimenResult"));
            for (int j = 0; list && j < list->Count() && filled < results.size(); ++j, ++filled) {
                const TJson &item = (*list)[j];
                results[filled].ErrorCode = Member(item, "error_code").AsString();
                results[filled].ErrorMsg = Member(item, "error_message").AsString();
                results[filled].Successed = Member(item, "is_success").AsBool();
            }
        }
    } catch (const std::exception &e) {
        // The batches not sent keep empty results; the caller sees which ones by their position.
        TLog::Debug(TaobaoShopItemLogTag, QStringLiteral("奇门事件批量发送中断：%1").arg(ExceptionMessage(e)));
    }
}

// The memo works both ways: it is sent as given and then overwritten with the one in the reply.
// The return value is the creation time Taobao reports.
TDateTime TTaobaoShopItem::AddTradeUser(QString &memo)
{
    const TJson reply = Rest(QStringLiteral("TaobaoQimenTradeUserAdd"), {ShopParam("memo", memo)});
    memo = reply.ValueByName(QStringLiteral("memo"));
    return TDateTime::Parse(reply.ValueByName(QStringLiteral("gmtCreate")));
}

bool TTaobaoShopItem::DeleteTradeUser()
{
    return Rest(QStringLiteral("TaobaoQimenTradeUserDelete"), THttpPairs{}).BoolByName(QStringLiteral("modal"));
}

void TTaobaoShopItem::RouteOrder(const QString &orderCode)
{
    // The reply is not read, so a failure shows only as an exception from the request.
    Rest(QStringLiteral("TaobaoWmsOrderWarehouseRouteGet"), {ShopParam("orderCode", orderCode)});
}

void TTaobaoShopItem::LoadStores()
{
    FStores.clear();
    // Set before the requests, so a failed read is not repeated each time a store or the count is
    // asked for; calling LoadStores again does read anew.
    FStoresLoaded = true;
    // The shop's own stores come before the platform's, and the index GetStores takes follows this
    // order. Each type has its own try block, so a shop error in one still lets the other be read.
    for (const TShopStoreType type : {TShopStoreType::ShopStore, TShopStoreType::PlatformStore}) {
        try {
            const TJson reply =
                Rest(QStringLiteral("TaobaoWlbStoresBaseinfoGet"), {HttpPair("type", int(type), true)});
            const TJson *list = reply.ItemByPath(QStringLiteral("storeInfoList.storeInfoList"));
            for (int i = 0; list && i < list->Count(); ++i) {
                const TJson &entry = (*list)[i];
                auto store = std::make_shared<TBaseShopStoreItem>();
                // The store does not hold its shop: the shop holds its stores.
                store->SetName(Member(entry, "name").AsString());
                store->SetRealName(Member(entry, "real_name").AsString());
                store->SetServiceCode(Member(entry, "service_code").AsString());
                store->SetAddress(Member(entry, "address").AsString());
                store->SetStoreType(type);
                FStores.push_back(store);
            }
        } catch (const EShopException &e) {
            TLog::Info(TaobaoShopItemLogTag, QStringLiteral("读取店铺 %1 的仓库失败：%2").arg(GetPlatformAccount(), e.Message()));
        }
    }
}

// Valid indexes run from 0 to the count less one: with two stores, 0 and 1 are answered and 2
// raises an exception. The stores are loaded before the check, so the first call may send
// requests.
std::shared_ptr<IShopStoreItem> TTaobaoShopItem::GetStores(int index)
{
    if (!FStoresLoaded)
        LoadStores();
    if (index < 0 || index >= int(FStores.size()))
        RaiseShopError(-1, QStringLiteral("仓库序号 %1 超出范围").arg(index));
    return FStores[size_t(index)];
}

int TTaobaoShopItem::GetStoreCount()
{
    // Asking for the count loads the stores as well, so 0 means that the read brought none and not
    // that it has yet to happen.
    if (!FStoresLoaded)
        LoadStores();
    return int(FStores.size());
}
