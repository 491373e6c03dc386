// jd_methods.cpp — the simulated JD gateway.
#include "vendor_sim/jd_methods.h"

#include "runtime/crypto.h"
#include "vendor_sim/jd_orders.h"
#include "vendor_sim/jd_waybill_methods.h"
#include "vendor_sim/login_methods.h"
#include "vendor_sim/vendor_sim.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <QDateTime>

#include <memory>
#include <mutex>

namespace {

const QString JdMember = QStringLiteral("jd");
const QString JdGateway = QStringLiteral("jingdong-v8");

// Writable entry to the JD state. The reference points into the state tree itself, so changes made
// through it are seen by later calls.
TJson &Jd(TSimState &state)
{
    return state.data.ForcePath(JdMember);
}

const TJson &JdConst(const TSimState &state)
{
    return state.data[JdMember];
}

// ---- the voucher's certificate authority ----

struct TSimJdCa {
    // Signs the certificate as well as the vouchers, so a client holding the PEM below can check a
    // voucher against it.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
    QByteArray pem;
};

// The key pair and certificate are built on the first call and shared by all threads and
// simulators of the process. A restart makes a new key, so a PEM kept from an earlier run does not
// verify new vouchers.
const TSimJdCa &JdCa()
{
    static TSimJdCa ca;
    static std::once_flag made;
    std::call_once(made, [] {
        ca.key.reset(EVP_RSA_gen(2048));
        std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
        // X.509 counts versions from zero, so 2 means version 3.
        X509_set_version(cert.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
        ASN1_TIME_set_string(X509_getm_notBefore(cert.get()), "20190315000000Z");
        ASN1_TIME_set_string(X509_getm_notAfter(cert.get()), "20590305000000Z");
        X509_NAME *name = X509_get_subject_name(cert.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("vendor-sim JD voucher CA"), -1, -1, 0);
        // Subject and issuer are the same name, which makes the certificate self-signed. The name
        // pointer belongs to the certificate and must not be freed here.
        X509_set_issuer_name(cert.get(), name);
        X509_set_pubkey(cert.get(), ca.key.get());
        // Signing has to come last: the signature covers the fields set above, and changing one
        // afterwards would invalidate it.
        X509_sign(cert.get(), ca.key.get(), EVP_sha256());
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_X509(bio.get(), cert.get());
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        // The data pointer refers to the BIO's own buffer, which is freed when this lambda ends,
        // so the bytes are copied out.
        ca.pem = QByteArray(data, int(size));
    });
    return ca;
}

// RSA signature with SHA-256 over the exact bytes given, or an empty array when OpenSSL cannot
// start the signature or size it.
QByteArray JdSign(const QByteArray &data)
{
    const TSimJdCa &ca = JdCa();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t size = 0;
    // The first EVP_DigestSign call has no output buffer and only reports the largest size needed,
    // 256 bytes for this 2048-bit key; the second call below writes the signature.
    if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, ca.key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &size, reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size())) != 1)
        return {};
    QByteArray signature(qsizetype(size), Qt::Uninitialized);
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &size,
                   reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()));
    // The second call puts the length really written into size, so the array is trimmed to it.
    signature.resize(qsizetype(size));
    return signature;
}

// ---- the key service ----

QString JdService(const TSimState &state)
{
    return JdConst(state)["kms"].ValueByName(QStringLiteral("service"), QString::fromLatin1(SimJd::Service));
}

// Keys are computed, not stored: the first 16 bytes of a hash over service and version, the length
// of an AES-128 key. Enciphering a field and listing the keys therefore agree without shared data,
// and changing the service name changes every key.
QByteArray JdKeyBytes(const QString &service, int version)
{
    return Sha256(QStringLiteral("velmora-sim-jd-key:%1:%2").arg(service).arg(version).toUtf8()).left(16);
}

// An MD5 digest is exactly 16 bytes, the room the id has in an enciphered field. Its text differs
// from the key's, so the id reveals nothing of the key.
QByteArray JdKeyIdBytes(const QString &service, int version)
{
    return Md5(QStringLiteral("velmora-sim-jd-id:%1:%2").arg(service).arg(version).toUtf8());
}

QDateTime JdEpoch(const TSimState &state)
{
    // The text must follow this pattern exactly. It names no zone, so Qt reads it as local time.
    return QDateTime::fromString(JdConst(state)["kms"].ValueByName(QStringLiteral("epoch")), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

qint64 JdPeriod(const TSimState &state)
{
    // The floor of 60 seconds keeps the division in SimJdCurrentKeyVersion away from zero,
    // whatever a test sets. The default is 30 days.
    return std::max<qint64>(60, JdConst(state)["kms"].IntByName(QStringLiteral("periodSeconds"), 2592000));
}

bool JdListed(const TJson &list, int version)
{
    for (int i = 0; i < list.Count(); ++i)
        if (list[i].AsInt() == version)
            return true;
    return false;
}

TJson JdKeyEntry(const TSimState &state, int version)
{
    const QString service = JdService(state);
    const QByteArray key = JdKeyBytes(service, version);
    // Version 1 starts at the epoch, hence the minus one. With 30-day turns, version 3 takes
    // effect 60 days after the epoch and expires 120 days later, at day 180.
    const QDateTime effective = JdEpoch(state).addSecs((version - 1) * JdPeriod(state));
    // A key deciphers for three turns after its own: orders of the last months stay readable.
    const QDateTime expires = effective.addSecs(4 * JdPeriod(state));
    const TJson &kms = JdConst(state)["kms"];
    TJson entry = TJson::Object();
    entry.Add("id", QString::fromLatin1(JdKeyIdBytes(service, version).toBase64()));
    entry.Add("keyExp", expires.toMSecsSinceEpoch());
    entry.Add("keyEffective", effective.toMSecsSinceEpoch());
    // A revoked version stays in the list with its key and dates; only its status tells the
    // client.
    entry.Add("keyStatus", JdListed(kms["revoked"], version) ? 2 : 0);
    // For a corrupt version the digest is taken over other text while "keyString" still holds the
    // real key, so a client that hashes the key finds a mismatch.
    entry.Add("keyDigest", QString::fromLatin1((JdListed(kms["corrupt"], version) ? Sha256("corrupt") : Sha256(key)).toBase64()));
    entry.Add("version", version);
    entry.Add("keyString", QString::fromLatin1(key.toBase64()));
    return entry;
}

// The envelope shared by the voucher and key-list answers; the payload goes beside the code, under
// the member name the caller picks.
TJson JdResponse(const QString &member, TJson value)
{
    TJson response = TJson::Object();
    response.Add("code", 0);
    response.Add(member, std::move(value));
    TJson data = TJson::Object();
    data.Add("response", std::move(response));
    return data;
}

// ---- the seeded world ----

TJson JdShop(const QString &name, qint64 shopId)
{
    TJson shop = TJson::Object();
    // Shifts the seeded vendor id by the distance between shop ids, so each shop gets its own:
    // shop 502 has 20000502, shop 510 would have 20000510.
    shop.Add("venderId", SimJd::VenderId - SimJd::ShopId + shopId);
    shop.Add("shopName", name);
    // This is the shop's id on the JD side, 1000502 for shop 502. The "shops" object is keyed by
    // the plain 502, which is what requests send as "shopId".
    shop.Add("shopId", QString::number(1000000 + shopId));
    shop.Add("cateMain", 1315);
    shop.Add("addresses", TJson::Parse(QByteArray(R"([
        {"id":3101,"contact":"京仓管","phone":"021-66668888","fullAddress":"上海市浦东新区张江镇 科苑路 88 号","zipCode":"201203",
         "defaultAddressFlag":false,"fullAreaId":"2,2813,51976,0","createTime":1767225600000,"modifyTime":1767225600000},
        {"id":3102,"contact":"京店长","phone":"138 0013 8000","fullAddress":"浙江省杭州市西湖区文三路 2 号","zipCode":"310012",
         "defaultAddressFlag":true,"fullAreaId":"15,1213,3411,59185","createTime":1767225600000,"modifyTime":1767312000000}])")));
    shop.Add("warehouses", TJson::Parse(QByteArray(R"([{"seqNum":"110008888","name":"杭州一号仓"},{"seqNum":"110009999","name":"上海仓"}])")));
    shop.Add("numbers", TJson::Object());
    shop.Add("receivers", TJson::Array());
    return shop;
}

void JdMethodsSeed(TSimState &state)
{
    TJson shops = TJson::Object();
    shops.Add(QString::number(SimJd::ShopId), JdShop(QString::fromUtf8(SimJd::ShopName), SimJd::ShopId));
    TJson kms = TJson::Object();
    kms.Add("service", QString::fromLatin1(SimJd::Service));
    kms.Add("epoch", "2026-01-01 00:00:00");
    kms.Add("periodSeconds", qint64(2592000));
    kms.Add("revoked", TJson::Array());
    kms.Add("corrupt", TJson::Array());
    kms.Add("badSignature", false);
    kms.Add("noVoucher", false);
    // Zero picks no version, so SimJdEncrypt follows the clock until a test sets a positive one.
    kms.Add("encryptVersion", 0);
    kms.Add("futureFields", false);
    TJson jd = TJson::Object();
    jd.Add("shops", shops);
    jd.Add("kms", kms);
    jd.Add("vouchers", TJson::Object());
    // While "errors" and "answers" are empty, calls that pass the checks reach their real
    // handlers.
    jd.Add("errors", TJson::Object());
    jd.Add("answers", TJson::Object());
    jd.Add("calls", TJson::Array());
    jd.Add("isvLogs", TJson::Array());
    jd.Add("securityReports", TJson::Array());
    state.data.Set(JdMember, jd);
}

TJson JdMissing(const QString &name)
{
    return SimJdRefusal(QStringLiteral("66"), QStringLiteral("缺少参数 ") + name);
}

// ---- the shop's methods ----

TJson VenderInfo(TSimContext &, TJson &shop)
{
    // Like the other handlers registered through AddSimJdMethod, this runs only after the shop,
    // its owner, its token and the required parameters were checked, so the shop passed in exists.
    TJson info = TJson::Object();
    info.Add("venderId", shop["venderId"]);
    info.Add("shopName", shop["shopName"]);
    info.Add("shopId", shop["shopId"]);
    info.Add("cateMain", shop["cateMain"]);
    TJson data = TJson::Object();
    data.Add("venderInfoResult", std::move(info));
    return data;
}

TJson ShipAddresses(TSimContext &, TJson &shop)
{
    TJson result = TJson::Object();
    result.Add("shipAddressS", shop["addresses"]);
    TJson data = TJson::Object();
    data.Add("returnAddressResult", std::move(result));
    return data;
}

TJson Warehouses(TSimContext &, TJson &shop)
{
    TJson result = TJson::Object();
    result.Add("success", true);
    result.Add("result", shop["warehouses"]);
    TJson data = TJson::Object();
    data.Add("findPartitionWarehouseResult", std::move(result));
    return data;
}

// First half of the key exchange: hands out a random key under a new id and remembers the pair.
// MasterKey, the second half, answers only a caller that sends both back.
TJson VoucherInfo(TSimContext &context, TJson &shop)
{
    TJson &jd = Jd(context.state);
    const TJson &kms = jd["kms"];
    // A missing voucher is shown as a successful response with empty data, not as a refusal, so
    // the client has to notice the gap itself.
    if (kms.BoolByName("noVoucher"))
        return JdResponse("data", TJson::Object());
    TJson voucherData = TJson::Object();
    const QString key = QString::fromLatin1(RandomBytes(12).toHex());
    // The counter runs over the vouchers of all shops, so ids stay distinct: the first one issued
    // for the seeded shop is "vch-20000502-1".
    const QString id = QStringLiteral("vch-%1-%2").arg(shop.ValueByName("venderId")).arg(jd["vouchers"].Count() + 1);
    voucherData.Add("key", key);
    voucherData.Add("id", id);
    voucherData.Add("service", JdService(context.state));
    voucherData.Add("exp", context.state.Now().addDays(1).toMSecsSinceEpoch());
    jd.ForcePath("vouchers").Set(id, key);
    QByteArray signedText = voucherData.ToUtf8();
    // One extra blank goes into the signed bytes but not into the data sent. The signature is well
    // formed, yet fails against what the client receives.
    if (kms.BoolByName("badSignature"))
        signedText += ' ';
    TJson voucher = TJson::Object();
    voucher.Add("sig", QString::fromLatin1(JdSign(signedText).toBase64()));
    voucher.Add("data", voucherData);
    // The voucher as JD writes it, with blanks between its members: the client signs "data" compactly.
    TJson data = TJson::Object();
    data.Add("voucher", QString::fromLatin1(voucher.ToUtf8(true).toBase64()));
    return JdResponse("data", std::move(data));
}

TJson MasterKey(TSimContext &context, TJson &)
{
    const TSimState &state = context.state;
    const QString id = context.request.Param("id");
    const QString key = context.request.Param("key");
    // An unknown id reads as an empty text, which would equal an empty key; the second test keeps
    // that pair from passing.
    if (JdConst(state)["vouchers"].ValueByName(id) != key || key.isEmpty())
        return SimJdRefusal(QStringLiteral("12"), QStringLiteral("凭证无效"));
    const int current = SimJdCurrentKeyVersion(state);
    TJson keys = TJson::Array();
    // Three older versions, the current one and the next. At version 6 the list is 3 to 7: version
    // 3 expires just as 6 ends, and version 2 is already expired. At version 2 the lower bound
    // holds it to 1 to 3.
    for (int version = std::max(1, current - 3); version <= current + 1; ++version)
        keys.Add(JdKeyEntry(state, version));
    TJson service = TJson::Object();
    service.Add("currentKeyVersion", current);
    service.Add("service", JdService(state));
    service.Add("keys", std::move(keys));
    TJson list = TJson::Array();
    list.Add(std::move(service));
    return JdResponse("serviceKeyList", std::move(list));
}

TJson MobileList(TSimContext &context, TJson &shop)
{
    const TJson &ids = context.request.params["orderId"];
    TJson result = TJson::Object();
    const TJson &numbers = shop["numbers"];
    // An order without seeded numbers is left out of the result instead of failing the whole
    // request.
    for (int i = 0; i < ids.Count(); ++i)
        if (const TJson *entry = numbers.Find(ids[i].AsString()))
            result.Add(ids[i].AsString(), *entry);
    TJson wrapped = TJson::Object();
    wrapped.Add("code", 0);
    wrapped.Add("data", std::move(result));
    TJson data = TJson::Object();
    data.Add("result", std::move(wrapped));
    return data;
}

// The searchable form of a mobile number: the same number in the same shop gives the same text, so
// it can be compared, unlike SimJdEncrypt, whose random IV changes the output each time. The
// vendor id in the hash makes it differ between shops. Twelve bytes become 16 Base64 characters
// without padding.
QString SearchFormOf(const TJson &shop, const QString &mobile)
{
    return QString::fromLatin1(Sha256((shop.ValueByName("venderId") + u':' + mobile).toUtf8()).left(12).toBase64());
}

TJson EncryptMobileNum(TSimContext &context, TJson &shop)
{
    TJson cipher = TJson::Object();
    cipher.Add("cipherText", SearchFormOf(shop, context.request.Param("mobile")));
    TJson result = TJson::Object();
    result.Add("data", std::move(cipher));
    TJson data = TJson::Object();
    data.Add("result", std::move(result));
    return data;
}

TJson SocialInfo(TSimContext &context, TJson &)
{
    TJson data = TJson::Object();
    data.Add("nickname", QStringLiteral("京东买家_") + context.request.Param("pin"));
    return data;
}

TJson OidSearch(TSimContext &context, TJson &shop)
{
    const TJson &request = context.request.params["request"];
    // The registration only demands that "request" be present; its members are checked here, and
    // an empty one counts as missing.
    for (const char *name : {"startDate", "endDate", "sceneId"})
        if (request.ValueByName(QString::fromLatin1(name)).isEmpty())
            return JdMissing(QString::fromLatin1(name));
    const QString name = request.ValueByName("receiverName");
    const QString mobile = request.ValueByName("receiverMobile");
    const QString start = request.ValueByName("startDate");
    const QString end = request.ValueByName("endDate");
    TJson found = TJson::Array();
    const TJson &receivers = shop["receivers"];
    for (int i = 0; i < receivers.Count(); ++i) {
        const TJson &r = receivers[i];
        const QString created = r.ValueByName("created");
        // Dates are compared as text, which follows time only while both sides use the same
        // zero-padded, year-first format. Both ends are included.
        if (created < start || created > end)
            continue;
        // Both values given: both must match, as JD's search ANDs its conditions.
        if ((!name.isEmpty() && r.ValueByName("name") != name) || (!mobile.isEmpty() && r.ValueByName("mobile") != mobile))
            continue;
        TJson item = TJson::Object();
        item.Add("orderId", r["orderId"]);
        found.Add(std::move(item));
    }
    TJson inner = TJson::Object();
    inner.Add("orderIdList", std::move(found));
    TJson data = TJson::Object();
    data.Add("data", std::move(inner));
    data.Add("code", 200);
    return data;
}

TJson OaidMerge(TSimContext &context, TJson &)
{
    const TJson &list = context.request.params["request"]["mergeList"];
    // An absent list, one of another type and an empty one get the same missing-parameter refusal,
    // so the loop below has at least one order.
    if (!list.IsArray() || list.IsEmpty())
        return JdMissing(QStringLiteral("mergeList"));
    // Orders merge when JD's buyer key (oaid) is one: one group per distinct oaid.
    TJson groups = TJson::Array();
    // Runs parallel to groups: the key at position i belongs to the group at position i, so both
    // must grow together. Orders 1, 2, 3 with keys A, B, A give A with 1 and 3, then B with 2, in
    // order of first appearance.
    QStringList keys;
    for (int i = 0; i < list.Count(); ++i) {
        const QString oaid = list[i].ValueByName("oaid");
        qsizetype at = keys.indexOf(oaid);
        if (at < 0) {
            keys << oaid;
            TJson group = TJson::Object();
            group.Add("oaid", oaid);
            group.Add("orderIds", TJson::Array());
            groups.Add(std::move(group));
            at = keys.size() - 1;
        }
        groups.ItemAt(int(at)).ForcePath("orderIds").Add(list[i]["orderId"]);
    }
    TJson inner = TJson::Object();
    inner.Add("mergeResults", std::move(groups));
    TJson response = TJson::Object();
    response.Add("code", "200");
    response.Add("data", std::move(inner));
    TJson data = TJson::Object();
    data.Add("response", std::move(response));
    return data;
}

// ---- the logs ----

void AddJdLog(TVendorSim &sim, const QString &method, QStringList required, const char *list)
{
    // Registered directly and not through AddSimJdMethod: these calls need no "shopId", are not
    // added to "calls" and ignore "errors" and "answers". The list name is captured as a bare
    // pointer, so it must outlive the simulator, as a string literal does.
    sim.AddMethod(JdGateway, method, TSimAuth::Session, [method, required, list](TSimContext &context) {
        const TJson &body = context.request.params;
        for (const QString &name : required)
            if (!body.Contains(name))
                return SimFail(4, QString::fromUtf8(SimJdRefusal(QStringLiteral("66"), QStringLiteral("缺少参数 ") + name).ToUtf8()));
        // A key-security record's attribute object travels as its text.
        if (body.Contains(QStringLiteral("attribute")) && !body[QStringLiteral("attribute")].IsString())
            return SimFail(4, QString::fromUtf8(SimJdRefusal(QStringLiteral("67"), QStringLiteral("attribute 须为字符串")).ToUtf8()));
        TJson entry = TJson::Object();
        entry.Add("method", method);
        entry.Add("body", body);
        // Security reports are kept as the bare body. Several methods share "isvLogs", so those
        // entries carry the method name to tell them apart.
        if (QLatin1String(list) == QLatin1String("securityReports"))
            Jd(context.state).ForcePath(QString::fromLatin1(list)).Add(body);
        else
            Jd(context.state).ForcePath(QString::fromLatin1(list)).Add(std::move(entry));
        TJson result = TJson::Object();
        result.Add("success", true);
        TJson data = TJson::Object();
        data.Add("result", std::move(result));
        return SimOk(std::move(data));
    });
}

} // namespace

// Builds only the object. Its "error_response" member is the mark by which AddSimJdMethod
// recognises a handler's refusal and turns it into a failure, so a successful answer must not
// contain that name at its top level.
TJson SimJdRefusal(const QString &code, const QString &message)
{
    TJson error = TJson::Object();
    error.Add("code", code);
    error.Add("zh_desc", message);
    error.Add("en_desc", message);
    TJson data = TJson::Object();
    data.Add("error_response", std::move(error));
    return data;
}

QByteArray SimJdVoucherCaPem()
{
    return JdCa().pem;
}

// Counts the full turns since the epoch and adds one: with 30-day turns, day 29 is still version 1
// and day 30 starts version 2. A clock before the epoch stays at 1, where the formula alone could
// give zero or less.
int SimJdCurrentKeyVersion(const TSimState &state)
{
    const qint64 elapsed = JdEpoch(state).secsTo(state.Now());
    return elapsed < 0 ? 1 : int(elapsed / JdPeriod(state)) + 1;
}

QByteArray SimJdKeyId(const TSimState &state, int version)
{
    return JdKeyIdBytes(JdService(state), version).toBase64();
}

// The result is Base64 of two marker bytes, the 16-byte key id, the 16-byte IV and, from offset
// 34, the AES-CBC text. The id lets the reader choose the key from MasterKey's list.
QString SimJdEncrypt(const TSimState &state, const QString &text, int version)
{
    const TJson &kms = JdConst(state)["kms"];
    if (version <= 0)
        version = int(kms.IntByName("encryptVersion", 0));
    if (version <= 0)
        version = SimJdCurrentKeyVersion(state);
    const QString service = JdService(state);
    // With the switch on, the id comes from a different text than the listed ids, so the client
    // finds no key for it, although the field is still enciphered with the chosen version's key.
    const QByteArray id = kms.BoolByName("futureFields") ? Md5((service + QStringLiteral(":1")).toUtf8()) : JdKeyIdBytes(service, version);
    const QByteArray iv = RandomBytes(16);
    // The length is given because the first byte is zero; without it the array would end there and
    // be empty.
    QByteArray bytes("\x00\x01", 2);
    bytes += id + iv + AesCbcEncrypt(JdKeyBytes(service, version), iv, text.toUtf8());
    return QString::fromLatin1(bytes.toBase64());
}

void SimJdAddShop(TSimState &state, qint64 shopId, const QString &name)
{
    TJson &shops = Jd(state).ForcePath("shops");
    const QString key = QString::number(shopId);
    // Adding the shop again would reset the numbers, receivers and switches already stored under
    // its id.
    if (!shops.Contains(key))
        shops.Add(key, JdShop(name, shopId));
}

void AddSimJdMethod(TVendorSim &sim, const QString &method, QStringList required, TSimJdHandler handler)
{
    // The checks run in a fixed order: log, shop id, ownership, token, required parameters, forced
    // refusal, canned answer, handler. The first that applies decides the reply, so a test's
    // canned answer cannot hide an expired token or a missing parameter.
    sim.AddMethod(JdGateway, method, TSimAuth::Session, [method, required, handler](TSimContext &context) {
        TJson &jd = Jd(context.state);
        TJson call = TJson::Object();
        call.Add("method", method);
        call.Add("params", context.request.params);
        // Logged before any check, so refused calls show up in "calls" too.
        jd.ForcePath("calls").Add(std::move(call));
        auto refuse = [](const TJson &refusal) { return SimFail(4, QString::fromUtf8(refusal.ToUtf8())); };

        const QString shopId = context.request.Param("shopId");
        if (shopId.isEmpty())
            return refuse(JdMissing(QStringLiteral("shopId")));
        QString owner;
        const TJson *account = SimAccountShop(context.state, shopId.toLongLong(), &owner);
        bool mine = false;
        // The caller must be an account of the shop's owner. The part of the user name before the
        // colon is compared, so with owner "seller" both "seller" and "seller:clerk" pass.
        for (const TSimAccount &a : context.state.accounts)
            mine = mine || (a.userId == context.userId && a.userName.section(u':', 0, 0) == owner);
        TJson *shop = jd.ForcePath("shops").Find(shopId);
        // An unknown shop, someone else's shop and a shop of another marketplace all get the
        // expired-token refusal, so the caller cannot tell them apart.
        if (!account || !mine || !shop || account->ValueByName("shopType") != QLatin1String("jingdong"))
            return refuse(SimJdRefusal(QStringLiteral("19"), QStringLiteral("token已过期或者不存在，请重新授权访问")));
        // Either source is enough: the switch on the JD shop or the token state of the account's
        // shop.
        if (shop->BoolByName("sessionExpired") || SimShopTokenExpired(context.state, *account))
            return refuse(SimJdRefusal(QStringLiteral("19"), QStringLiteral("token已过期或者不存在，请重新授权访问")));
        for (const QString &name : required)
            if (!context.request.params.Contains(name))
                return refuse(JdMissing(name));
        // Asked after the parameter check, so a malformed call does not reach the refusal switch.
        // It also precedes "answers": a method set in both refuses while a refusal is due and
        // gives its canned answer otherwise.
        if (TJson *error = jd.ForcePath("errors").Find(method); error && SimRefusalDue(*error)) {
            if (!error->Contains("resultCode"))
                return refuse(SimJdRefusal(error->ValueByName("code"), error->ValueByName("zh_desc")));
            TJson result = TJson::Object();
            result.Add("code", error->IntByName("resultCode"));
            result.Add("message", error->ValueByName("zh_desc"));
            TJson response = TJson::Object();
            response.Add("code", "0");
            response.Add("result", std::move(result));
            TJson data = TJson::Object();
            // The member is the method name in lower case plus exactly this suffix, such as
            // "jingdongusergetusersocialinfo_responce". The reply still travels as a gateway
            // failure, though its own code is "0".
            data.Add(method.toLower() + QStringLiteral("_responce"), std::move(response));
            return refuse(data);
        }
        if (TJson *canned = jd.ForcePath("answers").Find(method)) {
            // A plain value is repeated for every call. A reply that is itself an array must be
            // wrapped in another one, or its elements would be handed out one by one.
            if (!canned->IsArray())
                return SimOk(*canned);
            // A list of answers: one per call in turn, the last one kept for the calls after it.
            TJson next = (*canned)[0];
            // The answer was copied out before the list shrinks. With A, B and C listed, four
            // calls get A, B, C and C.
            if (canned->Count() > 1)
                canned->RemoveAt(0);
            return SimOk(std::move(next));
        }
        TJson answer = handler(context, *shop);
        // A handler has no failure channel of its own, so a returned refusal object is converted
        // here.
        if (answer.IsObject() && answer.Contains("error_response"))
            return refuse(answer);
        return SimOk(std::move(answer));
    });
}

void RegisterJdMethods(TVendorSim &sim)
{
    sim.AddSeeder(JdMethodsSeed);
    RegisterJdOrderMethods(sim);
    AddSimJdMethod(sim, "JingdongSellerVenderInfoGet", {}, VenderInfo);
    AddSimJdMethod(sim, "JingdongVenderShipaddressQuery", {}, ShipAddresses);
    AddSimJdMethod(sim, "JingdongStoreFindPartitionWhByIdAndStatus", {"status"}, Warehouses);
    AddSimJdMethod(sim, "JingdongJosVoucherInfoGet", {}, VoucherInfo);
    AddSimJdMethod(sim, "JingdongJosMasterKeyGet", {"id", "key"}, MasterKey);
    AddSimJdMethod(sim, "JingdongPopOrderGetmobilelist", {"appName", "orderId"}, MobileList);
    AddSimJdMethod(sim, "JingdongPopOrderEncryptMobileNum", {"mobile"}, EncryptMobileNum);
    AddSimJdMethod(sim, "JingdongUserGetUserSocialInfo", {"pin"}, SocialInfo);
    AddSimJdMethod(sim, "JingdongJosOrderOidSearch", {"request"}, OidSearch);
    AddSimJdMethod(sim, "JingdongJosOrderOaidMerge", {"request"}, OaidMerge);
    // Success and failure logs need the same fields and end in one list, in the order they arrive.
    AddJdLog(sim, "JingdongIsvUploadLoginLogSuccess", {"userId", "hardEnvInfo", "result", "jdId", "message"}, "isvLogs");
    AddJdLog(sim, "JingdongIsvUploadLoginLogFail", {"userId", "hardEnvInfo", "result", "jdId", "message"}, "isvLogs");
    AddJdLog(sim, "JingdongIsvUploadDBOperationLog", {"userId", "hardEnvInfo", "db", "sql", "url"}, "isvLogs");
    AddJdLog(sim, "JingdongIsvUploadOrderInfoLog", {"userId", "hardEnvInfo", "fileMd5", "jdId", "url", "operation", "orderIds"}, "isvLogs");
    AddJdLog(sim, "JingdongIsvUploadThirdAppTransmitOrderInfoLog", {"userId", "hardEnvInfo", "orderIds", "sendtoUrl", "url"}, "isvLogs");
    // "attribute" is required here and must also be text, by the check in AddJdLog; sending the
    // object itself is refused with code 67.
    AddJdLog(sim, "JingdongJosSecretApiReportGet", {"appKey", "businessId", "text", "attribute"}, "securityReports");
    RegisterJdWaybillMethods(sim);
}
