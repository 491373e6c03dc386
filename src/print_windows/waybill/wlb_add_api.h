// wlb_add_api.h — the sender addresses of the e-waybill branches a shop has signed up with (top_wlb_add):
// one row per shop, courier, branch and address, with a priority the user orders them by (-1: switched
// off; any other value: on, smallest first; new rows get 1). The print windows insert the addresses they
// see and read them back when a run starts; the address-list window edits them. Every value is bound.
#pragma once

#include "data/table_api.h"

#include <QString>
#include <QStringList>

class TWlbAddApi : public TMyTableComnApi {
public:
    explicit TWlbAddApi(TDbConnection *connection = nullptr);

    // The table's columns but its key, in the table's order.
    static const QStringList &Columns();

    // The 21 values in the table's order; top_node_name goes into top_name.
    void Insert(const QString &top_seller_id, const QString &top_seller_nick, const QString &top_shop_kind,
                const QString &top_company_code, const QString &top_company_name, const QString &top_company_type,
                const QString &top_branch_code, const QString &top_address_id, const QString &top_seller_state,
                const QString &top_seller_city, const QString &top_seller_district, const QString &top_seller_town,
                const QString &top_seller_address, const QString &top_show_priority, const QString &jop_province_id,
                const QString &jop_city_id, const QString &jop_country_id, const QString &jop_countryside_id,
                const QString &jop_settlement_code, const QString &top_node_name, const QString &top_brand_code);
    // Whether the address has a row; enabled tells whether it is switched on (its priority is not -1, as
    // in the lists). top_node_name takes no part in the lookup.
    bool CheckExistBySellerNickShopKindCompanyCodeBranchCodeAddressId(
        const QString &top_seller_nick, const QString &top_shop_kind, const QString &top_company_code,
        const QString &top_branch_code, const QString &top_address_id, const QString &top_node_name, bool &enabled);
    // The addresses of a shop and courier ordered by priority, smallest first (only the switched-on ones
    // with enabledOnly), as a JSON array text; empty when there is none. Rows written before shop kinds
    // existed (an empty kind) become "Top" first.
    QString GetJsonListBySellerNickShopKindCompanyCode(const QString &top_seller_nick, const QString &top_shop_kind,
                                                       const QString &top_company_code, bool enabledOnly);
    // One row: every column of the table by name with its value as text; empty when there is none.
    QString GetJsonBySellerNickShopKindCompanyCodeBranchCodeAddressId(const QString &top_seller_nick,
                                                                       const QString &top_shop_kind,
                                                                       const QString &top_company_code,
                                                                       const QString &top_branch_code,
                                                                       const QString &top_address_id);

    // What the address-list window changes: the priority switched (-1 becomes 1, anything else -1) and the
    // row deleted, by key.
    static QString ToggledPriority(const QString &priority);
    void SetPriority(qint64 id, const QString &priority);
    void Delete(qint64 id);

    // The statement of the address-list window: every row by shop, courier and priority.
    QString ListSql() const;

private:
    QString KeyCondition(bool withBranch) const;
};
