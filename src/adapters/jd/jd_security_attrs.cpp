/*
 * Builds the records that report a shop's key-security exceptions, statistics and events to JD. A
 * constructor takes what it needs from the shop, and ToJson later wraps the result of Attributes,
 * which writes the common fields and then lets the derived class add its own through
 * FillAttributes. The business id is drawn at construction and stays the same if ToJson runs
 * again, while host and time are read anew at each call.
 */
#include "adapters/jd/jd_security_attrs.h"

#include "adapters/jd/jd_keys.h"
#include "adapters/jd/jd_shop_item.h"
#include "runtime/clock.h"
#include "runtime/crypto.h"
#include "runtime/exception_trace.h"
#include "runtime/stack_trace.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

namespace {

QString JdBusinessId()
{
    static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    id.reserve(40);
    // 62 is the alphabet's length (26 + 26 + 10) without its closing NUL; the two must change
    // together.
    for (int i = 0; i < 40; ++i)
        id += QChar::fromLatin1(Alphabet[RandomBelow(62)]);
    return id;
}

QString ProcessorName()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The first matching line decides: "model name : X" gives "X". Where the file or such a line
    // is absent the name is empty, and GetEnv's text then ends in '|'.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("model name")) {
            const qsizetype colon = line.indexOf(':');
            return colon < 0 ? QString() : QString::fromUtf8(line.mid(colon + 1)).trimmed();
        }
    return QString();
}

QString SystemVersionNumbers()
{
    // Major, minor and build of the kernel, and 0 where the system has no service pack.
    QStringList numbers;
    for (const QString &part : QSysInfo::kernelVersion().split(QRegularExpression(QStringLiteral("[^0-9]+")), Qt::SkipEmptyParts)) {
        numbers << part;
        if (numbers.size() == 3)
            break;
    }
    while (numbers.size() < 3)
        numbers << QStringLiteral("0");
    numbers << QStringLiteral("0");
    return numbers.join(u'.');
}

// Indexed by the numeric value of TJdSecurityLogEvent, so the order here must follow that enum.
const char *const EventTexts[] = {"INIT", "EXCEPTION", "STATISTIC", "EVENT"};

} // namespace

// Keeps at most four lines from index first on. Spaces inside a line become ':' because a space
// separates the lines in the result: "a b" and "c d" give "a:b c:d". A start past the end gives an
// empty text.
QString JdHeapText(const QStringList &lines, int first)
{
    QStringList kept;
    for (int i = first; i < lines.size() && kept.size() < 4; ++i)
        kept << QString(lines[i]).replace(u' ', u':');
    return kept.join(u' ');
}

TJdSecurityAttrs::TJdSecurityAttrs(TJdSecurityLogEvent event, const TJDShopItem &shop)
    : FEvent(event), FAccessToken(shop.GetAccessToken()), FBusinessId(JdBusinessId()), FService(shop.SecurityService())
{
}

QString TJdSecurityAttrs::GetEnv()
{
    // Built once per process, so the processor file is not read again for later records.
    static const QString env = QStringList{QSysInfo::productType().isEmpty() ? QSysInfo::kernelType() : QSysInfo::prettyProductName(),
                                           SystemVersionNumbers(), QStringLiteral("C++"), QStringLiteral("20.00"),
                                           ProcessorName()}
                                   .join(u'|');
    return env;
}

qint64 TJdSecurityAttrs::GetTs()
{
    return TClock::Current().Now().toMSecsSinceEpoch();
}

QString TJdSecurityAttrs::GetHost()
{
    return TGlobalApi::GetWanIp();
}

TJson TJdSecurityAttrs::Attributes() const
{
    TJson attributes = TJson::Object();
    // Type and level go out one higher than their enum values: an event of value 1 is sent as type
    // 2, with the text "EXCEPTION" in ToJson.
    attributes.Add(QStringLiteral("type"), int(FEvent) + 1);
    attributes.Add(QStringLiteral("host"), GetHost());
    attributes.Add(QStringLiteral("level"), int(FLevel) + 1);
    attributes.Add(QStringLiteral("service"), FService);
    attributes.Add(QStringLiteral("sdk_ver"), GetSdkVer());
    attributes.Add(QStringLiteral("env"), GetEnv());
    attributes.Add(QStringLiteral("ts"), GetTs());
    attributes.Add(QStringLiteral("server_url"), JdKeys::RouterUrl());
    FillAttributes(attributes);
    return attributes;
}

TJson TJdSecurityAttrs::ToJson() const
{
    TJson record = TJson::Object();
    record.Add(QStringLiteral("appKey"), JdKeys::AppKey());
    record.Add(QStringLiteral("businessId"), FBusinessId);
    record.Add(QStringLiteral("text"), QString::fromLatin1(EventTexts[int(FEvent)]));
    // The attributes travel as JSON text inside a string field, not as a nested object.
    record.Add(QStringLiteral("attribute"), QString::fromUtf8(Attributes().ToUtf8()));
    return record;
}

// The stack is taken here, so it shows where the record was made; starting at 1 leaves out the
// trace's first line. SetException can replace it later.
TJdExceptionAttrs::TJdExceptionAttrs(const TJDShopItem &shop, int code)
    : TJdSecurityAttrs(TJdSecurityLogEvent::sleException, shop), FHeap(JdHeapText(CurrentStackTrace(), 1))
{
    SetCode(code);
}

QString TJdExceptionAttrs::MessageOf(int code)
{
    switch (code) {
    case 200: return QStringLiteral("SDK generic exception error.");
    case 201: return QStringLiteral("SDK uses an ineffective token.");
    case 202: return QStringLiteral("SDK uses an expired token with hard deadline.");
    case 203: return QStringLiteral("SDK uses an expired token with soft deadline.");
    case 205: return QStringLiteral("SDK received key response with unmatched service name.");
    case 206: return QStringLiteral("SDK received key response with unmatched token id.");
    case 207: return QStringLiteral("SDK cannot reach KMS server.");
    case 209: return QStringLiteral("SDK has no corresponding key to decrypt data.");
    case 210: return QStringLiteral("SDK uses old keys to encrypt/decrypt data.");
    case 211: return QStringLiteral("SDK uses suspended/revoked keys to encrypt/decrypt data.");
    case 213: return QStringLiteral("SDK uses an invalid token.");
    case 214: return QStringLiteral("SDK has no keys in internal cache.");
    case 215: return QStringLiteral("SDK has corrupted keys in internal cache.");
    case 216: return QStringLiteral("SDK tries to decrypt corrupted cipher.");
    default: return QString();
    }
}

void TJdExceptionAttrs::SetCode(int code)
{
    if (code == FCode)
        return;
    FCode = code;
    // These three codes have no text in MessageOf and leave the earlier message standing: 207
    // followed by 204 still reports the KMS text. Another code without a text, such as 299,
    // empties the message.
    if (code != 204 && code != 208 && code != 212)
        FMessage = MessageOf(code);
}

void TJdExceptionAttrs::SetException(const std::exception &e)
{
    // An exception that carries its own trace replaces the constructor's stack, from its first
    // line on; one without a trace leaves that stack in place.
    if (const auto *traced = dynamic_cast<const IExceptionTrace *>(&e))
        FHeap = JdHeapText(traced->StackTrace(), 0);
}

void TJdExceptionAttrs::FillAttributes(TJson &attributes) const
{
    attributes.Add(QStringLiteral("code"), FCode);
    attributes.Add(QStringLiteral("msg"), FMessage);
    attributes.Add(QStringLiteral("heap"), FHeap);
}

TJdStaticsAttrs::TJdStaticsAttrs(const TJDShopItem &shop)
    : TJdSecurityAttrs(TJdSecurityLogEvent::sleStatic, shop), FEncrypted(shop.Encrypted()), FDecrypted(shop.Decrypted()),
      FEncryptErrors(shop.EncryptErrors()), FDecryptErrors(shop.DecryptErrors())
{
}

void TJdStaticsAttrs::FillAttributes(TJson &attributes) const
{
    attributes.Add(QStringLiteral("enccnt"), FEncrypted);
    attributes.Add(QStringLiteral("deccnt"), FDecrypted);
    attributes.Add(QStringLiteral("encerrcnt"), FEncryptErrors);
    attributes.Add(QStringLiteral("decerrcnt"), FDecryptErrors);
}

TJdEventAttrs::TJdEventAttrs(const TJDShopItem &shop, int code)
    : TJdSecurityAttrs(TJdSecurityLogEvent::sleEvent, shop), FCurrentSecurityVersion(shop.ActiveSecurityVersion())
{
    // SetCode must run after FCurrentSecurityVersion is set, since code 229 writes it into the
    // text: version 7 gives "CurKeyVer=7".
    SetCode(code);
}

void TJdEventAttrs::SetCode(int code)
{
    if (code == FCode)
        return;
    FCode = code;
    switch (code) {
    case 227:
        FEventMsg = QStringLiteral("SDK failed to fetch rotated keys from KMS.");
        break;
    case 228:
        FEventMsg = QStringLiteral("SDK trigger key fetching because ciphertext is encrypted with newer keys.");
        break;
    case 229:
        FEventMsg = QStringLiteral("CurKeyVer=") + QString::number(FCurrentSecurityVersion);
        break;
    // Clearing keeps the text of an earlier code from going out under a new one.
    default:
        FEventMsg.clear();
    }
}

void TJdEventAttrs::FillAttributes(TJson &attributes) const
{
    attributes.Add(QStringLiteral("code"), FCode);
    attributes.Add(QStringLiteral("event"), FEventMsg);
}
