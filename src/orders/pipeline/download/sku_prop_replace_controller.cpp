/*
 * Holds an edit copy of the replacement rules as rows, and lets a view change, search, import and
 * export them. Load takes the copy from ISkuPropReplacement. Edits, deletions and imports then
 * touch only the rows, until Save hands them back with the case rule and the template. Row indexes
 * count from 0, and the current row is -1 when there are no rows. Test runs its text through the
 * replacement object itself, so edits not yet saved have no effect there.
 */
#include "orders/pipeline/download/sku_prop_replace_controller.h"

#include "orders/pipeline/pipeline_prompts.h"
#include "orders/pipeline/download/sku_prop_replacement.h"
#include "platform/helpers/local_settings.h"
#include "runtime/gbk.h"
#include "runtime/json.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

const std::vector<TSkuPropReplaceController::TChoice> &TSkuPropReplaceController::Choices()
{
    // The names between percent marks are macros that TSkuPropReplacement::Replace fills in.
    // FChoice is an index into this list and the window fills its drop-down from it, so both
    // depend on this order.
    static const std::vector<TChoice> choices = {
        {QStringLiteral("不做额外任何调整"), QString()},
        {QStringLiteral("调整替换部分到最前"), QStringLiteral("%Replacement%%Remain%")},
        {QStringLiteral("调整替换部分到最后"), QStringLiteral("%Remain%%Replacement%")},
        {QStringLiteral("对替换内容进行升序排列并置前"), QStringLiteral("%SortedReplacement%%Remain%")},
        {QStringLiteral("对替换内容进行降序排列并置前"), QStringLiteral("%SortedReplacement:Desc%%Remain%")},
    };
    return choices;
}

TSkuPropReplaceController::TSkuPropReplaceController(ISkuPropReplacement &replacement, IPipelinePrompts &prompts,
                                                     TLocalSettings *settings)
    : FReplacement(replacement), FPrompts(prompts), FSettings(settings)
{
}

void TSkuPropReplaceController::Load()
{
    FRows.clear();
    // GetRules has to come before the two getters below: in TSkuPropReplacement it loads the case
    // rule and the template along with the rules when needed, while the getters only return what
    // is in memory.
    for (const auto &[key, value] : FReplacement.GetRules())
        FRows.emplace_back(key, value);
    FCurrent = FRows.empty() ? -1 : 0;
    FTopRow = -1;
    FCaseSensitive = FReplacement.GetCaseSensitive();
    // A template that equals none of the choices leaves the first one selected.
    FChoice = 0;
    const QString current = FReplacement.GetReplacementOrder();
    for (size_t i = 0; i < Choices().size(); ++i)
        if (Choices()[i].Template == current) {
            FChoice = int(i);
            break;
        }
}

void TSkuPropReplaceController::SetCurrentRow(int row)
{
    // With three rows, 7 becomes 2 and -1 becomes 0.
    FCurrent = FRows.empty() ? -1 : std::clamp(row, 0, int(FRows.size()) - 1);
}

void TSkuPropReplaceController::AddRow()
{
    const int at = FCurrent < 0 ? int(FRows.size()) : FCurrent + 1;
    FRows.insert(FRows.begin() + at, TRow());
    FCurrent = at;
}

void TSkuPropReplaceController::DeleteRow(int row)
{
    if (row < 0 || row >= int(FRows.size()))
        return;
    FRows.erase(FRows.begin() + row);
    // After the last row goes, the one above it becomes current. After the only row goes,
    // SetCurrentRow sets -1.
    SetCurrentRow(std::min(row, int(FRows.size()) - 1));
}

int TSkuPropReplaceController::RowOfKey(const QString &key, int except) const
{
    // The editor tells keys apart without regard to case, as its list of names does.
    for (size_t i = 0; i < FRows.size(); ++i)
        if (int(i) != except && FRows[i].first.compare(key, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

bool TSkuPropReplaceController::SetKey(int row, const QString &key)
{
    if (row < 0 || row >= int(FRows.size()))
        return false;
    // An empty source text is not checked, so several new rows can be blank at once. The row
    // itself is left out of the search, so that it may keep its key or change only the case.
    if (!key.isEmpty() && RowOfKey(key, row) >= 0) {
        FPrompts.Inform(QStringLiteral("原始内容“%1”已经存在，请不要重复添加！").arg(key));
        return false;
    }
    FRows[size_t(row)].first = key;
    return true;
}

void TSkuPropReplaceController::SetValue(int row, const QString &value)
{
    if (row >= 0 && row < int(FRows.size()))
        FRows[size_t(row)].second = value;
}

void TSkuPropReplaceController::SetChoice(int index)
{
    FChoice = std::clamp(index, 0, int(Choices().size()) - 1);
}

bool TSkuPropReplaceController::Save()
{
    // The rows as pairs: a source text holding "=" is saved whole.
    std::vector<ISkuPropReplacement::TRule> rules;
    for (const TRow &row : FRows)
        rules.emplace_back(row.first, row.second);
    // The rules go first because SaveRules compares keys under the case rule still in force.
    FReplacement.SaveRules(rules);
    FReplacement.SetCaseSensitive(FCaseSensitive);
    const QString pattern = Choices()[size_t(FChoice)].Template;
    FReplacement.SetReplacementOrder(pattern);
    // A changed case rule makes TSkuPropReplacement load again at its next use, and that load
    // takes both values from the settings, so they have to be written there as well.
    if (TLocalSettings *settings = FSettings ? FSettings : TLocalSettings::Current()) {
        settings->SetByPath(TSkuPropReplacement::CaseSensitiveSetting, TJson(FCaseSensitive));
        settings->SetByPath(TSkuPropReplacement::OrderSetting, TJson(pattern));
        settings->SaveNow();
    }
    return true;
}

void TSkuPropReplaceController::Test()
{
    QString text;
    if (!FPrompts.Input(QStringLiteral("测试替换规则"), QStringLiteral("请输入要替换的原始测试文本:"), text))
        return;
    FPrompts.Inform(QStringLiteral("替换结果：\n\n") + FReplacement.Replace(text));
}

void TSkuPropReplaceController::Find(const QString &text)
{
    FTopRow = -1;
    if (text.isEmpty() || FRows.empty())
        return;
    auto matches = [&](int row) { return (FRows[size_t(row)].first + u'=' + FRows[size_t(row)].second).contains(text); };
    const int count = int(FRows.size());
    int found = -1;
    // With row 2 of five current, this loop tries rows 3 and 4 and the next one rows 0, 1 and 2,
    // so the current row comes last.
    for (int row = FCurrent + 1; row < count && found < 0; ++row)
        if (matches(row))
            found = row;
    for (int row = 0; row <= std::max(FCurrent, 0) && row < count && found < 0; ++row)
        if (matches(row))
            found = row;
    if (found < 0)
        return;
    FCurrent = found;
    FTopRow = std::max(0, found - 1);
}

QString TSkuPropReplaceController::CsvLine(const QString &key, const QString &value)
{
    auto field = [](QString text) {
        // A quote is quoted too, so that a field that begins with one reads back as it was.
        if (!text.contains(u',') && !text.contains(u'"'))
            return text;
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return u'"' + text + u'"';
    };
    return field(key) + u',' + field(value);
}

bool TSkuPropReplaceController::ParseCsvLine(const QString &line, QString &key, QString &value)
{
    qsizetype comma = -1;
    bool quoted = false;
    // A doubled quote flips the state twice and so changes nothing. Only the first free comma
    // splits: a,b,c gives the key a and the value b,c.
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'"')
            quoted = !quoted;
        else if (line[i] == u',' && !quoted) {
            comma = i;
            break;
        }
    }
    auto field = [](QString text) {
        text = text.trimmed();
        // The length test keeps a lone quote mark, which both starts and ends the text, from being
        // taken for a pair.
        if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')) {
            text = text.mid(1, text.size() - 2);
            // The doubled quotes of a quoted field, as the export writes them.
            text.replace(QStringLiteral("\"\""), QStringLiteral("\""));
        }
        return text.trimmed();
    };
    key = field(comma < 0 ? line : line.left(comma));
    value = comma < 0 ? QString() : field(line.mid(comma + 1));
    return !key.isEmpty();
}

QString TSkuPropReplaceController::DecodeText(const QByteArray &bytes)
{
    if (const auto encoding = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*encoding);
        QString text = decoder.decode(bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    // Stateless makes a sequence cut off at the end count as an error too, so such bytes go on to
    // GB18030.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // Storing the result in a QString is what runs the decoder; hasError means nothing before
    // that.
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // What a spreadsheet program of a Chinese system saves without a mark.
    return FromGb18030(bytes);
}

bool TSkuPropReplaceController::Export(QString fileName)
{
    if (fileName.isEmpty())
        fileName = FPrompts.SaveFileName(FileFilter);
    if (fileName.isEmpty())
        return false;
    if (!fileName.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        fileName += QStringLiteral(".csv");
    // The UTF-8 mark lets DecodeText recognise the encoding on the way back in.
    QByteArray out("\xEF\xBB\xBF");
    for (const TRow &row : FRows)
        if (!row.first.trimmed().isEmpty())
            out += (CsvLine(row.first, row.second) + QStringLiteral("\r\n")).toUtf8();
    if (!WriteFileOrTell(FPrompts, fileName, out))
        return false;
    return true;
}

bool TSkuPropReplaceController::Import(QString fileName)
{
    if (fileName.isEmpty())
        fileName = FPrompts.OpenFileName(FileFilter);
    if (fileName.isEmpty())
        return false;
    const std::optional<QByteArray> read = ReadFileOrTell(FPrompts, fileName);
    if (!read)
        return false;
    const QString text = DecodeText(*read);
    // The file has been read by now, so a failed read leaves the rows as they were. Answering no
    // drops the old rows before the new ones are added.
    if (!FRows.empty() && !FPrompts.Ask(QStringLiteral("导入规则"), QStringLiteral("是否将导入的内容合并到已有的规则中？")))
        FRows.clear();
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        QString key, value;
        if (!ParseCsvLine(line, key, value))
            continue;
        // A key that is already there gets the value from the file, so of two equal keys within
        // the file the later one wins as well.
        const int row = RowOfKey(key);
        if (row >= 0)
            FRows[size_t(row)].second = value;
        else
            FRows.emplace_back(key, value);
    }
    SetCurrentRow(FCurrent < 0 ? 0 : FCurrent);
    return true;
}
