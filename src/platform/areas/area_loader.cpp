// area_loader.cpp — the area tree's loaders.
#include "platform/areas/area_loader.h"

#include "runtime/log.h"

#include <QFile>
#include <QHash>

#include <simdjson.h>

namespace {

// Turns flat area data into TAreaItem trees and back into rows. LoadRows grows a given root by
// matching names level by level, while BuildTree links records by parent code, which
// ReadDivisionFiles can supply from JSON files. CountyRows walks a finished tree and yields rows
// in the form LoadRows takes. Both builders pass zip codes and comma-separated aliases through one
// helper, where an empty zip leaves the stored one alone.
void SetZipAndAliases(const TAreaItemPtr &area, const QString &zip, const QString &aliases)
{
    if (!zip.isEmpty())
        area->SetZipCode(zip);
    for (const QString &alias : aliases.split(u',', Qt::SkipEmptyParts))
        area->AddAlias(alias);
}

// Copies by the view's own length, because simdjson's views point into parser memory that the next
// parse reuses.
QString Utf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

void TAreaLoader::LoadRows(const TAreaItemPtr &root, const std::vector<RAreaRow> &rows)
{
    for (const RAreaRow &row : rows) {
        // area moves down one level at a time. TargetId 330106 gives a new province the code
        // 330000 and a new city 330100, while a new county takes it whole.
        TAreaItemPtr area = root->ChildByName(row.State);
        if (!area)
            area = root->Add(row.TargetId.left(2).leftJustified(6, u'0'), row.State, ailProvince);
        // A city that repeats the state's name gets no node, so its counties hang directly under
        // the province.
        if (!row.City.isEmpty() && row.City != row.State) {
            TAreaItemPtr city = area->ChildByName(row.City);
            if (!city)
                city = area->Add(row.TargetId.left(4).leftJustified(6, u'0'), row.City, ailCity);
            area = city;
        }
        if (!row.District.isEmpty()) {
            TAreaItemPtr county = area->ChildByName(row.District);
            area = county ? county : area->Add(row.TargetId, row.District, ailCounty);
        }
        // Zip and aliases go to the deepest area the row names, which is the province itself when
        // city and district are empty.
        SetZipAndAliases(area, row.Zip, row.Alias);
    }
    if (TAreaItemPtr haiXi = root->Find(QStringLiteral("632825"), false))
        haiXi->SetShortName(QStringLiteral("海西直辖"));
    if (TAreaItemPtr neiMeng = root->Find(QStringLiteral("150000"), false))
        neiMeng->AddAlias(QStringLiteral("内蒙"));
    TLog::Info(QStringLiteral("Area"), QStringLiteral("加载行政区划代码完成"));
}

TAreaItemPtr TAreaLoader::BuildTree(const std::vector<RAreaRecord> &records, QStringList *errors)
{
    TAreaItemPtr root = TAreaItem::Create(QStringLiteral("000000"));
    QHash<QString, TAreaItemPtr> byCode;
    byCode.reserve(qsizetype(records.size()));
    std::vector<std::pair<TAreaItemPtr, const RAreaRecord *>> deferred;
    deferred.reserve(records.size());
    for (const RAreaRecord &record : records) {
        TAreaItemPtr area = TAreaItem::Create(record.Code);
        area->SetFullName(record.Name);
        if (!record.ShortName.isEmpty())
            area->SetShortName(record.ShortName);
        SetZipAndAliases(area, record.Zip, record.UsedName);
        // The first record with a code is the one that children attach to; a later duplicate still
        // gets a node of its own.
        if (!byCode.contains(record.Code))
            byCode.insert(record.Code, area);
        // A parent may come later in the list, so linking waits until byCode is complete. Parent
        // codes under six characters, the empty one included, mean the top level.
        if (record.ParentCode.size() > 5)
            deferred.push_back({area, &record});
        else
            root->Add(area);
    }
    for (const auto &[area, record] : deferred) {
        const TAreaItemPtr parent = byCode.value(record->ParentCode);
        // A record naming itself as parent is reported like a missing one: a node in its own item
        // list would keep itself alive.
        if (parent && parent != area) {
            parent->Add(area);
        } else if (errors) {
            errors->append(QStringLiteral("%1 的父代码 %2 未找到。").arg(record->Code, record->ParentCode));
        }
    }
    return root;
}

std::vector<RAreaRecord> TAreaLoader::ReadDivisionFiles(const QString &folder, QString *error)
{
    struct TLevelFile {
        const char *Name;
        const char *ParentMember;
        int Padding;
    };
    const TLevelFile files[] = {
        {"provinces.json", nullptr, 6},
        {"cities.json", "provinceCode", 6},
        {"areas.json", "cityCode", 6},
        {"streets.json", "areaCode", 9},
    };
    std::vector<RAreaRecord> records;
    records.reserve(50000);
    simdjson::dom::parser parser;
    for (const TLevelFile &file : files) {
        const QString path = folder + u'/' + QLatin1String(file.Name);
        QFile input(path);
        // One unreadable file fails the whole call, and the records of earlier files are dropped
        // with it.
        if (!input.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("cannot read %1").arg(path);
            return {};
        }
        const QByteArray bytes = input.readAll();
        simdjson::dom::array list;
        if (parser.parse(bytes.constData(), size_t(bytes.size())).get_array().get(list) != simdjson::SUCCESS) {
            if (error)
                *error = QStringLiteral("%1: not a JSON array").arg(path);
            return {};
        }
        for (simdjson::dom::element item : list) {
            std::string_view code, name, parent;
            if (item["code"].get_string().get(code) != simdjson::SUCCESS ||
                item["name"].get_string().get(name) != simdjson::SUCCESS)
                continue;
            RAreaRecord record;
            // 11 becomes 110000 and 1101 becomes 110100, while nine-digit street codes keep their
            // length. Parent codes are padded likewise, so BuildTree finds them among the record
            // codes.
            record.Code = Utf8(code).leftJustified(file.Padding, u'0');
            record.Name = Utf8(name);
            if (file.ParentMember && item[file.ParentMember].get_string().get(parent) == simdjson::SUCCESS)
                record.ParentCode = Utf8(parent).leftJustified(6, u'0');
            records.push_back(std::move(record));
        }
    }
    return records;
}

std::vector<RAreaRow> TAreaLoader::CountyRows(const TAreaItemPtr &root)
{
    std::vector<RAreaRow> rows;
    std::vector<TAreaItemPtr> stack{root};
    while (!stack.empty()) {
        const TAreaItemPtr area = stack.back();
        stack.pop_back();
        if (area->GetLevel() == ailCounty) {
            RAreaRow row;
            row.TargetId = area->GetCode();
            QString township, village;
            area->Decode(row.State, row.City, row.District, township, village);
            row.District = area->GetFullName();
            row.Zip = area->GetZipCode();
            row.Alias = area->AliasList().join(u',');
            rows.push_back(std::move(row));
            continue;
        }
        // Pushed in reverse, children come off the stack in tree order.
        for (auto it = area->Items().rbegin(); it != area->Items().rend(); ++it)
            stack.push_back(*it);
    }
    return rows;
}

QString TAreaLoader::ParentCodeOf(const QString &code)
{
    // 110101001002 gives 110101001, which in turn gives 110101.
    if (code.size() > 6)
        return code.left(code.size() > 9 ? code.size() - 3 : 6);
    QString parent = code.leftJustified(6, u'0');
    // 330106 gives 330100 and then 330000, because the loop stops at the first pair from the right
    // that it clears.
    for (int group = 2; group >= 0; --group) {
        if (parent.mid(group * 2, 2) != QLatin1String("00")) {
            parent.replace(group * 2, 2, QStringLiteral("00"));
            break;
        }
    }
    return parent;
}
