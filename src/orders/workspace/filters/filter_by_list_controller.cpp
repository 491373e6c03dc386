/*
 * Turns a chosen field and a list of scanned, typed or imported values into one statement that
 * lists and ticks the matching orders. Entries are kept as text: AddListEntry writes a value into
 * Lines with its number and count, and Values reads it back from there, so hand edits of the list
 * take part in the run. Enter, ImportFile and Start refuse to work while Field is empty. ValueList
 * widens a value by its search key both for the count and for the final statement, so the two look
 * for the same values.
 */
#include "orders/workspace/filters/filter_by_list_controller.h"

#include "data/client_dm.h"
#include "data/trades/trade_api.h"
#include "orders/workspace/main/main_prompts.h"
#include "platform/areas/contact_parser.h"
#include "platform/privacy/receiver_privacy.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"

#include <QFile>

namespace {

const QString FilterByListFieldError = QStringLiteral("筛选字段异常,请核查,程序退出.");

// The Pinduoduo shops' search key: of a name, of a mobile number's last eight digits.
QString FilterByListPddKey(const QString &field, const QString &value)
{
    const IShopPlatformServicePtr pdd = ShopPlatformServices().ByCode(QStringLiteral("Pdd"));
    const IShopServicePtr shops = pdd ? pdd->GetShopService() : nullptr;
    const bool mobile = field == QStringLiteral("买家手机");
    // A value that IsMobile rejects gets no key, and ValueList then passes on the typed text
    // alone.
    if (mobile && !TContactParser::IsMobile(value))
        return QString();
    // An eleven-digit number loses its first three digits here; a name goes in whole.
    const TSearchKey key = mobile ? TSearchKey::Create(TOrderEncryptPart::epPhone, value.right(8), QString())
                                  : TSearchKey::Create(TOrderEncryptPart::epName, value, QString());
    // A missing service leaves shops null, which ends the loop at once. Shops without IOrderIndex
    // are passed over, and the first key found wins.
    for (int i = 0; shops && i < shops->GetCount(); ++i)
        if (const auto index = std::dynamic_pointer_cast<IOrderIndex>(shops->GetItems(i))) {
            try {
                const QStringList keys = index->GetIndexKeys({key});
                if (!keys.isEmpty())
                    return keys.first();
            } catch (const std::exception &) {
                // the next shop may answer
            }
        }
    return QString();
}

} // namespace

TFilterByListController::TFilterByListController(TTradeApi &api, IMainPrompts &prompts) : FApi(api), FPrompts(prompts)
{
}

void TFilterByListController::FormShow()
{
    // FStatement and FListed are not reset, so they still describe the last run until Start gets
    // through again.
    Field.clear();
    Input.clear();
    Lines.clear();
    if (Changed)
        Changed();
}

QStringList TFilterByListController::ValueList(const QString &value) const
{
    QStringList values{value};
    if (TListFilter::IsSearchField(Field)) {
        const QString key = SearchKey ? SearchKey(Field, value) : FilterByListPddKey(Field, value);
        // An empty key is left out, as it would otherwise become a search value of its own.
        if (!key.isEmpty())
            values << key;
    }
    return values;
}

bool TFilterByListController::Enter()
{
    if (Field.isEmpty()) {
        FPrompts.Inform(Caption, QStringLiteral("请选择筛选字段."));
        return false;
    }
    const QString value = Input.trimmed();
    if (value.isEmpty()) {
        FPrompts.Inform(Caption, QStringLiteral("请扫描或输入字段内容."));
        return false;
    }
    if (!AddListEntry(value))
        return false;
    // Emptied only after the entry was added, so a refused value stays in the box for correction.
    Input.clear();
    if (Changed)
        Changed();
    return true;
}

bool TFilterByListController::AddListEntry(const QString &typed)
{
    if (!TListFilter::IsKnown(Field)) {
        FPrompts.Inform(Caption, FilterByListFieldError);
        return false;
    }
    QString value = typed;
    if (value.contains(u',')) {
        FPrompts.Inform(Caption, QStringLiteral("提示: 不支持字段内容中含有逗号,程序将自动去除逗号."));
        value.remove(u',');
    }
    // The count belongs to the moment of adding. With two lines present and no match, the next one
    // reads "3-----YT123-----0单"; Values ignores both numbers, so they need not be kept up to
    // date.
    const int count = TListFilter::Count(TfrmClientDm::Instance().MainConnection(), Field, ValueList(value));
    Lines << QString::number(Lines.size() + 1) + Separator + value + Separator + QString::number(count) + QStringLiteral("单");
    return true;
}

bool TFilterByListController::ImportFile(const QString &fileName)
{
    if (Field.isEmpty()) {
        FPrompts.Inform(Caption, QStringLiteral("请先选择筛选字段,再进行导入操作."));
        return false;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        FPrompts.Inform(Caption, QStringLiteral("导入失败"));
        return false;
    }
    // The old list is dropped only once the file is open; a failed open leaves it as it was.
    Lines.clear();
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString &line : lines) {
        // Trimming also removes the carriage return that Windows line ends leave after the split.
        const QString value = line.trimmed();
        if (value.isEmpty())
            continue;
        if (!AddListEntry(value))
            return false;
        if (ProcessMessages)
            ProcessMessages();
    }
    if (Changed)
        Changed();
    FPrompts.Inform(Caption, QStringLiteral("导入成功"));
    return true;
}

QStringList TFilterByListController::Values() const
{
    QStringList values;
    for (const QString &line : Lines) {
        if (line.trimmed().isEmpty())
            continue;
        const int first = int(line.indexOf(Separator));
        if (first < 0) {
            values << line.trimmed();
            continue;
        }
        // In "1-----YT123-----1单" the separators stand at 1 and 11, so mid(6, 5) gives "YT123".
        const int second = int(line.indexOf(Separator, first + Separator.size()));
        values << (second < 0 ? line.mid(first + Separator.size()) : line.mid(first + Separator.size(), second - first - Separator.size()));
    }
    return values;
}

bool TFilterByListController::Start()
{
    if (Field.isEmpty()) {
        FPrompts.Inform(Caption, QStringLiteral("请选择筛选字段."));
        return false;
    }
    // Text still in the box is added first, as if Enter had been pressed; if it is refused, the
    // run stops.
    if (!Input.trimmed().isEmpty() && !Enter())
        return false;
    const QStringList entries = Values();
    if (entries.isEmpty()) {
        FPrompts.Inform(Caption, QStringLiteral("请输入要筛选的值。"));
        return false;
    }
    if (!TListFilter::IsKnown(Field)) {
        FPrompts.Inform(Caption, FilterByListFieldError);
        return false;
    }
    // Keys are mixed in with the entries here, which is why the summary counts entries and not
    // values.
    QStringList values;
    for (const QString &entry : entries)
        values << ValueList(entry);
    FStatement = TListFilter::Build(ActiveTab ? ActiveTab() : std::nullopt, Field, values);
    FApi.MyUnXuanZhongAll();
    FApi.MyXuanZhongShow(true, FStatement.Sql, FStatement.Params);
    // Without ShowStatement the run still completes and reports 0 rows.
    FListed = ShowStatement ? ShowStatement(FStatement) : 0;
    FPrompts.Inform(Caption, QStringLiteral("筛选列表中有: %1 条内容.\n\n共筛选出来有: %2 条数据.\n\n=====操作成功=====")
                                 .arg(entries.size())
                                 .arg(FListed));
    return true;
}
