/*
 * Supplies the widget-based answers to the editors' prompts and fills the text-box context menu.
 * WidgetEditorPrompts returns closures that hold the parent weakly, so callers may keep them
 * longer than the window. The menu is built from one fixed caption list, whose order also decides
 * where the separators fall.
 */
#include "ui/editor_prompts.h"

#include "runtime/log.h"
#include "ui/message_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

TEditorPrompts WidgetEditorPrompts(QWidget *parent)
{
    // Becomes null when the widget is destroyed, so a late prompt gets no parent instead of a
    // dangling pointer.
    QPointer<QWidget> owner = parent;
    TEditorPrompts prompts;
    prompts.Inform = [owner](const QString &text) {
        TLog::Info(QStringLiteral("模板编辑"), text);
        ShowMessageDialog(owner, QStringLiteral("提示"), QString(), text);
    };
    prompts.Ask = [owner](const QString &caption, const QString &heading, const QString &text, const QString &yes, const QString &no) {
        // Where no dialog can be shown the question counts as declined, so callers must put the
        // action that needs consent on the first button.
        if (!CanShowDialogs())
            return false;
        QMessageBox box(QMessageBox::Question, caption, heading, QMessageBox::NoButton, owner);
        box.setInformativeText(text);
        QPushButton *first = box.addButton(yes, QMessageBox::YesRole);
        box.addButton(no, QMessageBox::NoRole);
        box.exec();
        return box.clickedButton() == first;
    };
    prompts.Copy = [](const QString &text) {
        if (QClipboard *clipboard = QApplication::clipboard())
            clipboard->setText(text);
    };
    return prompts;
}

const QStringList &CustomAreaVariableCaptions()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const QStringList captions{
        QStringLiteral("[打印日期]"),   QStringLiteral("[打印时间]"), QStringLiteral("[页码]"),     QStringLiteral("[总页数]"),
        QStringLiteral("[店铺旺旺]"),   QStringLiteral("[店铺名称]"), QStringLiteral("[店铺网址]"), QStringLiteral("[物品明细]"),
        QStringLiteral("[买家留言]"),   QStringLiteral("[卖家备注]"), QStringLiteral("[自定义区]"), QStringLiteral("[满就送]"),
        QStringLiteral("[发票信息]"),   QStringLiteral("[总数量]"),   QStringLiteral("[总重量]"),   QStringLiteral("[总邮费]"),
        QStringLiteral("[总实付金额]"), QStringLiteral("[订单序号]"), QStringLiteral("[订单编号]"), QStringLiteral("[成交时间]"),
        QStringLiteral("[付款时间]"),   QStringLiteral("[买家旺旺]"), QStringLiteral("[打印编号]"), QStringLiteral("[分销商旺旺]"),
        QStringLiteral("[货到付款LC]"), QStringLiteral("[旗帜颜色]"), QStringLiteral("[快递单号]"), QStringLiteral("[快递公司]")};
    return captions;
}

void FillVariableMenu(QMenu &menu, const std::function<void(const QString &caption)> &insert)
{
    const QStringList &captions = CustomAreaVariableCaptions();
    for (int i = 0; i < captions.size(); ++i) {
        // Positions in the caption list: 0 to 3 are print data, 4 to 6 the shop, and from 7 on
        // order data. Adding a caption to either of the first two groups means moving these
        // numbers.
        if (i == 4 || i == 7)
            menu.addSeparator();
        const QString caption = captions[i];
        // Both are captured by copy because the action fires after this loop and its locals are
        // gone.
        menu.addAction(caption, [insert, caption] { insert(caption); });
    }
}

void BuildTextBoxMenu(QMenu &menu, const TTextBoxCommands &commands)
{
    menu.addAction(QStringLiteral("添加文本框"), commands.Add);
    menu.addAction(QStringLiteral("删除当前文本框"), commands.Delete);
    menu.addAction(QStringLiteral("设置文本框字体"), commands.Font);
    menu.addSeparator();
    FillVariableMenu(menu, commands.Insert);
    menu.addSeparator();
}
