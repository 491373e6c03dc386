/*
 * Finds bracketed macros in text and replaces them with values, or turns them into bound
 * parameters of an SQL statement. MatchMacro is the one parser: Find runs it over a whole text,
 * and Expand and the SQL template build on that. The macros form a stack searched from the newest
 * entry, so a caller takes a Mark, pushes values for a row and calls Restore afterwards. A
 * TSqlMacroTemplate is parsed once in its constructor and holds no values; Params looks them up in
 * the manager it is given at each call.
 */
#include "platform/helpers/macro_manager.h"

namespace {

// Just ASCII letters and the underscore can start a name, so brackets such as [1] or ones holding
// Chinese text stay ordinary text.
bool MacroNameStart(QChar ch)
{
    return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || ch == u'_';
}

bool MacroNameChar(QChar ch)
{
    return MacroNameStart(ch) || (ch >= u'0' && ch <= u'9');
}

// The macro that starts with the "[" at at; false when the bracket holds none.
bool MatchMacro(const QString &text, qsizetype at, TMacroManager::TFound &found)
{
    // The sizes are tested before each character is read, so a "[" at the very end of the text is
    // simply no match.
    if (at >= text.size() || text[at] != u'[' || at + 1 >= text.size() || !MacroNameStart(text[at + 1]))
        return false;
    qsizetype i = at + 1;
    while (i < text.size() && MacroNameChar(text[i]))
        ++i;
    found.At = at;
    found.Name = text.mid(at + 1, i - at - 1);
    found.Params.clear();
    if (i < text.size() && text[i] == u'(') {
        // The list ends at the first ")", so a parameter cannot contain one. In "[Aonce(6,Num)]"
        // the name ends at index 6, the ")" is at 12 and the "]" at 13, which gives the parameters
        // "6" and "Num" and a Length of 14.
        const qsizetype close = text.indexOf(u')', i);
        if (close < 0)
            return false;
        const QString inner = text.mid(i + 1, close - i - 1);
        // Splitting an empty string would give one empty parameter, so "[F()]" is kept at none;
        // "[F(a,)]" does give two, the second empty.
        if (!inner.trimmed().isEmpty())
            for (const QString &param : inner.split(u','))
                found.Params << param.trimmed();
        i = close + 1;
    }
    // On this failure found is already partly filled, so its contents count only when the result
    // is true.
    if (i >= text.size() || text[i] != u']')
        return false;
    found.Length = i + 1 - at;
    return true;
}

} // namespace

void TMacroManager::Push(const QString &name, const QString &value)
{
    // The empty function marks the entry as a fixed value; Value tests for that to choose between
    // the two kinds.
    FMacros.push_back({name, value, {}});
}

void TMacroManager::Push(const QString &name, TFunction function)
{
    FMacros.push_back({name, QString(), std::move(function)});
}

void TMacroManager::Restore(int mark)
{
    // A mark that is negative or not below the current size is ignored, so restoring twice to one
    // mark does no harm.
    if (mark >= 0 && mark < int(FMacros.size()))
        FMacros.resize(size_t(mark));
}

const TMacroManager::TMacro *TMacroManager::Lookup(const QString &name) const
{
    // Searching from the back makes the latest push of a name win. The pointer returned is valid
    // until FMacros next changes.
    for (auto it = FMacros.rbegin(); it != FMacros.rend(); ++it)
        if (it->Name.compare(name, Qt::CaseInsensitive) == 0)
            return &*it;
    return nullptr;
}

bool TMacroManager::IsDefined(const QString &name) const
{
    return Lookup(name) != nullptr;
}

QVariant TMacroManager::Value(const QString &name, const QStringList &params) const
{
    const TMacro *macro = Lookup(name);
    if (!macro)
        return FUndefinedAsNull ? QVariant() : QVariant(QStringLiteral(""));
    return macro->Function ? macro->Function(params) : macro->Value;
}

QList<TMacroManager::TFound> TMacroManager::Find(const QString &text)
{
    QList<TFound> found;
    for (qsizetype i = text.indexOf(u'['); i >= 0 && i < text.size(); i = text.indexOf(u'[', i)) {
        TFound macro;
        if (MatchMacro(text, i, macro)) {
            found << macro;
            i += macro.Length;
        } else {
            // After a failed match the search moves on by one character, so in "[[name]" the macro
            // at index 1 is still found.
            ++i;
        }
    }
    return found;
}

QString TMacroManager::Expand(const QString &text) const
{
    QString out;
    qsizetype last = 0;
    // Positions refer to the original text and inserted values are not scanned again, so a value
    // that itself contains "[x]" comes out unchanged.
    for (const TFound &macro : Find(text)) {
        out += QStringView(text).mid(last, macro.At - last);
        out += Value(macro.Name, macro.Params).toString();
        last = macro.At + macro.Length;
    }
    out += QStringView(text).mid(last);
    return out;
}

TSqlMacroTemplate::TSqlMacroTemplate(const QString &sql)
{
    // Adds the parameter name to the statement and records its parts in the same step, so :macro1,
    // :macro2 and so on appear in FSql in the order of FSlots.
    const auto addSlot = [this](bool quoted, std::vector<TPart> parts) {
        TSlot slot;
        slot.Name = QStringLiteral(":macro%1").arg(FSlots.size() + 1);
        slot.Quoted = quoted;
        slot.Parts = std::move(parts);
        FSql += slot.Name;
        FSlots.push_back(std::move(slot));
    };
    qsizetype i = 0;
    while (i < sql.size()) {
        const QChar ch = sql[i];
        if (ch == u'\'') {
            // The literal up to its closing quote; '' inside it is one quote.
            qsizetype end = i + 1;
            QString content;
            while (end < sql.size()) {
                if (sql[end] == u'\'') {
                    if (end + 1 < sql.size() && sql[end + 1] == u'\'') {
                        content += u'\'';
                        end += 2;
                        continue;
                    }
                    break;
                }
                content += sql[end++];
            }
            const QList<TMacroManager::TFound> macros = TMacroManager::Find(content);
            if (macros.isEmpty()) {
                // A literal without macros is copied from the source, not from content, so its
                // doubled quotes survive. If the closing quote is missing, mid stops at the end of
                // the text.
                FSql += QStringView(sql).mid(i, end + 1 - i);
            } else {
                // A Unicode literal's N prefix belongs to the text form only.
                if (FSql.endsWith(u'N') || FSql.endsWith(u'n')) {
                    // The N is dropped only when it stands alone: "LIKE N'[x]'" becomes "LIKE
                    // :macro1", while an N that ends a longer name stays.
                    const qsizetype before = FSql.size() - 2;
                    if (before < 0 || !MacroNameChar(FSql[before]))
                        FSql.chop(1);
                }
                std::vector<TPart> parts;
                qsizetype last = 0;
                for (const TMacroManager::TFound &macro : macros) {
                    // 'No.[seq_no]' gives the text part "No." and the macro part seq_no; empty
                    // stretches between macros add no part.
                    if (macro.At > last)
                        parts.push_back({false, content.mid(last, macro.At - last), {}});
                    parts.push_back({true, macro.Name, macro.Params});
                    last = macro.At + macro.Length;
                }
                if (last < content.size())
                    parts.push_back({false, content.mid(last), {}});
                addSlot(true, std::move(parts));
            }
            i = end + 1;
            continue;
        }
        TMacroManager::TFound macro;
        // A bracketed identifier that looks like a macro, such as [Orders], becomes a parameter
        // too; [dbo.Orders] stays text because of its dot.
        if (ch == u'[' && MatchMacro(sql, i, macro)) {
            addSlot(false, {{true, macro.Name, macro.Params}});
            i += macro.Length;
            continue;
        }
        FSql += ch;
        ++i;
    }
}

QList<QPair<QString, QVariant>> TSqlMacroTemplate::Params(const TMacroManager &macros) const
{
    QList<QPair<QString, QVariant>> params;
    params.reserve(qsizetype(FSlots.size()));
    for (const TSlot &slot : FSlots) {
        if (!slot.Quoted) {
            // An unquoted slot has exactly one part, the macro, and its QVariant is passed on as
            // it is, so an undefined macro can reach the database as NULL.
            const TPart &part = slot.Parts.front();
            QVariant value = macros.Value(part.Text, part.Params);
            // An empty text is a value, not NULL (PostgreSQL would take a null QString for NULL).
            if (value.typeId() == QMetaType::QString && value.toString().isNull())
                value = QVariant(QStringLiteral(""));
            params.append({slot.Name, value});
            continue;
        }
        // Starting from a non-null empty text keeps a quoted literal whose macros all come out
        // empty an empty string rather than NULL.
        QString text = QStringLiteral("");
        for (const TPart &part : slot.Parts)
            text += part.IsMacro ? macros.Value(part.Text, part.Params).toString() : part.Text;
        params.append({slot.Name, text});
    }
    return params;
}
