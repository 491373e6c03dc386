/*
 * Replaces parts of a text by rules kept in the table top_attrs. The rules are held twice: FItems
 * in the order the editor shows, and FSortedItems ordered by ComparePrefix under the current case
 * rule, for binary search. Replace walks through the text, asks FindRule for the longest key at
 * each position, and joins the pieces directly or through a template. SaveRules works out the
 * difference to the loaded rules and writes only that. FLock guards the lists, the case rule and
 * the template, and a changed case rule forces a new load because the sort order depends on it.
 */
#include "orders/pipeline/download/sku_prop_replacement.h"

#include "data/client_dm.h"
#include "data/query/aq_api.h"
#include "platform/helpers/local_settings.h"
#include "runtime/log.h"

#include <QHash>

#include <algorithm>

namespace {

const QString ReplaceTag = QStringLiteral("销售属性替换");

// Editor has a lock of its own because it is shared by all instances, while FLock belongs to one.
std::mutex EditorLock;
TSkuPropReplacement::TEditor Editor;

std::mutex SharedLock;
ISkuPropReplacementPtr Shared;

// Only the letters a to z are folded, to upper case; any other character has to match exactly even
// when case is ignored. One character stays one character, so a key is as long as the text it
// matches.
inline char16_t Folded(char16_t c, bool caseSensitive)
{
    return !caseSensitive && c >= u'a' && c <= u'z' ? char16_t(c - (u'a' - u'A')) : c;
}

// The macros of a template between "%" marks; a name that is not defined gives nothing, a "%" without
// its closing mark stays as it is.
QString Expand(const QString &pattern, const QHash<QString, QString> &macros)
{
    QString out;
    qsizetype at = 0;
    while (at < pattern.size()) {
        const qsizetype open = pattern.indexOf(u'%', at);
        if (open < 0) {
            out += QStringView(pattern).mid(at);
            break;
        }
        const qsizetype close = pattern.indexOf(u'%', open + 1);
        if (close < 0) {
            out += QStringView(pattern).mid(at);
            break;
        }
        out += QStringView(pattern).mid(at, open - at);
        // In "%Replacement%%Remain%" the first name lies between positions 0 and 12 and the next
        // search starts at 13. Only the pattern is scanned, so a percent sign inside an inserted
        // value stays as it is.
        out += macros.value(pattern.mid(open + 1, close - open - 1));
        at = close + 1;
    }
    return out;
}

} // namespace

TSkuPropReplacement::TSkuPropReplacement(TDbConnection *connection, TLocalSettings *settings)
    : FConnection(connection), FSettings(settings)
{
}

TDbConnection &TSkuPropReplacement::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

// Matched is the number of leading characters the two share, and Difference gives their order,
// with the end of a string counting as 0. For key "ab" and text "abc" with case respected, Matched
// is 2 and Difference is 0 - 99. Difference is 0 only when both are equal over their whole length.
TSkuPropReplacement::TCompare TSkuPropReplacement::ComparePrefix(QStringView key, QStringView text, bool caseSensitive)
{
    const qsizetype n = std::min(key.size(), text.size());
    qsizetype i = 0;
    for (; i < n; ++i) {
        const char16_t k = Folded(key[i].unicode(), caseSensitive);
        const char16_t t = Folded(text[i].unicode(), caseSensitive);
        if (k != t)
            return {int(k) - int(t), int(i)};
    }
    const int k = i < key.size() ? Folded(key[i].unicode(), caseSensitive) : 0;
    const int t = i < text.size() ? Folded(text[i].unicode(), caseSensitive) : 0;
    return {k - t, int(i)};
}

bool TSkuPropReplacement::SplitLine(const QString &line, QString &key, QString &value)
{
    // The first "=" splits, so "a=b=c" gives the key "a" and the value "b=c".
    const qsizetype at = line.indexOf(u'=');
    if (at < 0)
        return false;
    key = line.left(at);
    value = line.mid(at + 1);
    return true;
}

void TSkuPropReplacement::SetEditor(TEditor editor)
{
    std::lock_guard guard(EditorLock);
    Editor = std::move(editor);
}

int TSkuPropReplacement::LowerBound(const QString &key) const
{
    const auto it = std::lower_bound(FSortedItems.begin(), FSortedItems.end(), key, [this](const TPair &pair, const QString &k) {
        return ComparePrefix(pair.first, k, FCaseSensitive).Difference < 0;
    });
    return int(it - FSortedItems.begin());
}

// When the key is missing, index is the place where it must be inserted to keep the list sorted;
// LoadLocked relies on this.
bool TSkuPropReplacement::Contains(const QString &key, int &index) const
{
    index = LowerBound(key);
    return size_t(index) < FSortedItems.size() && ComparePrefix(FSortedItems[size_t(index)].first, key, FCaseSensitive).Difference == 0;
}

void TSkuPropReplacement::LoadItems()
{
    std::lock_guard guard(FLock);
    LoadLocked();
}

// The caller holds FLock, as LoadItems, GetRules, SaveRules and Replace do.
void TSkuPropReplacement::LoadLocked()
{
    const TLocalSettings *settings = FSettings ? FSettings : TLocalSettings::Current();
    if (settings) {
        // The case rule has to be known before the rows are read, because Contains sorts and finds
        // duplicates by it. Without settings, both values stay as they are in memory.
        FCaseSensitive = settings->BoolByPath(CaseSensitiveSetting, false);
        FReplacementOrder = settings->ValueByPath(OrderSetting);
    }
    TAqApi q(Conn());
    // The order by id decides which of several equal keys is the first, and so which one is kept.
    q.SetSql(QStringLiteral("select src_key,val from top_attrs where src_table=:table and type_id=:type order by top_attrs_id"))
        .Bind(":table", SrcTable)
        .Bind(":type", TypeId)
        .Open();
    FItems.clear();
    FSortedItems.clear();
    for (; !q.Eof(); q.Next()) {
        const QString key = q.Data().Field(0).AsString().trimmed();
        int at = 0;
        if (key.isEmpty() || Contains(key, at))
            continue;  // later duplicates give way to the first
        const QString value = q.Data().Field(1).AsString().trimmed();
        FSortedItems.insert(FSortedItems.begin() + at, {key, value});
        FItems.emplace_back(key, value);
    }
    FLoaded = true;
}

QStringList TSkuPropReplacement::GetItems()
{
    QStringList lines;
    for (const TRule &rule : GetRules())
        lines << rule.first + u'=' + rule.second;
    return lines;
}

std::vector<ISkuPropReplacement::TRule> TSkuPropReplacement::GetRules()
{
    std::lock_guard guard(FLock);
    if (!FLoaded)
        LoadLocked();
    return FItems;
}

int TSkuPropReplacement::SaveItems(const QStringList &items)
{
    std::vector<TRule> rules;
    for (const QString &line : items) {
        QString key, value;
        // A line without "=" becomes a rule with an empty replacement, which removes its source
        // text.
        if (!SplitLine(line, key, value))
            key = line;
        rules.emplace_back(key, value);
    }
    return SaveRules(rules);
}

// Returns the number of statements run. With A=1 and B=2 loaded, saving A=3 and C=4 updates A,
// inserts C and deletes B, which gives 3.
int TSkuPropReplacement::SaveRules(const std::vector<TRule> &rules)
{
    std::lock_guard guard(FLock);
    if (!FLoaded)
        LoadLocked();
    struct TStep {
        enum { Update, Insert, Delete } Kind;
        QString Key, Value;
    };
    std::vector<TStep> steps;
    // The work is done on a copy, so an exception from the transaction leaves the loaded lists as
    // they were.
    std::vector<TPair> sorted = FSortedItems;
    auto find = [&](const QString &key, int &index) {
        const auto it = std::lower_bound(sorted.begin(), sorted.end(), key, [this](const TPair &pair, const QString &k) {
            return ComparePrefix(pair.first, k, FCaseSensitive).Difference < 0;
        });
        index = int(it - sorted.begin());
        return it != sorted.end() && ComparePrefix(it->first, key, FCaseSensitive).Difference == 0;
    };
    // The editor's order, each key once (its last value).
    std::vector<TPair> kept;
    for (const auto &[source, replacement] : rules) {
        const QString key = source.trimmed();
        const QString value = replacement.trimmed();
        // A row whose source text was emptied is not kept, so the loop over FItems below deletes
        // its rule.
        if (key.isEmpty())
            continue;
        int at = 0;
        if (find(key, at)) {
            TPair &pair = sorted[size_t(at)];
            if (pair.second != value) {
                // The step carries the stored spelling of the key, not the typed one: with case
                // ignored, a typed "red" may stand for the row "RED", and the update has to name
                // that row.
                steps.push_back({TStep::Update, pair.first, value});
                pair.second = value;
            }
            // A key given twice keeps its first place and takes the last value. If it is new, it
            // yields an insert and then an update, so the steps have to run in the order they were
            // added.
            for (TPair &k : kept)
                if (ComparePrefix(k.first, key, FCaseSensitive).Difference == 0)
                    k.second = value;
            if (std::none_of(kept.begin(), kept.end(),
                             [&](const TPair &k) { return ComparePrefix(k.first, key, FCaseSensitive).Difference == 0; }))
                kept.push_back(pair);
        } else {
            steps.push_back({TStep::Insert, key, value});
            sorted.insert(sorted.begin() + at, {key, value});
            kept.push_back({key, value});
        }
    }
    // Loaded rules that are not among the kept ones were removed in the editor. Changing a key to
    // a different one therefore gives an insert and a delete.
    for (const auto &[key, value] : FItems) {
        if (std::any_of(kept.begin(), kept.end(), [&](const TPair &k) { return ComparePrefix(k.first, key, FCaseSensitive).Difference == 0; }))
            continue;
        steps.push_back({TStep::Delete, key, QString()});
        int at = 0;
        if (find(key, at))
            sorted.erase(sorted.begin() + at);
    }
    if (!steps.empty()) {
        TDbConnection &db = Conn();
        TDbTransaction::Run(db, [&] {
            TAqApi update(db), insert(db), remove(db);
            update.SetSql(QStringLiteral("update top_attrs set val=:val where src_table=:table and src_key=:key and type_id=:type"));
            insert.SetSql(QStringLiteral("insert into top_attrs (src_table,src_key,type_id,val) values (:table,:key,:type,:val)"));
            remove.SetSql(QStringLiteral("delete from top_attrs where src_table=:table and src_key=:key and type_id=:type"));
            for (const TStep &step : steps) {
                TAqApi &q = step.Kind == TStep::Update ? update : step.Kind == TStep::Insert ? insert : remove;
                q.Bind(":table", SrcTable).Bind(":key", step.Key).Bind(":type", TypeId);
                // The delete statement has no :val parameter.
                if (step.Kind != TStep::Delete)
                    q.Bind(":val", step.Value);
                q.ExecSql();
            }
        });
    }
    // Reached only after the transaction has gone through, so memory follows the database.
    FSortedItems = std::move(sorted);
    FItems = std::move(kept);
    return int(steps.size());
}

void TSkuPropReplacement::Config()
{
    LoadItems();
    TEditor editor;
    {
        // The editor is copied under the lock and called outside it; otherwise an open dialog
        // would hold up SetEditor until it closed.
        std::lock_guard guard(EditorLock);
        editor = Editor;
    }
    if (editor)
        editor(*this);
}

bool TSkuPropReplacement::GetCaseSensitive() const
{
    std::lock_guard guard(FLock);
    return FCaseSensitive;
}

// If there are settings, the next load takes the case rule from them again. A caller therefore has
// to store the new value there too before the rules are next used, as the editor's Save does.
void TSkuPropReplacement::SetCaseSensitive(bool value)
{
    std::lock_guard guard(FLock);
    if (FCaseSensitive == value)
        return;
    FCaseSensitive = value;
    // The sorted list was built under the other rule: it is read again before the next use.
    FLoaded = false;
}

QString TSkuPropReplacement::GetReplacementOrder() const
{
    std::lock_guard guard(FLock);
    return FReplacementOrder;
}

void TSkuPropReplacement::SetReplacementOrder(const QString &value)
{
    std::lock_guard guard(FLock);
    FReplacementOrder = value;
}

// Returns the index in FSortedItems of the longest key that rest begins with, or -1. A binary
// search finds some key sharing at least the first character, then its neighbours are compared.
int TSkuPropReplacement::FindRule(QStringView rest) const
{
    int best = -1;
    int bestLength = 0;
    int low = 0;
    int high = int(FSortedItems.size()) - 1;
    // A key counts only when it matched to its last character; a shared beginning is not enough.
    auto whole = [this](int index, const TCompare &c) { return c.Matched == FSortedItems[size_t(index)].first.size(); };
    while (low <= high) {
        const int probe = low + (high - low) / 2;
        const TCompare c = ComparePrefix(FSortedItems[size_t(probe)].first, rest, FCaseSensitive);
        // With the keys 红, 红色 and 蓝 and the text 红XL, the probe hits 红色, which matches one
        // character but not wholly. The scan to the left then finds 红, which does.
        if (c.Matched > bestLength) {
            if (whole(probe, c)) {
                best = probe;
                bestLength = c.Matched;
            }
            // Keys sharing the matched beginning stand next to the probe on both sides.
            for (int i = probe - 1; i >= 0; --i) {
                const TCompare left = ComparePrefix(FSortedItems[size_t(i)].first, rest, FCaseSensitive);
                if (left.Matched >= bestLength) {
                    if (whole(i, left)) {
                        best = i;
                        bestLength = left.Matched;
                    }
                } else if (left.Matched == 0) {
                    break;
                }
            }
            for (int i = probe + 1; i <= high; ++i) {
                const TCompare right = ComparePrefix(FSortedItems[size_t(i)].first, rest, FCaseSensitive);
                if (right.Matched < bestLength)
                    break;
                if (whole(i, right)) {
                    best = i;
                    bestLength = right.Matched;
                }
            }
            // Keys that can match share their first character with the text and so stand in one
            // run around the probe. The two scans have covered it, and halving further would find
            // nothing better.
            break;
        }
        if (c.Difference < 0)
            low = probe + 1;
        else
            high = probe - 1;
    }
    return best;
}

// With the rules 红色 to 红 and XL to 加大, the text 红色/XL becomes 红/加大 without a template. With
// "%Replacement%%Remain%" it becomes 红加大/.
QString TSkuPropReplacement::Replace(const QString &text)
{
    if (text.isEmpty())
        return text;
    std::lock_guard guard(FLock);
    if (!FLoaded)
        LoadLocked();
    if (FSortedItems.empty())
        return text;
    const bool plain = FReplacementOrder.isEmpty();
    QHash<QString, QString> macros;
    QStringList replacements;
    // Without a template FHelper collects the whole result; with one, only the characters that no
    // rule matched. It is a member, so it may be used only while FLock is held.
    FHelper.clear();
    const QStringView source(text);
    qsizetype at = 0;
    while (at < source.size()) {
        // The search runs on the source text alone, so an inserted replacement is not itself
        // replaced again.
        const int rule = FindRule(source.mid(at));
        if (rule < 0) {
            FHelper += source[at];
            ++at;
            continue;
        }
        const TPair &pair = FSortedItems[size_t(rule)];
        // A rule with an empty replacement just drops the matched text: it shows neither among the
        // replacements nor in the remainder, and takes no number.
        if (!pair.second.isEmpty()) {
            // The size after adding numbers the macros from 1: the first hit is Replacement1, the
            // second Replacement2.
            replacements << pair.second;
            if (plain)
                FHelper += pair.second;
            else
                macros.insert(QStringLiteral("Replacement") + QString::number(replacements.size()), pair.second);
        }
        // Loading and saving refuse empty keys, so this step moves forward and the loop ends.
        at += pair.first.size();
    }
    QString result;
    if (plain) {
        result = FHelper.trimmed();
    } else {
        QStringList sorted = replacements;
        // Sorting ignores case whatever the case rule says, and replacements that compare equal
        // stay in the order they were found.
        std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
            return ComparePrefix(a, b, false).Difference < 0;
        });
        macros.insert(QStringLiteral("Replacement"), replacements.join(QString()));
        macros.insert(QStringLiteral("Remain"), FHelper);
        macros.insert(QStringLiteral("SortedReplacement"), sorted.join(QString()));
        std::reverse(sorted.begin(), sorted.end());
        macros.insert(QStringLiteral("SortedReplacement:Desc"), sorted.join(QString()));
        macros.insert(QStringLiteral("Origin"), text);
        result = Expand(FReplacementOrder, macros);
    }
    if (result != text && TLog::IsEnabled(TLogLevel::Debug))
        TLog::Debug(ReplaceTag, QStringLiteral("销售属性 %1 替换为 %2").arg(text, result));
    return result;
}

ISkuPropReplacementPtr GetSkuPropReplacement()
{
    std::lock_guard guard(SharedLock);
    // Created at the first call. After SetSkuPropReplacement with a null pointer the next call
    // creates a new one, while holders of the old pointer keep theirs.
    if (!Shared)
        Shared = std::make_shared<TSkuPropReplacement>();
    return Shared;
}

void SetSkuPropReplacement(ISkuPropReplacementPtr replacement)
{
    std::lock_guard guard(SharedLock);
    Shared = std::move(replacement);
}
