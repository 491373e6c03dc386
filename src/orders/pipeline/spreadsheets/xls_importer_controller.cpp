/*
 * Imports the rows of a spreadsheet into the database through SQL templates, guided by a mapping
 * from the sheet's column names to field labels. OpenFile loads the first sheet; LoadSheet splits
 * a sheet into column names and records and pairs the names that equal a label. Match, Unmatch and
 * the presets then change the pairs. FColumns and FLabels hold what is still free and FMappings
 * what is paired, so the three must be changed together. Start needs a chosen shop, offers each
 * mapped field as a macro and runs the templates once per record, skipping records the exists
 * query finds.
 */
#include "orders/pipeline/spreadsheets/xls_importer_controller.h"

#include "data/client_dm.h"
#include "data/query/aq_api.h"
#include "data/shops/shop_api.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "server/global_api.h"

#include <QSet>
#include <QSysInfo>

namespace {

const QString ImporterLogTag = QStringLiteral("导入Excel");
const QString MappingTitle = QStringLiteral("字段映射不匹配");
// A character's position is its digit value, so another order would change the generated ids.
const QString Base62Digits = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");

// The preview's name of a column: a name already there gets "_" and the next number.
QString UniqueColumnName(const QString &name, const QSet<QString> &taken)
{
    // With "a" taken the result is "a_1", and with that taken too "a_2". Whatever follows the
    // first underscore counts as the number; if it is none it is replaced, so a taken "a_b"
    // becomes "a_1".
    QString result = name;
    while (taken.contains(result)) {
        const qsizetype bar = result.indexOf(u'_');
        const QString head = bar < 0 ? result : result.left(bar);
        bool ok = false;
        const int number = bar < 0 ? 0 : result.mid(bar + 1).toInt(&ok);
        result = head + u'_' + QString::number((ok ? number : 0) + 1);
    }
    return result;
}

} // namespace

TXlsImporterController::TXlsImporterController(IImporterPrompts &prompts, TXlsImporterSetup setup)
    : FPrompts(prompts), FSetup(std::move(setup))
{
    FMacros.SetUndefinedAsNull(FSetup.UndefinedAsNull);
    // Without duplicates and in a fixed order, a missing field is reported once and the list reads
    // the same each time.
    QStringList required = FSetup.RequireFields;
    required.removeDuplicates();
    required.sort();
    FSetup.RequireFields = required;
    for (const auto &[field, label] : FSetup.FieldMaps)
        FLabels << label;
}

TXlsImporterController::~TXlsImporterController() = default;

void TXlsImporterController::LoadShops()
{
    // The offline shops as the shop table holds them: a shop added here a moment ago is there too, before
    // the offline platform's shop list is read again.
    FShops.clear();
    TAqApi q(TfrmClientDm::Instance().MainConnection());
    q.SetSql(QStringLiteral("SELECT top_seller_nick,top_shop_name FROM top_shop WHERE top_shop_kind = 'NoShop' "
                            "ORDER BY top_seller_nick"))
        .Open();
    for (; !q.Eof(); q.Next())
        FShops << q.Data().Field(0).AsString() + u'|' + q.Data().Field(1).AsString();
    // The current choice stays while its whole "nick|name" entry is still listed; otherwise the
    // first shop is taken, or none.
    if (!FShops.contains(FShop))
        FShop = FShops.isEmpty() ? QString() : FShops.first();
}

// True means a shop was inserted. A nick that exists already is not inserted again, and the list
// is reloaded in every case, even after a cancelled input.
bool TXlsImporterController::AddShop()
{
    QString nick;
    const bool typed = FPrompts.Input(QStringLiteral("线下使用店铺"), QStringLiteral("输入店铺旺旺: "), nick);
    bool added = false;
    if (typed && nick.trimmed().isEmpty()) {
        FPrompts.Message(QStringLiteral("提示"), QStringLiteral("店铺旺旺不能为空，请重新操作！"), QString());
    } else if (typed) {
        nick = nick.trimmed();
        TShopApi shops;
        if (!shops.CheckExistBySellerNickShopKind(nick, QStringLiteral("NoShop"))) {
            TShopSellerRecord seller;
            seller.ShopName = nick;
            shops.Insert(nick, QStringLiteral("NoShop"), seller, 0);
            added = true;
        }
        // The record above uses the nick as shop name too, so this has the form of the entry that
        // LoadShops builds for the new shop.
        FShop = nick + u'|' + nick;
    }
    LoadShops();
    return added;
}

bool TXlsImporterController::OpenFile(const QString &fileName)
{
    if (!FReader.Open(fileName)) {
        FPrompts.Message(QStringLiteral("打开文件失败"), FReader.Error(), fileName);
        return false;
    }
    // Set once the reader has opened the file, so a failed opening keeps the former name and sheet
    // list. The index stays -1 until a sheet was read.
    FFileName = fileName;
    FSheets = FReader.SheetNames();
    FSheetIndex = -1;
    if (FSheets.isEmpty()) {
        FPrompts.Message(QStringLiteral("打开文件失败"), QStringLiteral("文件中没有工作表"), fileName);
        return false;
    }
    return LoadSheet(0);
}

// The preview and the free lists are rebuilt, but the mappings stay, so a sheet with the same
// column names is mapped at once. Clearing before the read means a failure leaves no records of
// the former sheet.
bool TXlsImporterController::LoadSheet(int index)
{
    TSpreadsheetRows rows;
    FPreviewColumns.clear();
    FPreviewRows.clear();
    FColumns.clear();
    FLabels.clear();
    for (const auto &[field, label] : FSetup.FieldMaps)
        FLabels << label;
    if (!FReader.ReadSheet(index, rows)) {
        FPrompts.Message(QStringLiteral("读取工作表失败"), FReader.Error(), FSheets.value(index));
        return false;
    }
    FSheetIndex = index;
    const QStringList header = rows.isEmpty() ? QStringList() : rows.first();
    QSet<QString> taken;
    for (int c = 0; c < header.size(); ++c) {
        QString name = header[c].trimmed();
        // Columns are addressed by name from here on, so an empty heading needs one too: the third
        // column becomes "<未定义列3>".
        if (name.isEmpty())
            name = QStringLiteral("<未定义列%1>").arg(c + 1);
        name = UniqueColumnName(name, taken);
        taken.insert(name);
        FPreviewColumns << name;
        // There are three cases: the column has a mapping already, it equals a free label and is
        // paired with it, or it stays free for the user.
        const auto mapped = std::find_if(FMappings.cbegin(), FMappings.cend(), [&](const auto &m) { return m.first == name; });
        if (mapped != FMappings.cend()) {
            FLabels.removeOne(mapped->second);
        } else if (FLabels.contains(name)) {
            FMappings.append({name, name});
            FLabels.removeOne(name);
        } else {
            FColumns << name;
        }
    }
    // Labels of mappings whose column this sheet lacks are not free either.
    for (const auto &[column, label] : FMappings)
        FLabels.removeOne(label);
    // Row 0 is the heading, so records start at 1. Short rows are filled with empty cells up to
    // the number of columns.
    for (int r = 1; r < rows.size(); ++r) {
        QStringList record = rows[r];
        while (record.size() < FPreviewColumns.size())
            record << QString();
        FPreviewRows << record;
    }
    return true;
}

bool TXlsImporterController::Match(const QString &column, const QString &label)
{
    if (!FColumns.contains(column) || !FLabels.contains(label))
        return false;
    FMappings.append({column, label});
    FColumns.removeOne(column);
    FLabels.removeOne(label);
    return true;
}

void TXlsImporterController::Unmatch(int index)
{
    if (index < 0 || index >= FMappings.size())
        return;
    // The pair is copied out before it goes back to the free lists. The column returns if this
    // sheet has it, the label if the setup knows it.
    const auto [column, label] = FMappings.takeAt(index);
    if (FPreviewColumns.contains(column))
        FColumns << column;
    if (!FieldOf(label).isEmpty())
        FLabels << label;
}

void TXlsImporterController::ClearMappings()
{
    // Removing from the end keeps the index valid, and each call takes away exactly one pair, so
    // the loop ends.
    while (!FMappings.isEmpty())
        Unmatch(int(FMappings.size()) - 1);
}

TJson TXlsImporterController::MappingPreset() const
{
    TJson preset = TJson::Object();
    for (const auto &[column, label] : FMappings)
        preset.Set(column, label);
    return preset;
}

void TXlsImporterController::ApplyPreset(const TJson &preset)
{
    // Clearing first frees the columns and labels the preset may want. Entries that do not fit
    // this sheet or setup are passed over silently.
    ClearMappings();
    for (int i = 0; i < preset.Count(); ++i) {
        const QString column = preset.NameAt(i);
        const QString label = preset[i].AsString();
        if (FColumns.contains(column) && FLabels.contains(label))
            Match(column, label);
    }
}

QString TXlsImporterController::LabelOf(const QString &field) const
{
    for (const auto &[f, label] : FSetup.FieldMaps)
        if (f == field)
            return label;
    return QString();
}

QString TXlsImporterController::FieldOf(const QString &label) const
{
    for (const auto &[field, l] : FSetup.FieldMaps)
        if (l == label)
            return field;
    return QString();
}

// The lowest digit comes first: 125 is 2 * 62 + 1 and gives "12", while 62 gives "01". Zero gives
// empty text.
QString TXlsImporterController::Base62(quint64 value)
{
    QString text;
    for (; value > 0; value /= 62)
        text += Base62Digits[int(value % 62)];
    return text;
}

// Machine 62, time 125 and number 7 give "0112-000007". A negative time counts as 0 and adds no
// characters; a number above 999999 is written in full.
QString TXlsImporterController::UniqueId(quint32 mac, qint64 timestamp, int seqNo)
{
    return Base62(mac) + Base62(quint64(qMax<qint64>(0, timestamp))) + u'-' + QStringLiteral("%1").arg(seqNo, 6, 10, QChar(u'0'));
}

quint32 TXlsImporterController::MachineNumber()
{
    QString hex = TGlobalApi::GetLocalMac();
    // A machine without a network adapter takes its machine id instead.
    if (hex.size() < 8)
        hex = QString::fromLatin1(QSysInfo::machineUniqueId());
    bool ok = false;
    // Eight hexadecimal digits are exactly 32 bits, so the value fits. Text that is not
    // hexadecimal gives 0.
    const quint32 number = hex.right(8).toUInt(&ok, 16);
    return ok ? number : 0;
}

bool TXlsImporterController::Start(const std::function<void(int percent)> &progress)
{
    FLastImported = FLastSkipped = 0;
    const QString nick = FShop.section(u'|', 0, 0);
    if (nick.isEmpty()) {
        FPrompts.Message(QStringLiteral("未选择导入店铺"), QStringLiteral("导入数据需要先选择目标店铺"),
                         QStringLiteral("请从下拉列表中选择一个店铺，如果没有合适的店铺，\r\n请选择【添加店铺】按钮添加一个新店铺。"));
        return false;
    }
    // The macros pushed below refer to local variables of this call, so they must not outlive it;
    // the guard takes them back on each later return and on an exception.
    const int mark = FMacros.Mark();
    struct TRestore {
        TMacroManager &macros;
        int mark;
        ~TRestore() { macros.Restore(mark); }
    } restore{FMacros, mark};

    // Both are captured by reference, so the macros yield the current record's values whenever a
    // template asks. The number advances for skipped records too.
    int seqNo = 1;
    int record = 0;
    // Time and machine are read once, so the ids of one run differ in their sequence number alone.
    const qint64 timestamp = TClock::Current().Now().toSecsSinceEpoch();
    const quint32 machine = MachineNumber();
    if (FSetup.PushMacros)
        FSetup.PushMacros(FMacros);
    FMacros.Push(QStringLiteral("top_seller_nick"), nick);
    FMacros.Push(QStringLiteral("timestamp"), QString::number(timestamp));
    FMacros.Push(QStringLiteral("seq_no"), [&seqNo](const QStringList &) { return QString::number(seqNo); });
    FMacros.Push(QStringLiteral("unique_id"),
                 [&seqNo, machine, timestamp](const QStringList &) { return UniqueId(machine, timestamp, seqNo); });

    QSet<QString> mappedFields;
    for (const auto &[column, label] : FMappings) {
        // Mappings survive a change of sheet, so one may name a column this sheet lacks; the
        // import is then refused before anything is written.
        const int at = int(FPreviewColumns.indexOf(column));
        const QString field = FieldOf(label);
        if (at < 0 || field.isEmpty()) {
            FPrompts.Message(MappingTitle, column + QStringLiteral(" 不是有效的字段映射设置，请删除或修改映射"),
                             QStringLiteral("在继续导入之前，软件需要知道字段间的映射关系。\r\n如有疑问，请向在线客户人员咨询。"));
            return false;
        }
        FMacros.Push(field, [this, &record, at](const QStringList &) {
            return record < FPreviewRows.size() ? FPreviewRows[record].value(at).trimmed() : QString();
        });
        mappedFields.insert(field);
    }
    QStringList missing;
    for (const QString &field : FSetup.RequireFields)
        if (!mappedFields.contains(field))
            missing << LabelOf(field);
    if (!missing.isEmpty()) {
        QString detail = QStringLiteral("在继续导入之前，软件需要知道以下映射关系：\r\n\r\n");
        for (const QString &label : missing)
            detail += label + QStringLiteral("\r\n");
        detail += QStringLiteral("\r\n如有疑问，请向在线客户人员咨询。");
        FPrompts.Message(MappingTitle, QStringLiteral("缺少必需映射的字段映射关系。"), detail);
        return false;
    }

    // The statements are set once and only their parameters are bound anew per record. With an
    // empty exists template nothing is looked up and every record is inserted.
    const TSqlMacroTemplate exists(FSetup.ExistsTemplate);
    const TSqlMacroTemplate insert(FSetup.InsertTemplate);
    TDbConnection &db = TfrmClientDm::Instance().MainConnection();
    TAqApi existsQuery(db);
    if (!exists.IsEmpty())
        existsQuery.SetSql(exists.Sql());
    TAqApi insertQuery(db);
    insertQuery.SetSql(insert.Sql());
    const int count = int(FPreviewRows.size());
    for (record = 0; record < count; ++record, ++seqNo) {
        bool found = false;
        if (!exists.IsEmpty()) {
            // Asked right before each insert on the same connection, so a record can also be
            // matched by one inserted earlier in this run.
            existsQuery.ClearParams().Bind(exists.Params(FMacros)).Open();
            found = !existsQuery.Eof();
        }
        if (found) {
            ++FLastSkipped;
        } else {
            insertQuery.ClearParams().Bind(insert.Params(FMacros)).ExecSql();
            ++FLastImported;
        }
        if (progress)
            progress((record + 1) * 100 / count);
    }
    // The total grows over several imports, while the two last-run counters start at 0 in each
    // call.
    FImported += FLastImported;
    TLog::Info(ImporterLogTag, QStringLiteral("%1：导入 %2 条，忽略 %3 条").arg(FFileName).arg(FLastImported).arg(FLastSkipped));
    FPrompts.Message(DoneTitle,
                     QStringLiteral("导入操作成功完成,本次导入 %1 条记录，忽略 %2 条记录。").arg(FLastImported).arg(FLastSkipped),
                     QString());
    return true;
}
