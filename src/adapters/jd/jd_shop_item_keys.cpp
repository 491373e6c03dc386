// jd_shop_item_keys.cpp — a JD shop's rotating data keys and its field cipher: the signed voucher checked
// against the marketplace's certificates, the key list with its validity, versions and digests, the
// decryption of JD fields by the key id they carry, the shop's own key for the fields the program
// enciphers itself, the counters and the key-security reports.
#include "adapters/jd/jd_shop_item.h"

#include "adapters/jd/jd_keys.h"
#include "adapters/jd/jd_platform_service.h"
#include "adapters/jd/jd_security_attrs.h"
#include "platform/model/shop_exception.h"
#include "runtime/crypto.h"
#include "runtime/log.h"
#include "runtime/workers.h"

#include <QDateTime>
#include <QTimeZone>

namespace {

const QString JdKeysLogTag = QStringLiteral("京东密钥");
constexpr int JdHeaderSize = 2;
constexpr int JdIdSize = 16;
constexpr int JdIvSize = 16;
// A field is the header, the key's id, the IV and then the cipher, so the cipher starts at byte 2
// + 16 + 16 = 34. DecryptBase64 hands back anything shorter unchanged, and EncryptBase64 writes
// the same layout, so a change here makes stored values unreadable.
constexpr int JdCipherOffset = JdHeaderSize + JdIdSize + JdIvSize;

// The AES key as JD uses it: 16 bytes, cut or filled with zero bytes.
QByteArray Aes128Key(const QByteArray &key)
{
    QByteArray bytes = key.left(16);
    if (bytes.size() < 16)
        bytes.append(QByteArray(16 - bytes.size(), '\0'));
    return bytes;
}

// JD's times are milliseconds since 1970 in UTC; they are compared with the local clock as local times.
TDateTime FromJdMilliseconds(qint64 ms)
{
    // Zero or less becomes an unset time, which Before counts as no limit and the expiry warning
    // skips.
    if (ms <= 0)
        return TDateTime();
    // The division drops the milliseconds: 1700000000999 becomes 1700000000000, so limits fall on
    // whole seconds.
    return TDateTime::FromQDateTime(QDateTime::fromMSecsSinceEpoch((ms / 1000) * 1000, QTimeZone::utc()).toLocalTime());
}

// Plain text of deciphered bytes: a byte-order mark decides, else UTF-16 when zero bytes stand between
// the characters, else UTF-8 (which ASCII is too).
QString JdPlainText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE"))
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    if (bytes.startsWith("\xFE\xFF")) {
        QByteArray swapped = bytes.mid(2);
        for (qsizetype i = 0; i + 1 < swapped.size(); i += 2)
            std::swap(swapped[i], swapped[i + 1]);
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(swapped.constData()), swapped.size() / 2);
    }
    // Every second byte has to be zero: 41 00 42 00 reads as AB, but an odd length or one other
    // byte in those places sends the value to UTF-8.
    bool utf16 = bytes.size() >= 2 && bytes.size() % 2 == 0;
    for (qsizetype i = 1; utf16 && i < bytes.size(); i += 2)
        utf16 = bytes[i] == '\0';
    if (utf16)
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    return QString::fromUtf8(bytes);
}

bool Before(const TDateTime &now, const TDateTime &limit)
{
    // A time that was never given does not limit.
    return limit.IsZero() || now < limit;
}

class EJdKeyFetch : public EShopException {
public:
    using EShopException::EShopException;
};

[[noreturn]] void FailFetch(const QString &message)
{
    throw EJdKeyFetch(-1, message);
}

} // namespace

void TJDShopItem::Report(const TJdSecurityAttrsPtr &record)
{
    if (const auto platform = TJDPlatformService::Instance())
        platform->ReportSecurity(record);
}

void TJDShopItem::ReportException(int code)
{
    Report(std::make_shared<TJdExceptionAttrs>(*this, code));
}

void TJDShopItem::ReportEvent(int code)
{
    Report(std::make_shared<TJdEventAttrs>(*this, code));
}

QString TJDShopItem::SecurityService() const
{
    return FKeys.load()->Service;
}

qint32 TJDShopItem::ActiveSecurityVersion() const
{
    const TJdSecurityKeysPtr keys = FKeys.load();
    if (keys->ActiveIndex < 0 || keys->ActiveIndex >= int(keys->Items.size()))
        return 0;
    return keys->Items[size_t(keys->ActiveIndex)].Version;
}

bool TJDShopItem::VerifyVoucherSignature(const QString &signedText, const QString &sig)
{
    // The signed text is JSON and JD signs its UTF-8 bytes; no 8-bit code page could hold every member.
    return RsaSha256VerifyByCertificates(JdKeys::VoucherCertificates(), signedText.toUtf8(),
                                         QByteArray::fromBase64(sig.toLatin1()));
}

void TJDShopItem::PrepareKey()
{
    const TJdSecurityKeysPtr keys = FKeys.load();
    if (!keys->Items.empty() && keys->ActiveIndex >= 0 && keys->ActiveIndex < int(keys->Items.size()))
        return;
    FetchKeys();
}

void TJDShopItem::FetchKeys()
{
    // This has to be read before the lock: taken after it, the pointer would equal the current
    // list and each waiting thread would ask JD again.
    const TJdSecurityKeysPtr before = FKeys.load();
    std::lock_guard lock(FKeyFetchLock);
    // A fetch another thread ran while this one waited has already replaced the list.
    if (FKeys.load() != before) {
        const TJdSecurityKeysPtr now = FKeys.load();
        // The other thread's fetch may have failed and left an empty list; then this thread tries
        // for itself.
        if (!now->Items.empty() && now->ActiveIndex >= 0 && now->ActiveIndex < int(now->Items.size()))
            return;
    }
    try {
        FetchKeysLocked();
    } catch (const std::exception &e) {
        ScheduleStatics(StaticsFirstDelayMs);
        // FetchKeysLocked lowers this flag first and raises it near its end, so a failed voucher
        // or key request ends in the warning below and the caller sees no exception. Callers
        // therefore have to look at the list itself, as GetSecurityKey and DecryptBase64 do.
        if (FIsSecurityShop.load()) {
            auto record = std::make_shared<TJdExceptionAttrs>(*this, 200);
            record->SetException(e);
            Report(record);
            throw;
        }
        TLog::Warning(JdKeysLogTag, QStringLiteral("店铺 %1 获取京东密钥失败：%2").arg(GetPlatformAccount(), ExceptionMessage(e)));
        return;
    }
    ScheduleStatics(StaticsFirstDelayMs);
}

void TJDShopItem::FetchKeysLocked()
{
    // Until the new list is published the shop counts as having no keys: the flag stops
    // RunStaticsJob, and a thread that deciphers meanwhile finds the empty list, goes through
    // PrepareKey and waits at FKeyFetchLock. An empty list is stored instead of null because
    // readers dereference FKeys unchecked.
    FIsSecurityShop.store(false);
    FKeys.store(std::make_shared<TJdSecurityKeys>());
    TLog::Info(JdKeysLogTag, QStringLiteral("获取京东密钥"));

    QString voucherKey, voucherId;
    {
        const TJson reply = Rest(QStringLiteral("JingdongJosVoucherInfoGet"), THttpPairs{});
        const TJson *voucherText = reply.ItemByPath(QStringLiteral("response.data.voucher"));
        if (!voucherText || voucherText->AsString().isEmpty()) {
            TLog::Warning(JdKeysLogTag, QStringLiteral("未找到密钥键"));
            ReportException(214);
            FailFetch(QStringLiteral("京东加密密钥未找到"));
        }
        TJson voucher;
        if (!voucher.TryParse(QByteArray::fromBase64(voucherText->AsString().toLatin1())) || !voucher.IsObject()) {
            TLog::Warning(JdKeysLogTag, QStringLiteral("未找到密钥信息"));
            ReportException(206);
            FailFetch(QStringLiteral("解析京东加密令牌失败"));
        }
        TLog::Info(JdKeysLogTag, QStringLiteral("验证密钥签名"));
        const TJson &data = voucher[QStringLiteral("data")];
        // The signature is checked over data as TJson writes it out again, so parsing and writing
        // must give back the very bytes JD signed; another member order or spacing would fail
        // here. Key and id are read only after the check has passed.
        if (!VerifyVoucherSignature(QString::fromUtf8(data.ToUtf8()), voucher.ValueByName(QStringLiteral("sig")))) {
            TLog::Warning(JdKeysLogTag, QStringLiteral("验证签名失败"));
            ReportException(206);
            FailFetch(QStringLiteral("验证京东加密令牌失败"));
        }
        voucherKey = data.ValueByName(QStringLiteral("key"));
        voucherId = data.ValueByName(QStringLiteral("id"));
    }
    TLog::Info(JdKeysLogTag, QStringLiteral("店铺 %1 的京东密钥凭证已就绪：%2").arg(GetPlatformAccount(), voucherId));

    TLog::Info(JdKeysLogTag, QStringLiteral("获取当前密钥"));
    TJson params = TJson::Object();
    params.Add(QStringLiteral("id"), voucherId);
    params.Add(QStringLiteral("key"), voucherKey);
    const TJson reply = Rest(QStringLiteral("JingdongJosMasterKeyGet"), params);
    TLog::Info(JdKeysLogTag, QStringLiteral("密钥请求完成"));
    const TJson *services = reply.ItemByPath(QStringLiteral("response.serviceKeyList"));
    // A reply without services ends the fetch without an exception: the empty list and the lowered
    // flag from the start remain.
    if (!services || !services->IsArray() || services->IsEmpty())
        return;
    const TJson &first = (*services)[0];
    auto keys = std::make_shared<TJdSecurityKeys>();
    const qint64 currentVersion = first.IntByName(QStringLiteral("currentKeyVersion"));
    keys->Service = first.ValueByName(QStringLiteral("service"));
    // This is the MD5 of the service name with :1 behind it, 16 bytes like a key id; for a service
    // abc the hashed text is abc:1. DecryptBase64 compares a field's id with it.
    keys->FutureId = TJdSecurityId::FromBytes(Md5((keys->Service + QStringLiteral(":1")).toUtf8()));
    const TJson *list = first.Find(QStringLiteral("keys"));
    if (!list || !list->IsArray()) {
        FKeys.store(keys);
        ReportException(214);
        FailFetch(QStringLiteral("获取京东加密密钥列表失败"));
    }
    // Reports of the new list carry its service name and version: they go once it is published.
    std::vector<int> reports;
    const TDateTime now = TDateTime::Now();
    keys->Items.resize(size_t(list->Count()));
    for (int i = 0; i < list->Count(); ++i) {
        const TJson &entry = (*list)[i];
        TJdSecurityKey &key = keys->Items[size_t(i)];
        key.Id = TJdSecurityId::FromBytes(QByteArray::fromBase64(entry.ValueByName(QStringLiteral("id")).toLatin1()));
        key.ExpireTime = FromJdMilliseconds(entry.IntByName(QStringLiteral("keyExp")));
        key.Status = int(entry.IntByName(QStringLiteral("keyStatus")));
        const QByteArray digest = QByteArray::fromBase64(entry.ValueByName(QStringLiteral("keyDigest")).toLatin1());
        key.Hash = digest.size() == 32 ? digest : QByteArray();
        key.EffectiveTime = FromJdMilliseconds(entry.IntByName(QStringLiteral("keyEffective")));
        key.Version = int(entry.IntByName(QStringLiteral("version")));
        key.Key = QByteArray::fromBase64(entry.ValueByName(QStringLiteral("keyString")).toLatin1());
        key.Type = 0;
        // The digest covers the whole decoded key, before Aes128Key cuts or fills it. A key that
        // fails stays in the list, so DecryptBase64 can still recognise its id and report 215
        // instead of 205.
        key.Intact = !key.Hash.isEmpty() && Sha256(key.Key) == key.Hash;
        if (!key.Intact)
            reports.push_back(215);
        if (key.Version == currentVersion) {
            keys->ActiveIndex = i;
            // With 30 days' notice a key that ends in 29 days, or has already ended, is reported;
            // one that ends in 31 days is not.
            if (!key.ExpireTime.IsZero() && key.ExpireTime < now.AddDays(KeyExpiryWarningDays))
                reports.push_back(203);
            // The minus sign marks an event: -229 goes out through ReportEvent as 229, while
            // positive codes go to ReportException, and one list keeps them in order.
            reports.push_back(-229);
        }
    }
    FKeys.store(keys);
    for (const int code : reports) {
        if (code < 0)
            ReportEvent(-code);
        else
            ReportException(code);
    }
    FIsSecurityShop.store(true);
    Report(std::make_shared<TJdInitAttrs>(*this));
}

QByteArray TJDShopItem::GetSecurityKey()
{
    const TDateTime now = TDateTime::Now();
    TJdSecurityKeysPtr keys = FKeys.load();
    // The lambda holds keys by reference, so after the reload below the same call looks at the new
    // list. The pointer it returns lives as long as keys holds that list.
    auto active = [&]() -> const TJdSecurityKey * {
        if (keys->Items.empty() || keys->ActiveIndex < 0 || keys->ActiveIndex >= int(keys->Items.size()))
            return nullptr;
        return &keys->Items[size_t(keys->ActiveIndex)];
    };
    if (const TJdSecurityKey *key = active(); key && Before(now, key->ExpireTime)) {
        if (key->EffectiveTime.IsSet() && now < key->EffectiveTime)
            ReportException(201);
        return key->Key;
    }
    PrepareKey();
    keys = FKeys.load();
    if (const TJdSecurityKey *key = active(); key && Before(now, key->ExpireTime))
        return key->Key;
    return QByteArray();
}

// Built once even under parallel calls, so a later change of the account name does not alter it
// for this object. An account of 10 UTF-8 bytes gets 6 fill bytes; a longer one is cut at 16.
QByteArray TJDShopItem::GetPrivateSecurityKey()
{
    std::call_once(FPrivateKeyOnce, [this] {
        // The seller's account name padded with a fixed byte: it hides the stored values from a casual
        // reader only (anyone who knows the account name can rebuild it), and values stored so far depend
        // on it, so it stays as it is.
        QByteArray key = GetPlatformAccount().toUtf8().left(16);
        if (key.size() < 16)
            key.append(QByteArray(16 - key.size(), JdKeys::LocalKeyFill()));
        FPrivateSecurityKey = key;
    });
    return FPrivateSecurityKey;
}

QString TJDShopItem::DecryptWith(const QByteArray &key, const QByteArray &bytes)
{
    QByteArray plain;
    if (!AesCbcDecrypt(Aes128Key(key), bytes.mid(JdHeaderSize + JdIdSize, JdIvSize), bytes.mid(JdCipherOffset), plain))
        return QString();
    return JdPlainText(plain);
}

QString TJDShopItem::DecryptBase64(const QString &base64Data)
{
    if (base64Data.isEmpty())
        return base64Data;
    QByteArray bytes;
    if (!TryDecodeBase64(base64Data, bytes) || bytes.size() < JdCipherOffset)
        return base64Data;
    const TJdSecurityId id = TJdSecurityId::FromBytes(bytes.mid(JdHeaderSize, JdIdSize));
    // Fields the program enciphered itself are handled before any JD key is needed, so they stay
    // readable when the key fetch fails.
    if (id == TJdSecurityId::Local()) {
        QByteArray plain;
        if (!AesCbcDecrypt(GetPrivateSecurityKey(), bytes.mid(JdHeaderSize + JdIdSize, JdIvSize), bytes.mid(JdCipherOffset), plain))
            return base64Data;
        FDecrypted.fetch_add(1, std::memory_order_relaxed);
        return JdPlainText(plain);
    }
    // Called for its side effect of fetching missing keys; the result is not used, because the key
    // is chosen by the field's id and need not be the active one.
    GetSecurityKey();
    if (id == FKeys.load()->FutureId) {
        ReportEvent(228);
        PrepareKey();
        if (id == FKeys.load()->FutureId) {
            ReportEvent(227);
            FDecryptErrors.fetch_add(1, std::memory_order_relaxed);
        }
    }
    const TJdSecurityKeysPtr keys = FKeys.load();
    const int count = int(keys->Items.size());
    // An empty list raises an error here, whereas an unknown or unusable key hands the field back
    // unchanged.
    if (count == 0)
        RaiseShopError(ShopErrorCode::NotExists,
                       QStringLiteral("店铺 %1 的密钥信息失败，无法解密加密数据。").arg(GetPlatformAccount()),
                       QStringLiteral("请联系客服"));
    // The search starts at the active key and wraps round: with 4 keys and index 2 the order is 2,
    // 3, 0, 1. Without a valid index it starts at 0.
    const int start = keys->ActiveIndex >= 0 && keys->ActiveIndex < count ? keys->ActiveIndex : 0;
    for (int step = 0; step < count; ++step) {
        const TJdSecurityKey &key = keys->Items[size_t((start + step) % count)];
        if (!(key.Id == id))
            continue;
        // An expired key is reported yet still deciphers, since fields enciphered before a change
        // of keys keep the old key's id.
        if (!Before(TDateTime::Now(), key.ExpireTime))
            ReportException(202);
        // A key JD suspended or revoked, or one whose bytes do not match JD's digest, deciphers nothing:
        // the field stays as JD sent it rather than turn into another text.
        if (key.Status != 0) {
            ReportException(211);
            FDecryptErrors.fetch_add(1, std::memory_order_relaxed);
            return base64Data;
        }
        if (!key.Intact) {
            ReportException(215);
            FDecryptErrors.fetch_add(1, std::memory_order_relaxed);
            return base64Data;
        }
        QByteArray plain;
        if (!AesCbcDecrypt(Aes128Key(key.Key), bytes.mid(JdHeaderSize + JdIdSize, JdIvSize), bytes.mid(JdCipherOffset), plain)) {
            ReportException(216);
            FDecryptErrors.fetch_add(1, std::memory_order_relaxed);
            return base64Data;
        }
        FDecrypted.fetch_add(1, std::memory_order_relaxed);
        return JdPlainText(plain);
    }
    ReportException(205);
    return base64Data;
}

QString TJDShopItem::EncryptBase64(const QString &text)
{
    // A fresh IV for each call makes the same text come out differently each time, so enciphered
    // values cannot be compared for equality.
    const QByteArray iv = RandomBytes(JdIvSize);
    const QByteArray cipher = AesCbcEncrypt(GetPrivateSecurityKey(), iv, text.toUtf8());
    // Two zero bytes fill the header's place; DecryptBase64 skips them without reading them.
    QByteArray bytes(JdHeaderSize, '\0');
    bytes += TJdSecurityId::Local().ToBytes();
    bytes += iv;
    bytes += cipher;
    FEncrypted.fetch_add(1, std::memory_order_relaxed);
    return QString::fromLatin1(bytes.toBase64());
}

void TJDShopItem::ScheduleStatics(qint64 delayMs)
{
    if (FJobsStopped.load())
        return;
    // Taking the id and leaving 0 in one step lets only one of two threads clear the old job, so a
    // fetch replaces the pending report instead of adding another.
    const qint64 old = FStaticsJob.exchange(0);
    if (old != 0)
        Workers().ClearJob(old);
    FStaticsJob.store(Workers().Delay([this](TJob &) { RunStaticsJob(); }, delayMs, this));
}

void TJDShopItem::RunStaticsJob()
{
    // The id is cleared first because this job is the one running: ScheduleStatics would otherwise
    // try to clear it from within itself.
    FStaticsJob.store(0);
    if (!FIsSecurityShop.load())
        return;
    Report(std::make_shared<TJdStaticsAttrs>(*this));
    ScheduleStatics(StaticsDelayMs);
}
