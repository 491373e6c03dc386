// item_supply_controller.h — the supplier list "供应商管理" and its dialog "供应商", and the warehouse list
// "商品仓库管理" and its dialog "仓库", without their widgets: each list shows its whole table in the data
// module's grid, "增加" and "修改" open the dialog in their mode, "删除" deletes the current row at once. An
// edited name renames the row (and the SKUs that name it). TfrmItemSupplyShow and TfrmItemHouseShow show
// them; tests drive them.
#pragma once

#include "data/items/item_supply_api.h"

#include <QString>

class IItemPrompts;
class TGridModel;
class TfrmClientDm;

class TItemSupplyController {
public:
    static inline const QString Caption = QStringLiteral("供应商管理");
    static inline const QString DialogCaption = QStringLiteral("供应商");

    TItemSupplyController(TfrmClientDm &dm, IItemPrompts &prompts);
    TGridModel &Model() const;

    // Showing the list: every supplier.
    void Open();
    // "删除".
    void Delete();
    // "增加" (true) or "修改" (false): the dialog's boxes.
    TItemSupplyRecord Start(bool add);
    bool Adding() const { return FAdd; }
    // The dialog's "确定": every value trimmed and stored, "操作成功", the list reopened.
    void Save(const TItemSupplyRecord &record);

private:
    TfrmClientDm &FDm;
    IItemPrompts &FPrompts;
    bool FAdd = true;
    QString FOldCompany;
};

class TItemHouseController {
public:
    static inline const QString Caption = QStringLiteral("商品仓库管理");
    static inline const QString DialogCaption = QStringLiteral("仓库");

    TItemHouseController(TfrmClientDm &dm, IItemPrompts &prompts);
    TGridModel &Model() const;

    void Open();
    void Delete();
    // The dialog's boxes "仓库名称" and "仓库备注".
    QPair<QString, QString> Start(bool add);
    bool Adding() const { return FAdd; }
    void Save(const QString &house, const QString &memo);

private:
    TfrmClientDm &FDm;
    IItemPrompts &FPrompts;
    bool FAdd = true;
    QString FOldHouse;
};
