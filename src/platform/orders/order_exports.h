// order_exports.h — the record of one export of orders to a file: the file, its digest, the exported
// columns and the distinct orders. It travels with "Orders.Exported" to the security-audit reporters.
#pragma once

#include "platform/model/interface.h"
#include "runtime/json.h"

#include <QString>

#include <vector>

struct TExportItem {
    // The shop kind code, the seller nick and the order id.
    QString Kind;
    QString Shop;
    QString TId;
};

class IOrderExports : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IOrderExports, "{8D2F4B60-1E7A-4C39-B8E5-3A9C1E5D7B14}")

    virtual QString GetFileName() const = 0;
    virtual QString GetFileHash() const = 0;
    virtual int GetCount() const = 0;
    virtual TExportItem GetItems(int index) const = 0;
    // The exported column names joined by ",".
    virtual QString GetFields() const = 0;
};
using IOrderExportsPtr = std::shared_ptr<IOrderExports>;

class TOrderExports : public virtual IOrderExports {
public:
    QString GetFileName() const override { return FFileName; }
    void SetFileName(const QString &value) { FFileName = value; }
    QString GetFileHash() const override { return FFileHash; }
    void SetFileHash(const QString &value) { FFileHash = value; }
    QString GetFields() const override { return FFields; }
    void SetFields(const QString &value) { FFields = value; }
    int GetCount() const override { return int(FItems.size()); }
    void SetCount(int value) { FItems.resize(size_t(value < 0 ? 0 : value)); }
    TExportItem GetItems(int index) const override;
    void SetItems(int index, const TExportItem &value);
    void SetItem(int index, const QString &shopKind, const QString &shop, const QString &tid);

private:
    QString FFileName;
    QString FFileHash;
    QString FFields;
    std::vector<TExportItem> FItems;
};

// The record as it travels with "Orders.Exported" (a signal carries JSON): "fileName", "fileHash",
// "fields" and "items", each item {"shopKind", "shop", "tid"}.
TJson OrderExportsToJson(const IOrderExports &exports);
std::shared_ptr<TOrderExports> OrderExportsFromJson(const TJson &json);
// Raises "Orders.Exported" with the record, for the security-audit reporters.
void RaiseOrdersExported(const IOrderExports &exports);
