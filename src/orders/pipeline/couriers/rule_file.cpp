/*
 * Turns rule rows into a JSON text file and back, telling the user about failures through the
 * prompts passed in. A read goes from bytes to parsed array to an entry-by-entry check, and the
 * first fault ends it with nothing returned, so callers never hold half an import.
 */
#include "orders/pipeline/couriers/rule_file.h"

#include "orders/pipeline/pipeline_prompts.h"

namespace {

// The line (from 1) on which each top-level entry of a JSON array starts, in entry order.
QList<int> RuleFileEntryLines(const QString &text)
{
    QList<int> lines;
    int line = 1;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    bool expectEntry = false;
    // Walks the raw text because the parsed rows are not asked for positions. Brackets and commas
    // inside strings must not count, hence the string and escape states. For "[", newline,
    // "{..},", newline, "{..}]" the answer is 2, 3; an empty array gives no lines.
    for (const QChar c : text) {
        if (c == u'\n')
            ++line;
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == u'\\')
                escaped = true;
            else if (c == u'"')
                inString = false;
            continue;
        }
        if (c.isSpace())
            continue;
        if (depth == 1 && expectEntry && c != u']') {
            lines << line;
            expectEntry = false;
        }
        if (c == u'"') {
            inString = true;
        } else if (c == u'[' || c == u'{') {
            ++depth;
            if (depth == 1)
                expectEntry = true;
        } else if (c == u']' || c == u'}') {
            --depth;
        } else if (c == u',' && depth == 1) {
            expectEntry = true;
        }
    }
    return lines;
}

} // namespace

bool WriteRuleFile(IPipelinePrompts &prompts, QString fileName, const TJson &rows)
{
    if (!fileName.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
        fileName += QStringLiteral(".txt");
    return WriteFileOrTell(prompts, fileName, rows.ToString().toUtf8());
}

std::optional<TJson> ReadRuleFile(IPipelinePrompts &prompts, const QString &fileName,
                                  const std::function<QString(const TJson &row)> &check)
{
    const std::optional<QByteArray> read = ReadFileOrTell(prompts, fileName);
    if (!read)
        return std::nullopt;
    QByteArray bytes = *read;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    TJson rows;
    QString error;
    if (!rows.TryParse(bytes, &error) || !rows.IsArray()) {
        prompts.Inform(QStringLiteral("导入失败：文件 %1 无法解析%2，未做任何修改")
                           .arg(fileName, error.isEmpty() ? QString() : QStringLiteral("（") + error + QStringLiteral("）")));
        return std::nullopt;
    }
    const QList<int> lines = RuleFileEntryLines(QString::fromUtf8(bytes));
    for (int i = 0; i < rows.Count(); ++i) {
        const TJson &row = rows[i];
        // A missing check accepts any object. The first fault stops the loop, so one message
        // appears however many entries are bad.
        const QString fault = row.IsObject() ? (check ? check(row) : QString()) : QStringLiteral("不是一个对象");
        if (!fault.isEmpty()) {
            prompts.Inform(QStringLiteral("导入失败：第 %1 条记录（第 %2 行）%3，未做任何修改")
                               .arg(i + 1)
                               .arg(lines.value(i, 1))
                               .arg(fault));
            return std::nullopt;
        }
    }
    return rows;
}

bool RuleFileFlag(const TJson &row, const QString &name)
{
    const TJson *value = row.Find(name);
    if (!value)
        return false;
    // A real Boolean is taken as it is; otherwise the text decides. Absent, blank, "0" and "False"
    // give false, while "1" or "yes" gives true.
    if (value->IsBool())
        return value->AsBool();
    const QString text = row.ValueByName(name).trimmed();
    return !text.isEmpty() && text != QStringLiteral("0") && text.compare(QStringLiteral("false"), Qt::CaseInsensitive) != 0;
}
