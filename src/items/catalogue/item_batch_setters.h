// item_batch_setters.h — the small windows of the item menu's batch setters without their widgets: the
// supplier, warehouse and category of the items the user holds ("修改供应商", "修改仓库", "修改商品类目"), and
// the two tools that fill short titles and bar codes from the outer ids ("一级编码做为商品简称",
// "一级、二级编码做为条形码"), each line of a tool's run reported as it is done.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class IItemPrompts;

// "修改供应商" and "修改仓库": a name for the SKUs of every held item.
class TItemNameSetterController {
public:
    enum class TKind { Supplier, House };
    TItemNameSetterController(TKind kind, IItemPrompts &prompts);

    QString Caption() const;
    // The drop-down's entries, read each time it drops down ("," the only separator).
    QStringList Choices() const;
    // "确定": true when set (the dialog closes).
    bool Ok(const QString &text);

private:
    TKind FKind;
    IItemPrompts &FPrompts;
};

// "修改商品类目": the category tree and the held items' category (and sub-category).
class TItemEditKindController {
public:
    static inline const QString Caption = QStringLiteral("修改商品类目");
    explicit TItemEditKindController(IItemPrompts &prompts);

    QList<QPair<QString, QStringList>> Tree() const;
    // "确定" on a node: a sub-category (parent given) sets both columns, a category only the category;
    // true when set.
    bool Ok(const QString &parent, const QString &node);

private:
    IItemPrompts &FPrompts;
};

// The two code tools.
class TItemCodeToolController {
public:
    enum class TKind { ShortTitle, BarCode };
    explicit TItemCodeToolController(TKind kind, IItemPrompts &prompts);

    QString Caption() const;
    QString Hint() const;
    // "开始执行": the rows to do, then each done one reported with its log line (i from 0); the number done.
    int Run(const std::function<void(int total)> &started, const std::function<void(int i, const QString &line)> &done);

private:
    TKind FKind;
    IItemPrompts &FPrompts;
};
