// fuzz_tree.cpp — the fuzz targets' area tree.
#include "fuzz_tree.h"

#include "platform/areas/area_item.h"
#include "platform/areas/area_loader.h"

#include <cstdio>
#include <cstdlib>

// Gives the fuzz targets a root area and turns their raw bytes into text. A target installs the
// tree once from its initializer, before the first input looks anything up, and then passes each
// input through FuzzText. An unset or empty directory variable, or files that yield no records,
// leads to the small built-in tree, so a target also runs without outside data.
void InstallFuzzTree()
{
    const char *dir = std::getenv("VELMORA_DIVISION_DIR");
    if (dir && *dir) {
        const std::vector<RAreaRecord> records = TAreaLoader::ReadDivisionFiles(QString::fromLocal8Bit(dir));
        if (!records.empty()) {
            TAreaItem::SetRoot(TAreaLoader::BuildTree(records));
            std::fprintf(stderr, "fuzz: full area tree, %zu areas\n", records.size());
            return;
        }
    }
    TAreaItemPtr root = TAreaItem::Create(QStringLiteral("000000"));
    TAreaItemPtr zhejiang = root->Add(QStringLiteral("330000"), QStringLiteral("浙江省"), ailProvince);
    TAreaItemPtr hangzhou = zhejiang->Add(QStringLiteral("330100"), QStringLiteral("杭州市"), ailCity);
    TAreaItemPtr xihu = hangzhou->Add(QStringLiteral("330106"), QStringLiteral("西湖区"), ailCounty);
    xihu->Add(QStringLiteral("330106002"), QStringLiteral("北山街道"), ailTownship);
    hangzhou->Add(QStringLiteral("330102"), QStringLiteral("上城区"), ailCounty);
    // The county name 朝阳区 stands under both 北京市 and 长春市, so a bare county name has two matches.
    TAreaItemPtr beijing = root->Add(QStringLiteral("110000"), QStringLiteral("北京市"), ailProvince);
    beijing->Add(QStringLiteral("110100"), QStringLiteral("市辖区"), ailCity)
        ->Add(QStringLiteral("110105"), QStringLiteral("朝阳区"), ailCounty);
    TAreaItemPtr jilin = root->Add(QStringLiteral("220000"), QStringLiteral("吉林省"), ailProvince);
    jilin->Add(QStringLiteral("220100"), QStringLiteral("长春市"), ailCity)
        ->Add(QStringLiteral("220104"), QStringLiteral("朝阳区"), ailCounty);
    root->Add(QStringLiteral("450000"), QStringLiteral("广西壮族自治区"), ailProvince)->AddAlias(QStringLiteral("桂"));
    TAreaItem::SetRoot(root);
    std::fprintf(stderr, "fuzz: small area tree (set VELMORA_DIVISION_DIR for the full one)\n");
}

QString FuzzText(const uint8_t *data, size_t size)
{
    if (size == 0)
        return QString();
    // An odd first byte means UTF-8, so the bytes 01 41 give "A". In the even case a leftover
    // single byte is dropped.
    if (data[0] & 1)
        return QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    return QString(reinterpret_cast<const QChar *>(data + 1), qsizetype((size - 1) / 2));
}
