/*
 * Checks the user's input for two batch text tools and passes it to the trade and order-line
 * calls, talking to the user through IMainPrompts. In the field editor, SetOperation fixes the
 * operation and Confirm then validates and writes. In the word remover, Choose fixes the column
 * and loads its saved list, and Start saves the new list and removes its words one at a time.
 * Confirm and Start return false when the input is refused, which keeps the window open.
 */
#include "orders/workspace/marks/field_edit_controllers.h"

#include "data/lines/order_api.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_order_api.h"
#include "orders/workspace/main/main_prompts.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"

namespace {

const QString FieldEditTitle = QStringLiteral("提示");

} // namespace

// --- field editor -----------------------------------------------------------------------------------------------

const QList<TAddEditReplaceFieldValueController::TField> &TAddEditReplaceFieldValueController::Fields()
{
    // Confirm finds an entry by its first text and hands the next two on as table and column. The
    // flags tell whether adding and replacing are allowed; an entry with both false, such as
    // top_num, can only be edited.
    static const QList<TField> fields{
        {QStringLiteral("商家编码"), QStringLiteral("top_order"), QStringLiteral("top_outer_iid"), true, true},
        {QStringLiteral("二级商家编码"), QStringLiteral("top_order"), QStringLiteral("top_outer_sid"), true, true},
        {QStringLiteral("商品标题"), QStringLiteral("top_order"), QStringLiteral("top_title"), true, true},
        {QStringLiteral("销售属性"), QStringLiteral("top_order"), QStringLiteral("top_sku_properties_name"), true, true},
        {QStringLiteral("商品条码"), QStringLiteral("top_order"), QStringLiteral("top_bar_code"), true, true},
        {QStringLiteral("商品简称"), QStringLiteral("top_order"), QStringLiteral("top_short_title"), true, true},
        {QStringLiteral("商品数量"), QStringLiteral("top_order"), QStringLiteral("top_num"), false, false},
        {QStringLiteral("快递单号"), QStringLiteral("top_trade"), QStringLiteral("top_out_sid"), false, false},
        {QStringLiteral("买家留言"), QStringLiteral("top_trade"), QStringLiteral("top_buyer_message"), true, true},
        {QStringLiteral("卖家备注"), QStringLiteral("top_trade"), QStringLiteral("top_seller_memo"), true, true},
        {QStringLiteral("旗帜颜色"), QStringLiteral("top_trade"), QStringLiteral("top_seller_flag"), false, false},
        {QStringLiteral("打印类型"), QStringLiteral("top_trade"), QStringLiteral("top_print_type"), false, false},
        {QStringLiteral("自定义区"), QStringLiteral("top_trade"), QStringLiteral("top_custom_memo"), true, true},
    };
    return fields;
}

QStringList TAddEditReplaceFieldValueController::FieldNames()
{
    QStringList names;
    for (const TField &f : Fields())
        names << f.Name;
    return names;
}

void TAddEditReplaceFieldValueController::Show()
{
    // The window empties both texts; the old text's edit and the label follow the checked operation.
}

void TAddEditReplaceFieldValueController::SetOperation(TOperation operation)
{
    FOperation = operation;
}

// The checks run from general to particular: operation, field, what the field allows, then the
// flag colour. Nothing is written until all have passed.
bool TAddEditReplaceFieldValueController::Confirm(const QString &fieldText, const QString &oldText, const QString &newText)
{
    // Blanks at both ends are dropped, so text with a leading or trailing blank cannot be added or
    // searched for.
    const QString oldValue = oldText.trimmed();
    QString newValue = newText.trimmed();
    const QString name = fieldText.trimmed();
    if (FOperation == TOperation::None) {
        FPrompts.Inform(FieldEditTitle, QStringLiteral("请选择操作类型"));
        return false;
    }
    const TField *field = nullptr;
    // The name must match exactly, since the caller passes free text. The pointer stays valid
    // because Fields() returns a static list.
    for (const TField &f : Fields())
        if (f.Name == name)
            field = &f;
    if (!field) {
        FPrompts.Inform(FieldEditTitle, QStringLiteral("请选择字段名称"));
        return false;
    }
    if (FOperation == TOperation::Add && !field->CanAdd) {
        FPrompts.Inform(FieldEditTitle, QStringLiteral("不允许增加,可用修改操作"));
        return false;
    }
    if (FOperation == TOperation::Replace && !field->CanReplace) {
        FPrompts.Inform(FieldEditTitle, QStringLiteral("不允许替换,可用修改操作"));
        return false;
    }
    if (FOperation == TOperation::Edit && field->Column == QLatin1String("top_seller_flag")) {
        // Only a colour's own name passes: a part of the list ("1", "红", "=") names no colour and would
        // write nothing while the window said it had.
        QString number;
        // "1=红色" splits at "=": when the input is "红色", the part before it, "1", becomes the value
        // to write. Empty input matches no colour and is refused.
        for (const QString &entry : FlagColours.split(u','))
            if (entry.section(u'=', 1) == newValue)
                number = entry.section(u'=', 0, 0);
        if (number.isEmpty()) {
            FPrompts.Inform(FieldEditTitle, QStringLiteral("输入的旗帜颜色不合法,程序终止"));
            return false;
        }
        newValue = number;
    }
    // None was refused at the top, so the last branch stands for Replace alone.
    const QString doType = FOperation == TOperation::Add    ? QStringLiteral("add")
                           : FOperation == TOperation::Edit ? QStringLiteral("edit")
                                                            : QStringLiteral("replace");
    // Edit overwrites the whole value and so passes no old text, except for top_custom_memo, where
    // the old text is handed on as entered.
    const QString passedOld = FOperation == TOperation::Edit && field->Column != QLatin1String("top_custom_memo") ? QString() : oldValue;
    try {
        TTradeOrderApi().AddEditReplaceTradeOrderFieldValueByXuanTrueDeXuhao(doType, field->Table, newValue, passedOld,
                                                                             field->Column);
    } catch (const EShopException &e) {
        // The orders are changed here; the marketplace refused the memo or flag of one of them.
        FPrompts.Error(Caption, QStringLiteral("本地订单已修改，推送平台备注旗帜失败：") + e.Message());
        // The window closes although the push failed, because the local change is already made;
        // confirming again with Add would append the text a second time.
        return true;
    }
    FPrompts.Inform(FieldEditTitle, QStringLiteral("操作成功"));
    return true;
}

// --- word remover ---------------------------------------------------------------------------------------------------

TClearDuoYuWordController::TClearDuoYuWordController(IMainPrompts &prompts, QString iniFile)
    : FPrompts(prompts), FIniFile(iniFile.isEmpty() ? TIniApi::SetupFileName() : std::move(iniFile))
{
}

// None has no key and gives an empty string; Choose and Start both test for None before they ask.
QString TClearDuoYuWordController::KeyOf(TColumn column)
{
    switch (column) {
    case TColumn::Title: return QStringLiteral("TopTitleListStr");
    case TColumn::SkuPropertiesName: return QStringLiteral("TopSkuPropertiesNameListStr");
    case TColumn::BuyerMessage: return QStringLiteral("TopBuyerMessageListStr");
    case TColumn::None: break;
    }
    return QString();
}

QString TClearDuoYuWordController::Choose(TColumn column)
{
    FColumn = column;
    // The column is remembered even when it is None, which makes a later Start ask for one.
    return column == TColumn::None ? QString() : TIniApi(FIniFile).ReadString(Section, KeyOf(column));
}

bool TClearDuoYuWordController::Start(const QString &text, const std::function<void(int, int)> &progress)
{
    if (FColumn == TColumn::None) {
        FPrompts.Inform(FieldEditTitle, QStringLiteral("请选择要清除的列名"));
        return false;
    }
    QString words = text;
    // Line breaks are dropped, not treated as separators: "ab" and "cd" on two lines become the
    // single word "abcd", while "ab," followed by "cd" stays two words.
    words.remove(u'\r').remove(u'\n');
    // Saved before any word is removed, so the list is kept even if a removal throws.
    TIniApi(FIniFile).WriteString(Section, KeyOf(FColumn), words);
    // Split at "," only: blanks stay part of a word, and an empty word removes nothing.
    const QStringList list = words.split(u',');
    TTradeApi trades;
    TOrderApi lines;
    for (int i = 0; i < list.size(); ++i) {
        // "a,,b" gives three entries; the empty one is skipped but still counted below, so the
        // progress reaches its total. An empty text gives one empty entry and reports 1 of 1.
        if (!list[i].isEmpty()) {
            // The buyer message is a column of the trade, the title and the SKU text are columns
            // of its lines, hence the two APIs.
            if (FColumn == TColumn::BuyerMessage)
                trades.ClearColSurplusWordByXuanTrue(QStringLiteral("top_buyer_message"), list[i]);
            else
                lines.ClearColSurplusWordByXuanTrue(FColumn == TColumn::Title ? QStringLiteral("top_title")
                                                                              : QStringLiteral("top_sku_properties_name"),
                                                    list[i]);
        }
        if (progress)
            progress(i + 1, int(list.size()));
    }
    FPrompts.Inform(FieldEditTitle, QStringLiteral("操作成功"));
    // An exception from a removal leaves Start before the success message and this call.
    trades.MyUnXuanZhongAll();
    return true;
}
