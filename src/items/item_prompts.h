// item_prompts.h — what the item and stock windows ask and tell outside their own fields: message boxes,
// Yes/No questions, input boxes and the file dialogs. TItemFormPrompts shows them over a window; where no
// dialog can be shown it logs them and takes a scripted run's answers (a question without one is "否").
#pragma once

#include "server/global_api.h"
#include "ui/db_grid.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class IItemPrompts {
public:
    virtual ~IItemPrompts() = default;
    virtual void Inform(const QString &text) = 0;
    // Yes/No; true for Yes.
    virtual bool Ask(const QString &title, const QString &text) = 0;
    // An input box filled with value; false when it was cancelled, else value holds the entry.
    virtual bool Input(const QString &title, const QString &prompt, QString &value) = 0;
    // The file chosen in an open dialog ("图片文件|*.jpg;…"); empty when cancelled.
    virtual QString OpenFileName(const QString &caption, const QString &filter) = 0;
};

class TItemFormPrompts : public IItemPrompts {
public:
    explicit TItemFormPrompts(QWidget *parent = nullptr) : FParent(parent) {}
    void SetParent(QWidget *parent) { FParent = parent; }

    void Inform(const QString &text) override;
    bool Ask(const QString &title, const QString &text) override;
    bool Input(const QString &title, const QString &prompt, QString &value) override;
    QString OpenFileName(const QString &caption, const QString &filter) override;

private:
    QPointer<QWidget> FParent;
};

// A column of an item or stock grid: its field, title and width, and the right (its key in the rights
// reply, "itemInprice") the user needs to see it.
TDBGridColumn ItemGridColumn(const char *field, const char *title, int width, const char *right = nullptr);

// The right a grid column names ("itemInprice", its key in the rights reply) as hasRight answers it (the
// signed-in account's rights without one); a name that is no right allows the column.
bool HasRightNamed(const QString &right, const std::function<bool(TRight)> &hasRight = {});

// Enter in a box of the item and stock windows belongs to the box (a search, the next box): no button of
// the window takes it as its default.
void NoDefaultButtons(QWidget &window);

// The texts every item and stock window shows.
namespace ItemTexts {
inline const QString Done = QStringLiteral("操作成功");
inline const QString Finished = QStringLiteral("操作完成");
inline const QString NoRight = QStringLiteral("您没有权限操作此功能，请联系店主开通权限！");
inline const QString SelectItems = QStringLiteral("请先选中要操作的商品");
inline const QString PictureFilter = QStringLiteral("图片文件|*.jpg;*.jpeg;*.png;*.gif;*.bmp");
inline const QString InputTitle = QStringLiteral("Velmora");
}
