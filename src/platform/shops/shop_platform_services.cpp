/*
 * Keeps the process-wide registry of platform services and translates order statuses to and from
 * their stored texts. The registry is one static object filled through Register, and lookups walk
 * its list in the order of those calls. The status functions and the process check are static and
 * touch no registry state. Several statuses share a text, so one written out and read back may
 * return as another.
 */
#include "platform/shops/shop_platform_services.h"

#include "platform/session/vlm_helper.h"
#include "runtime/http_pool.h"
#include "runtime/workers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

TShopPlatformServices &ShopPlatformServices()
{
    static TShopPlatformServices registry;
    return registry;
}

void StartShopPlatformModel()
{
    // The result is dropped because the call only has to create the registry. The limit below is
    // raised from 49 or less, while 50 or 80 stays as it is.
    ShopPlatformServices();
    // The background tasks run on the pool.
    if (Workers().MaxWorkers() < 50)
        Workers().SetMaxWorkers(TWorkers::MaxWorkerLimit);
    THttpPool::Shared();
}

const QStringList &TShopPlatformServices::RegistrationOrder()
{
    // Register neither reads nor enforces this order, so whoever registers the services has to
    // follow it.
    static const QStringList order{QStringLiteral("Pdd"), QStringLiteral("Dou"), QStringLiteral("Ks"),
                                   QStringLiteral("Top"), QStringLiteral("Jop"), QStringLiteral("Aop"),
                                   QStringLiteral("NoShop"), QStringLiteral("Sun")};
    return order;
}

void TShopPlatformServices::Register(const IShopPlatformServicePtr &platform)
{
    FServices.push_back(platform);
}

IShopPlatformServicePtr TShopPlatformServices::ByCode(const QString &code) const
{
    // Null entries are skipped because Register accepts them unchecked; GetItems hands them out as
    // they are.
    for (const IShopPlatformServicePtr &platform : FServices)
        if (platform && platform->GetCode() == code)
            return platform;
    return nullptr;
}

IShopPlatformServicePtr TShopPlatformServices::GetItems(int index) const
{
    if (index < 0 || index >= GetCount())
        throw std::out_of_range("platform index out of range");
    return FServices[index];
}

void TShopPlatformServices::ReportStatics(const QString &sender, const QString &topic, const QString &tag,
                                          double value) const
{
    if (IVlmHelper *helper = IVlmHelper::Current())
        helper->ReportStatics(sender, topic, tag, value);
}

// Walks /proc afresh on each call and compares upper-cased texts. A process that ends during the
// walk yields no link and no readable command line, so it matches nothing and raises no error.
bool TShopPlatformServices::CheckProcessExist(const QString &fileName)
{
    const QString wanted = fileName.toUpper();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        if (!numeric)
            continue;
        QStringList executables;
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (!exe.isEmpty())
            executables << exe;
        // Processes of other users hide their executable link; their command line still names it.
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly)) {
            // Arguments in cmdline are separated by NUL, so the first piece is the program; kernel
            // threads have an empty command line.
            const QByteArray first = cmdline.readAll().split('\0').value(0);
            if (!first.isEmpty())
                executables << QString::fromLocal8Bit(first);
        }
        for (const QString &path : executables) {
            const QString upper = path.toUpper();
            if (upper == wanted || QFileInfo(path).fileName().toUpper() == wanted)
                return true;
        }
    }
    return false;
}

namespace {

// Indexed by the status number, so the entries must stay in enum order; the range check in
// OrderStatusToStr keeps the null at 0 from being used.
const char *const StatusTexts[] = {
    nullptr,
    "WAIT_BUYER_PAY",           // osBeforePay
    "WAIT_SELLER_SEND_GOODS",   // osAfterPay
    "WAIT_BUYER_CONFIRM_GOODS", // osToDistribution
    "WAIT_BUYER_CONFIRM_GOODS", // osInDistribution
    "WAIT_SELLER_SEND_GOODS",   // osPartSent
    "WAIT_BUYER_CONFIRM_GOODS", // osAfterSent
    "TRADE_FINISHED",           // osAfterSign
    "TRADE_CLOSED",             // osAfterReject
    "TRADE_FINISHED",           // osBeforeReturn
    "TRADE_FINISHED",           // osAfterReturn
    "TRADE_CLOSED",             // osClosed
    "TRADE_CLOSED_BY_TAOBAO",   // osCancel
    "WAIT_SELLER_SEND_GOODS",   // osForbiden
    "WAIT_SELLER_SEND_GOODS",   // osLocked
};

struct TStatusName {
    const char *text;
    TOrderStatus status;
};

// Not the inverse of StatusTexts: osPartSent is written as WAIT_SELLER_SEND_GOODS, which reads
// back as osAfterPay, and osInDistribution comes back as osAfterSent.
const TStatusName StatusNames[] = {
    {"TRADE_NO_CREATE_PAY", osAfterPay},
    {"WAIT_BUYER_PAY", osBeforePay},
    {"WAIT_SELLER_SEND_GOODS", osAfterPay},
    {"SELLER_CONSIGNED_PART", osPartSent},
    {"WAIT_BUYER_CONFIRM_GOODS", osAfterSent},
    {"TRADE_BUYER_SIGNED", osAfterSign},
    {"TRADE_FINISHED", osAfterSign},
    {"TRADE_CLOSED", osClosed},
    {"TRADE_CLOSED_BY_TAOBAO", osCancel},
    {"TRADE_PLATFORM_STORE", osUnknown},
};

} // namespace

bool TShopPlatformServices::OrderStatusToStr(int status, QString &ident)
{
    if (status < osBeforePay || status > osLocked)
        return false;
    ident = QString::fromLatin1(StatusTexts[status]);
    return true;
}

QString TShopPlatformServices::OrderStatusToStr(int status)
{
    QString ident;
    OrderStatusToStr(status, ident);
    return ident;
}

bool TShopPlatformServices::StrToOrderStatus(const QString &ident, int &status)
{
    for (const TStatusName &name : StatusNames) {
        if (ident == QLatin1String(name.text)) {
            status = name.status;
            return true;
        }
    }
    return false;
}

TOrderStatus TShopPlatformServices::StrToOrderStatus(const QString &ident)
{
    // osUnknown has two sources here: a text missing from the table, and TRADE_PLATFORM_STORE,
    // which is listed with that status. The overload returning bool tells them apart.
    int status = osUnknown;
    return StrToOrderStatus(ident, status) ? TOrderStatus(status) : osUnknown;
}

void TShopPlatformServices::Clear()
{
    FServices.clear();
    FLogisticsTracers.clear();
}
