// item_kind_controller.h — the category manager "商品类目" without its widgets: the tree of categories and
// sub-categories, the two boxes "分类名称" and "排序序号", and its four commands. A category or sub-category
// that items use is not deleted, and the user is told so. TfrmAddEditItemKind shows it; tests drive it.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class IItemPrompts;

class TItemKindController {
public:
    static inline const QString Caption = QStringLiteral("商品类目");
    static inline const QString Incomplete = QStringLiteral("信息输入不完整");
    static inline const QString ChooseKind = QStringLiteral("请选择一个一级分类");
    static inline const QString KindInUse = QStringLiteral("此分类已有商品在使用，不能删除，请先修改这些商品的分类");

    explicit TItemKindController(IItemPrompts &prompts);

    // The tree, rebuilt on show and after every command that passed its checks.
    const QList<QPair<QString, QStringList>> &Tree() const { return FTree; }
    void Show();

    // The boxes.
    QString Name, Xuhao;
    // The selected node: a category (SubKind empty) or a sub-category of it; none when Kind is empty.
    void SelectKind(const QString &kind);
    void SelectSubKind(const QString &kind, const QString &subKind);
    void ClearSelection();
    const QString &SelectedKind() const { return FKind; }
    const QString &SelectedSubKind() const { return FSubKind; }

    // "新建大类", "新建子类", "删除分类", "修改分类".
    void NewKind();
    void NewSubKind();
    void Delete();
    void Edit();

private:
    void Rebuild();

    IItemPrompts &FPrompts;
    QList<QPair<QString, QStringList>> FTree;
    QString FKind, FSubKind;
    bool FSelected = false;
};
