// open_api.cpp — the shop-kind table and the Taobao relay server list.
#include "server/open_api.h"

#include <QStringList>

#include <mutex>

namespace {

struct TShopKind {
    const char *code;
    const char *name;
};

constexpr TShopKind ShopKinds[] = {
    {"Top", "淘宝、天猫、供销"}, {"Jop", "京东商城"},   {"Pdd", "拼多多"}, {"Aop", "阿里巴巴"},
    {"Sun", "苏宁易购"},         {"Dou", "抖音系店铺"}, {"Ks", "快手"},    {"NoShop", "无网店线下使用"},
};

std::mutex TopServersLock;
// Released with the program's other statics when it ends.
IShopServersPtr TopServerList;

}  // namespace

QString TOpenApi::GetShopKindEnByCn(const QString &name)
{
    for (const auto &kind : ShopKinds)
        if (name == QString::fromUtf8(kind.name))
            return QString::fromLatin1(kind.code);
    return QString();
}

QString TOpenApi::GetShopKindCnByEn(const QString &code)
{
    for (const auto &kind : ShopKinds)
        if (code.compare(QLatin1String(kind.code), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(kind.name);
    return QString();
}

QString TOpenApi::GetShopKindEnListStr()
{
    QStringList codes;
    for (const auto &kind : ShopKinds)
        codes.append(QString::fromLatin1(kind.code));
    return codes.join(',');
}

QString TOpenApi::GetShopKindCnListStr()
{
    // Comma text would quote a name holding a blank, comma or quote; none of these does.
    QStringList names;
    for (const auto &kind : ShopKinds)
        names.append(QString::fromUtf8(kind.name));
    return names.join(',');
}

IShopServersPtr TOpenApi::TopServers(const std::function<IShopServersPtr()> &build)
{
    if (IShopServersPtr cached = CachedTopServers())
        return cached;
    // Built outside the lock: building reads settings, and a second builder only wastes a list.
    IShopServersPtr built = build ? build() : nullptr;
    std::lock_guard lock(TopServersLock);
    if (!TopServerList)
        TopServerList = std::move(built);
    return TopServerList;
}

IShopServersPtr TOpenApi::CachedTopServers()
{
    std::lock_guard lock(TopServersLock);
    return TopServerList;
}

void TOpenApi::ReleaseTopServers()
{
    std::lock_guard lock(TopServersLock);
    TopServerList.reset();
}
