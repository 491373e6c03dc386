// top_wrapper_apis.h — small clients of Taobao open-platform methods for the older order, shipping and
// rating windows: logistics (shipment, partners, couriers, areas, traces, bulky-goods consignment),
// trades and memos, tools (server time, the seller's data secret, SDK feedback), distribution orders,
// ratings, the shop and the seller. Each sends through TTopApi::MyPostGoApi; the session key is not sent.
#pragma once

#include "server/top_api.h"

#include <QString>

// Shipping calls, all static, so no object is needed. Each returns the reply as text for the
// caller to parse. The parameters are all strings passed by position, and the compiler will not
// notice two that are swapped.
class TTopLogisticsApi : public TTopApi {
public:
    // Pass the waybill and sub-order numbers plain, since the quotes are added inside. An empty
    // sub-order is left out, and two courier codes are replaced before sending. The request is
    // marked to run once.
    static QString TaobaoLogisticsOfflineSend(const QString &top_seller_nick, const QString &top_session_key,
                                              const QString &top_tid, const QString &top_sub_tid,
                                              const QString &top_is_split, const QString &top_out_sid,
                                              const QString &top_company_code, const QString &top_sender_id,
                                              const QString &top_cancel_id, const QString &top_feature,
                                              const QString &top_seller_ip);
    // Takes the same arguments as the offline send and treats them the same way; only the
    // marketplace method differs.
    static QString TaobaoLogisticsOnlineSend(const QString &top_seller_nick, const QString &top_session_key,
                                             const QString &top_tid, const QString &top_sub_tid,
                                             const QString &top_is_split, const QString &top_out_sid,
                                             const QString &top_company_code, const QString &top_sender_id,
                                             const QString &top_cancel_id, const QString &top_feature,
                                             const QString &top_seller_ip);
    // For an order without a waybill: there is no courier, sub-order or sender to give. It is
    // marked to run once like the other sends.
    static QString TaobaoLogisticsDummySend(const QString &top_seller_nick, const QString &top_session_key,
                                            const QString &top_tid, const QString &top_feature,
                                            const QString &top_seller_ip);
    // Empty arguments are not dropped but sent as blank parameters.
    static QString TaobaoLogisticsPartnersGet(const QString &top_seller_nick, const QString &top_session_key,
                                              const QString &top_service_type, const QString &top_source_id,
                                              const QString &top_target_id, const QString &top_goods_value,
                                              const QString &top_is_need_carriage);
    // The sub-order is sent only when given, and without added quotes, unlike in the two sends.
    // The seller nick is also sent as a parameter.
    static QString TaobaoLogisticsTraceSearch(const QString &top_seller_nick, const QString &top_session_key,
                                              const QString &top_tid, const QString &top_is_split,
                                              const QString &top_sub_tid);
    // All the filters are sent, including empty ones. The page number and size are strings the
    // caller must fill; no default is applied.
    static QString TaobaoLogisticsOrdersGet(const QString &top_seller_nick, const QString &top_session_key,
                                            const QString &top_fields, const QString &top_tid,
                                            const QString &top_buyer_nick, const QString &top_status,
                                            const QString &top_seller_confirm, const QString &top_receiver_name,
                                            const QString &top_start_created, const QString &top_end_created,
                                            const QString &top_freight_payer, const QString &top_type,
                                            const QString &top_page_no, const QString &top_page_size);
    // Same parameters in the same order as TaobaoLogisticsOrdersGet, so a caller can switch
    // between the two by name alone.
    static QString TaobaoLogisticsOrdersDetailGet(const QString &top_seller_nick, const QString &top_session_key,
                                                  const QString &top_fields, const QString &top_tid,
                                                  const QString &top_buyer_nick, const QString &top_status,
                                                  const QString &top_seller_confirm,
                                                  const QString &top_receiver_name, const QString &top_start_created,
                                                  const QString &top_end_created, const QString &top_freight_payer,
                                                  const QString &top_type, const QString &top_page_no,
                                                  const QString &top_page_size);
    // Returns the whole reply in one call, with no paging arguments.
    static QString TaobaoAreasGet(const QString &top_seller_nick, const QString &top_session_key,
                                  const QString &top_fields);
    // The single argument is passed through without a check for an empty value.
    static QString TaobaoLogisticsAddressSearch(const QString &top_seller_nick, const QString &top_session_key,
                                                const QString &top_rdef);
    // Both filters after the field list are sent even when empty.
    static QString TaobaoLogisticsCompaniesGet(const QString &top_seller_nick, const QString &top_session_key,
                                               const QString &top_fields, const QString &top_is_recommended,
                                               const QString &top_order_mode);
    // Through the Taobao shop's own call; "店铺未授权或授权已过期，请重新授权" (-1) without such a shop.
    static QString TaobaoWlbOrderJzQuery(const QString &top_seller_nick, const QString &top_session_key,
                                         const QString &top_tid);
    // Runs TaobaoWlbOrderJzQuery itself first, so the caller need not, and it raises the same
    // error without a shop. The first installation partner offered is added if the order supports
    // installation. The courier code is trimmed, and the courier's name is added when it is known.
    // An empty sender is left out.
    static QString TaobaoWlbOrderJzConsign(const QString &top_seller_nick, const QString &top_session_key,
                                           const QString &top_tid, const QString &top_out_sid,
                                           const QString &top_company_code, const QString &top_sender_id);
};

// Trade downloads and memo edits. The five downloads also hand their reply to the order report
// when its worker exists; the two memo calls do not.
class TTopTradeApi : public TTopApi {
public:
    // Lists trades by creation time. To follow changes to trades already fetched, use
    // TaobaoTradesSoldIncrementGet, whose window is the modification time.
    static QString TaobaoTradesSoldGet(const QString &top_seller_nick, const QString &top_session_key,
                                       const QString &top_fields, const QString &top_start_created,
                                       const QString &top_end_created, const QString &top_status,
                                       const QString &top_buyer_nick, const QString &top_type,
                                       const QString &top_ext_type, const QString &top_rate_status,
                                       const QString &top_tag, const QString &top_page_no,
                                       const QString &top_page_size, const QString &top_use_has_next);
    // One trade by its number; the caller chooses the fields to return.
    static QString TaobaoTradeGet(const QString &top_seller_nick, const QString &top_session_key,
                                  const QString &top_fields, const QString &top_tid);
    // Called exactly like TaobaoTradeGet, but asks the marketplace's full-information method.
    static QString TaobaoTradeFullinfoGet(const QString &top_seller_nick, const QString &top_session_key,
                                          const QString &top_fields, const QString &top_tid);
    // The flag is sent even when empty, next to the memo text.
    static QString TaobaoTradeMemoAdd(const QString &top_seller_nick, const QString &top_session_key,
                                      const QString &top_tid, const QString &top_memo, const QString &top_flag);
    // Has one argument more than TaobaoTradeMemoAdd, the last one, and it is sent even when empty.
    static QString TaobaoTradeMemoUpdate(const QString &top_seller_nick, const QString &top_session_key,
                                         const QString &top_tid, const QString &top_memo, const QString &top_flag,
                                         const QString &top_reset);
    // The window is a modification time. Compared with TaobaoTradesSoldGet there is no buyer nick
    // or rate status, so the later arguments sit at other positions.
    static QString TaobaoTradesSoldIncrementGet(const QString &top_seller_nick, const QString &top_session_key,
                                                const QString &top_fields, const QString &top_start_modified,
                                                const QString &top_end_modified, const QString &top_status,
                                                const QString &top_type, const QString &top_ext_type,
                                                const QString &top_tag, const QString &top_page_no,
                                                const QString &top_page_size, const QString &top_use_has_next);
    // Has the same shape as TaobaoTradesSoldIncrementGet, but the window is a creation time. Since
    // the types match, passing modification times here would compile and select other trades.
    static QString TaobaoTradesSoldIncrementvGet(const QString &top_seller_nick, const QString &top_session_key,
                                                 const QString &top_fields, const QString &top_start_create,
                                                 const QString &top_end_create, const QString &top_status,
                                                 const QString &top_type, const QString &top_ext_type,
                                                 const QString &top_tag, const QString &top_page_no,
                                                 const QString &top_page_size, const QString &top_use_has_next);
};

// Calls that concern the connection to the marketplace and not an order.
class TTopToolApi : public TTopApi {
public:
    // Sends no parameters of its own; the nick and key are only handed to the posting call.
    static QString TaobaoTimeGet(const QString &top_seller_nick, const QString &top_session_key);
    // The session key "fenxiao" asks for the distribution orders' secret.
    static QString TaobaoTopSecretGet(const QString &top_seller_nick, const QString &top_session_key);
    // Both values are passed on unchanged, and empty ones are sent too.
    static QString TaobaoTopSdkFeedbackUpload(const QString &top_seller_nick, const QString &top_session_key,
                                              const QString &top_type, const QString &top_content);
};

// Purchase orders of the distribution side, identified by a purchase order id and not by a trade
// number.
class TTopFenXiaoApi : public TTopApi {
public:
    // The time type goes with the window, and both it and the two ids are sent even when empty.
    // The field list comes late here, after the purchase order id, and not first as in the trade
    // lists.
    static QString TaobaoFenxiaoOrdersGet(const QString &top_seller_nick, const QString &top_session_key,
                                          const QString &top_status, const QString &top_start_created,
                                          const QString &top_end_created, const QString &top_time_type,
                                          const QString &top_page_no, const QString &top_page_size,
                                          const QString &top_purchase_order_id, const QString &top_fields,
                                          const QString &top_tc_order_id);
    // Sets the supplier's memo and its flag together; both are sent on each call, so pass the
    // current value of the one that should not change.
    static QString TaobaoFenxiaoOrderRemarkUpdate(const QString &top_seller_nick, const QString &top_session_key,
                                                  const QString &top_purchase_order_id,
                                                  const QString &top_supplier_memo,
                                                  const QString &top_supplier_memo_flag);
};

// Ratings: two calls that write and one paged list that reads.
class TTopRateApi : public TTopApi {
public:
    // Rates one line of a trade, which needs both the trade number and the line's oid.
    static QString TaobaoTraderateAdd(const QString &top_seller_nick, const QString &top_session_key,
                                      const QString &top_tid, const QString &top_oid, const QString &top_result,
                                      const QString &top_role, const QString &top_content, const QString &top_anony);
    // Has no oid argument; otherwise the values and their order match TaobaoTraderateAdd.
    static QString TaobaoTraderateListAdd(const QString &top_seller_nick, const QString &top_session_key,
                                          const QString &top_tid, const QString &top_result, const QString &top_role,
                                          const QString &top_content, const QString &top_anony);
    // The role comes before the result here, the reverse of the two writing calls. The trade
    // number and item id are sent even when empty.
    static QString TaobaoTraderatesGet(const QString &top_seller_nick, const QString &top_session_key,
                                       const QString &top_fields, const QString &top_rate_type,
                                       const QString &top_role, const QString &top_result,
                                       const QString &top_page_no, const QString &top_page_size,
                                       const QString &top_start_date, const QString &top_end_date,
                                       const QString &top_tid, const QString &top_use_has_next,
                                       const QString &top_num_iid);
};

// Refund list. Its reply is returned directly and is not given to the order report.
class TTopRefundApi : public TTopApi {
public:
    // The refunds the shop received, modified in the window; status, buyer nick and type go out only
    // when given.
    static QString TaobaoRefundsReceiveGet(const QString &top_seller_nick, const QString &top_session_key,
                                           const QString &top_use_has_next, const QString &top_page_size,
                                           const QString &top_page_no, const QString &top_end_modified,
                                           const QString &top_start_modified, const QString &top_status,
                                           const QString &top_buyer_nick, const QString &top_type,
                                           const QString &top_fields);
};

// Shop data, asked for by seller nick: both calls send the nick as a parameter as well as using it
// for the account.
class TTopShopApi : public TTopApi {
public:
    // The caller names the fields to return.
    static QString TaobaoShopGet(const QString &top_seller_nick, const QString &top_session_key,
                                 const QString &top_fields);
    // Takes no field list, so the marketplace decides what the reply holds.
    static QString TaobaoSellercatsListGet(const QString &top_seller_nick, const QString &top_session_key);
};

// Data of the seller account itself.
class TTopUserApi : public TTopApi {
public:
    // The seller is not named in the parameters: only the field list is sent, and the account
    // comes from the nick given to the posting call.
    static QString TaobaoUserSellerGet(const QString &top_seller_nick, const QString &top_session_key,
                                       const QString &top_fields);
};
