/*
 * Works out how an order row looks from values already in memory. TOrderAttrCache::Load reads a
 * page's attributes in batches, and Find afterwards answers without a statement. Apply lays its
 * rules over one another in a fixed order, first the holder, then the deadline, then the
 * attributes, so a later rule overwrites the colours of an earlier one. Tags matches the same kind
 * of attribute list against the registry and adds the deadline text. The colours are a copy taken
 * by ReadColours, so a changed setting shows only after it is called again.
 */
#include "orders/workspace/tabs/order_row_rules.h"

#include "data/connection/db_connection.h"
#include "orders/workspace/main/date_time_api.h"
#include "platform/helpers/local_settings.h"
#include "ui/db_grid.h"

#include <QApplication>
#include <QPalette>

namespace {

// Day 10000 of the date serial (1927-05-18): deadlines before it are placeholders.
constexpr double RowRulesOldestDay = 10000.0;

const QString RowRulesPromiseArrival = QStringLiteral("tmallpromise.arrival.timing");
const QString RowRulesPromiseConsign = QStringLiteral("tmallpromise.consign.timing");

// Accepts "$" or "0x" followed by hex digits, or a plain decimal number, with spaces around it
// ignored. "$FF", "0xFF" and "255" all give 255, which FromBgr turns into pure red. Empty,
// unreadable or negative text gives def.
QColor RowRulesSetting(const TLocalSettings &settings, const QString &path, quint32 def)
{
    const QString text = settings.ValueByPath(path).trimmed();
    if (text.isEmpty())
        return TOrderRowColours::FromBgr(def);
    bool ok = false;
    qint64 value = 0;
    if (text.startsWith(u'$'))
        value = text.mid(1).toLongLong(&ok, 16);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toLongLong(&ok, 16);
    else
        value = text.toLongLong(&ok, 10);
    return ok && value >= 0 ? TOrderRowColours::FromBgr(quint32(value)) : TOrderRowColours::FromBgr(def);
}

} // namespace

// ---- the attribute cache

void TOrderAttrCache::Load(TDbConnection &connection, const QStringList &keys)
{
    // Collects each key once, leaving out empty keys and those already held, so loading the same
    // page again sends no statement.
    QStringList missing;
    for (const QString &key : keys)
        if (!key.isEmpty() && !FAttrs.contains(key) && !missing.contains(key))
            missing << key;
    // With 900 missing keys this runs three statements, of 400, 400 and 100 keys. The placeholder
    // names start at :k0 again in each batch because params is built anew.
    for (int from = 0; from < missing.size(); from += KeysPerStatement) {
        const QStringList batch = missing.mid(from, KeysPerStatement);
        TDbParams params{{QStringLiteral(":src_table"), FTable}};
        QStringList names;
        for (int i = 0; i < batch.size(); ++i) {
            const QString name = QStringLiteral(":k%1").arg(i);
            names << name;
            params.append({name, batch[i]});
            // The empty entry goes in before the query runs. A key without rows in top_attrs thus
            // counts as loaded: Find gives an empty list for it instead of null, and the next Load
            // does not ask for it again.
            FAttrs.insert(batch[i], {});
        }
        TAqApi q(connection);
        // Only placeholder names are put into the text; the keys themselves are bound. The order
        // by type_id matters to Apply, which walks the list from front to back and stops at type
        // 14000.
        q.SetSql(QStringLiteral("SELECT src_key,type_id,val FROM top_attrs WHERE src_table = :src_table AND src_key IN (%1) "
                                "ORDER BY src_key,type_id")
                     .arg(names.join(u',')))
            .Bind(params)
            .Open();
        ++FStatements;
        for (; !q.Eof(); q.Next()) {
            TSimpleItemAttr attr;
            attr.Id = q.FieldByName(QStringLiteral("type_id")).AsInteger();
            attr.Value = q.FieldByName(QStringLiteral("val")).AsString();
            FAttrs[q.FieldByName(QStringLiteral("src_key")).AsString()].append(attr);
        }
    }
}

// The pointer leads into the hash itself. A later Load, Update or Clear may leave it dangling, so
// fetch it again after any of them.
const TSimpleItemAttrs *TOrderAttrCache::Find(const QString &key) const
{
    const auto it = FAttrs.constFind(key);
    return it == FAttrs.constEnd() ? nullptr : &it.value();
}

// ---- colours

QColor TOrderRowColours::FromBgr(quint32 value)
{
    // The lowest byte is red: 0xB8C8FF becomes red 255, green 200, blue 184. Bits above the lower
    // 24 are ignored and the colour is opaque.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

TOrderRowColours TOrderRowColours::Read(const TLocalSettings &s)
{
    TOrderRowColours c;
    // The key names are the ones sellers' settings files carry: the deadline already passed is under
    // "TobeExpire", the one coming within 12 hours under "Expired".
    c.PassedDeadline = RowRulesSetting(s, QStringLiteral("Colors.LastestShipTime.TobeExpire.Background"), 0xB8C8FF);
    c.DeadlineSoon = RowRulesSetting(s, QStringLiteral("Colors.LastestShipTime.Expired.Background"), 0xCCF2FF);
    c.OutOfRangeBack = RowRulesSetting(s, QStringLiteral("Colors.OutOfLogisticsRange.Background"), 0x0000FF);
    c.OutOfRangeFont = RowRulesSetting(s, QStringLiteral("Colors.OutOfLogisticsRange.Font"), 0xFFFFFF);
    c.MaybeOutFont = RowRulesSetting(s, QStringLiteral("Colors.MaybeOutOfLogisticsRange.Font"), 0x0000FF);
    c.PromiseBack = RowRulesSetting(s, QStringLiteral("Colors.TimePromise.Background"), 0xE1E4FF);
    c.PromiseFont = RowRulesSetting(s, QStringLiteral("Colors.TimePromise.Font"), 0x000000);
    c.RiskBack = RowRulesSetting(s, QStringLiteral("Colors.PddRiskOrder.Background"), 0x0000FF);
    c.RiskFont = RowRulesSetting(s, QStringLiteral("Colors.PddRiskOrder.Font"), 0x00FFFF);
    // These two colours have no setting. They are copied from the application palette, so a change
    // of palette also needs another ReadColours.
    const QPalette palette = QApplication::palette();
    c.InfoBack = palette.color(QPalette::ToolTipBase);
    c.HeldFont = palette.color(QPalette::Disabled, QPalette::Text);
    return c;
}

void TOrderRowRules::ReadColours()
{
    FColours = TOrderRowColours::Read(FSettings);
}

// ---- the rules

qint64 TOrderRowRules::MinutesLeft(const TDateTime &deadline, const TDateTime &now)
{
    // Through whole seconds, so that a deadline set to the minute is not a rounding error away from it.
    return now.SecondsTo(deadline) / 60;
}

// An empty LockUid means that nobody holds the row. The background is left alone, so that a held
// row can still show a deadline or attribute colour.
void TOrderRowRules::ApplyHeld(const TOrderRowFacts &row, const QString &userId, TDBGridCellStyle &style) const
{
    if (row.LockUid.isEmpty() || row.LockUid == userId)
        return;
    style.Font = FColours.HeldFont;
    style.StrikeOut = true;
}

// The holder rule comes first and the later ones never reset StrikeOut. A held row past its
// deadline therefore gets black text on the deadline colour but stays struck out.
void TOrderRowRules::Apply(const TOrderRowFacts &row, const QString &userId, const TDateTime &now,
                           TDBGridCellStyle &style) const
{
    ApplyHeld(row, userId, style);
    if (row.ShopKind == QLatin1String("Pdd") && row.Status == QLatin1String("WAIT_SELLER_SEND_GOODS") && row.ShipEndTime.IsSet()) {
        const qint64 left = MinutesLeft(row.ShipEndTime, now);
        // MinutesLeft truncates towards zero: 30 seconds past the deadline still gives 0 and
        // counts as soon, while 60 seconds past gives -1 and counts as passed. At the other end,
        // 12 hours and 59 seconds gives 720 and is coloured, one second more gives 721 and is not.
        if (left < 0 && row.ShipEndTime.Value() > RowRulesOldestDay) {
            style.Font = Qt::black;
            style.Background = FColours.PassedDeadline;
        } else if (left >= 0 && left <= DeadlineMinutes) {
            style.Font = Qt::black;
            style.Background = FColours.DeadlineSoon;
        }
    }
    // Without an attribute list the holder and deadline colours stand as they are.
    if (!row.Attrs)
        return;
    // Rank of the attribute rule that coloured the row last: 0 none, 1 information, 2 promise or
    // risk. A higher rank replaces a lower one, and among equals the first wins. With types 1, 20
    // and 200 all matching in that order, the row ends in the promise colours, because 200 finds
    // level already at 2.
    int level = 0;
    for (const TSimpleItemAttr &attr : *row.Attrs) {
        // This type ignores level and ends the loop whatever its value. "Out" replaces both
        // colours; "Maybe" changes only the font and keeps the background set so far.
        if (attr.Id == 14000) {
            if (attr.Value == QLatin1String("Out")) {
                style.Background = FColours.OutOfRangeBack;
                style.Font = FColours.OutOfRangeFont;
            } else if (attr.Value == QLatin1String("Maybe")) {
                style.Font = FColours.MaybeOutFont;
            }
            break;
        }
        if (attr.Id == 20 && (attr.Value == RowRulesPromiseArrival || attr.Value == RowRulesPromiseConsign) && level < 2) {
            style.Background = FColours.PromiseBack;
            style.Font = FColours.PromiseFont;
            level = 2;
        } else if ((attr.Id == 1 || attr.Id == 15) && !attr.Value.isEmpty() && level < 1) {
            style.Background = FColours.InfoBack;
            level = 1;
        } else if (attr.Id == 200 && attr.Value == QLatin1String("1") && level < 2) {
            style.Background = FColours.RiskBack;
            style.Font = FColours.RiskFont;
            level = 2;
        }
    }
}

QString TOrderRowRules::DeadlineText(const TDateTime &deadline, const TDateTime &now)
{
    if (!deadline.IsSet() || deadline.Value() <= 0)
        return QString();
    // The text changes at the deadline itself, whereas Apply changes the colour only once a full
    // minute has passed.
    if (deadline <= now)
        return QStringLiteral("发货超时");
    const qint64 minutes = MinutesLeft(deadline, now);
    // Less than a minute is left here, so the word stands without a duration.
    if (minutes <= 0)
        return QStringLiteral("剩余");
    // Odd seconds are dropped first: 3725 seconds left are 62 minutes, so DurationText gets 3720.
    return QStringLiteral("剩余") + TDateTimeApi::DurationText(minutes * 60);
}

// The outer loop runs over the registry, which gives the tags its order rather than that of attrs.
// Tags are appended to out, and a null registry adds none but still leaves the deadline text.
void TOrderRowRules::Tags(const IRegisteredExtAttrsPtr &registry, TSimpleItemAttrs &attrs, const TDateTime &deadline,
                          const TDateTime &now, TDBGridTags &out)
{
    for (int i = 0; registry && i < registry->GetCount(); ++i) {
        const IItemAttrPtr def = registry->GetItems(i);
        if (!def)
            continue;
        for (TSimpleItemAttr &attr : attrs) {
            // An entry holding the default value is passed over without ending the search, so a
            // later entry of the same type can still supply the tag.
            if (attr.Id != def->GetTypeId() || attr.Value == def->GetDefaultValue())
                continue;
            attr.Attr = def;
            // With any other negative icon the attribute keeps the definition just set but gets no
            // tag.
            if (def->GetIcon() >= 0 || def->GetIcon() == -2) {
                TDBGridTag tag;
                tag.Id = attr.Id;
                tag.Text = def->GetShortName(attr.Value);
                if (tag.Text.isEmpty())
                    tag.Text = def->GetDisplayName(attr.Value);
                tag.Background = TOrderRowColours::FromBgr(def->GetBackgroundColor());
                tag.Font = TOrderRowColours::FromBgr(def->GetFontColor());
                tag.HintTitle = def->GetDisplayName(attr.Value);
                // The remark wins as hint text; without one, an empty value gives no text and any
                // other value its display form.
                tag.HintText = !def->GetRemark().isEmpty() ? def->GetRemark()
                               : attr.Value.isEmpty()      ? QString()
                                                           : def->GetDisplayValue(attr.Value);
                out.Tags << tag;
            }
            break;  // one entry of each type
        }
    }
    out.Trailing = DeadlineText(deadline, now);
}
