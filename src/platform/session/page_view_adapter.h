// page_view_adapter.h — what the generic paged grid window asks of a marketplace tool (pickup price tiers,
// payment orders, coupons, local Cainiao orders): columns, filters, the rows of one page and per-row
// actions. The window knows nothing of the data; the adapter loads the page it is told, with the filter
// values the user entered, which BuildFilterParams turns into gateway parameters.
#pragma once

#include "platform/model/http_pair.h"
#include "platform/model/interface.h"
#include "runtime/json.h"

#include <QString>
#include <QStringList>

#include <climits>
#include <functional>
#include <memory>
#include <vector>

class QObject;
class IPageViewAdapter;
class IPageViewRowAction;
using IPageViewAdapterPtr = std::shared_ptr<IPageViewAdapter>;
using IPageViewRowActionPtr = std::shared_ptr<IPageViewRowAction>;
using TPageViewRowActions = std::vector<IPageViewRowActionPtr>;

// The handlers of a row action: the adapter, the sender (the window's control), the row (-1: none).
using TPageViewActionExecuteEvent = std::function<void(IPageViewAdapter &pageView, QObject *sender, int rowIndex)>;
using TPageViewActionEnabledEvent =
    std::function<void(IPageViewAdapter &pageView, QObject *sender, int rowIndex, bool &accept)>;
using TPageViewNotifyEvent = std::function<void(IPageViewAdapter &sender)>;

enum class TPageColumnAlignment { Left, Right, Center };

class IPageViewRowAction : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IPageViewRowAction, "{CC3A2EA8-BA15-4A0E-8DE1-41F6C4ACCBD4}")
    virtual QString GetName() const = 0;
    // The display name, or the name when it has none.
    virtual QString GetDisplayName() const = 0;
    virtual bool IsEnabled(QObject *sender, int rowIndex) = 0;
    virtual void Execute(QObject *sender, int rowIndex) = 0;
};

class IPageViewAdapter : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IPageViewAdapter, "{780C8688-636A-43E5-A5BF-AE0CFBB08751}")
    virtual int GetPageCount() const = 0;
    virtual int GetTotalRows() const = 0;
    virtual int GetPageSize() const = 0;
    virtual void SetPageSize(int size) = 0;
    virtual int GetPageNo() const = 0;
    // Empties the rows, then loads that page; a loading error propagates with the rows left empty.
    virtual void SetPageNo(int pageNo) = 0;
    virtual const TJson &GetPageData() const = 0;
    virtual const TJson &GetColumnsConfig() const = 0;
    virtual const TJson &GetFiltersConfig() const = 0;
    virtual QString GetFilterValue(const QString &name) const = 0;
    virtual void SetFilterValue(const QString &name, const QString &value) = 0;
    virtual int GetFilterCount() const = 0;
    virtual const TPageViewRowActions &GetActions() = 0;
    virtual TPageViewNotifyEvent GetOnDataChanged() const = 0;
    virtual void SetOnDataChanged(TPageViewNotifyEvent handler) = 0;
};

class TBasePageViewRowAction : public IPageViewRowAction {
public:
    // The owning adapter holds its actions; an action does not keep it alive.
    explicit TBasePageViewRowAction(IPageViewAdapter *owner) : FOwner(owner) {}

    QString GetName() const override { return FName; }
    QString GetDisplayName() const override { return FDisplayName.isEmpty() ? FName : FDisplayName; }
    bool IsEnabled(QObject *sender, int rowIndex) override;
    void Execute(QObject *sender, int rowIndex) override;

    const QString &Name() const { return FName; }
    void SetName(const QString &name) { FName = name; }
    const QString &DisplayName() const { return FDisplayName; }
    void SetDisplayName(const QString &name) { FDisplayName = name; }
    const TPageViewActionEnabledEvent &OnTestEnabled() const { return FOnTestEnabled; }
    void SetOnTestEnabled(TPageViewActionEnabledEvent handler) { FOnTestEnabled = std::move(handler); }
    const TPageViewActionExecuteEvent &OnExecute() const { return FOnExecute; }
    void SetOnExecute(TPageViewActionExecuteEvent handler) { FOnExecute = std::move(handler); }

private:
    TPageViewActionExecuteEvent FOnExecute;
    TPageViewActionEnabledEvent FOnTestEnabled;
    QString FName;
    QString FDisplayName;
    IPageViewAdapter *FOwner = nullptr;
};

class TBasePageAdapter : public IPageViewAdapter {
public:
    TBasePageAdapter();
    ~TBasePageAdapter() override;

    int GetPageCount() const override { return FPageCount; }
    int GetTotalRows() const override { return FTotalRows; }
    int GetPageSize() const override { return FPageSize; }
    void SetPageSize(int size) override { FPageSize = size; }
    int GetPageNo() const override { return FPageNo; }
    void SetPageNo(int pageNo) override;
    const TJson &GetPageData() const override { return FData; }
    const TJson &GetColumnsConfig() const override { return FColumns; }
    const TJson &GetFiltersConfig() const override { return FFilters; }
    QString GetFilterValue(const QString &name) const override;
    void SetFilterValue(const QString &name, const QString &value) override;
    int GetFilterCount() const override { return int(FFilterValues.size()); }
    const TPageViewRowActions &GetActions() override { return FActions; }
    TPageViewNotifyEvent GetOnDataChanged() const override { return FOnDataChanged; }
    void SetOnDataChanged(TPageViewNotifyEvent handler) override { FOnDataChanged = std::move(handler); }

    // For adapters: the column and filter definitions, the row actions.
    TJson &AddColumn(const QString &name, const QString &title, const QString &type, int size, int width,
                     TPageColumnAlignment alignment);
    TJson &AddFilter(const QString &name, const QString &displayName, const QString &dataType, const QString &hint,
                     const QString &defaultValue);
    IPageViewRowActionPtr AddRowAction(const QString &name, TPageViewActionExecuteEvent onExecute,
                                       TPageViewActionEnabledEvent onTestEnabled = nullptr);
    // The name and the value of the filter value at index; empty for a bad index.
    QString GetFilterNames(int index) const;
    QString GetFilterValueByIndex(int index) const;
    void DataChanged();

    // The gateway parameters of the filter values after leadingFree empty entries for the caller; a value
    // travels as a string unless its filter is declared "int", "bool" or "float".
    virtual void BuildFilterParams(int leadingFree, THttpPairs &pairs);

    static constexpr int UnknownPageCount = INT_MAX;

protected:
    // Fetches the page into FData and sets FPageNo, FTotalRows and FPageCount.
    virtual void LoadPage(int pageNo) = 0;
    virtual IPageViewRowActionPtr CreateRowAction(const QString &name, TPageViewActionExecuteEvent onExecute,
                                                  TPageViewActionEnabledEvent onTestEnabled);

    int FPageNo = -1;
    int FPageSize = 20;
    int FPageCount = UnknownPageCount;
    int FTotalRows = 0;
    TJson FData;
    TJson FColumns;
    TJson FFilters;
    std::vector<std::pair<QString, QString>> FFilterValues;  // in the order they were first set
    TPageViewRowActions FActions;
    TPageViewNotifyEvent FOnDataChanged;
};
