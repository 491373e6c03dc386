// The order editor's save of a stored order: its editable columns, and the receiver families only where
// the user changed a value, turned into the marketplace's forms first where the marketplace keeps them.
#include "data/connection/db_connection.h"
#include "data/connection/sql_dialect.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_api_sql.h"
#include "platform/privacy/receiver_privacy.h"
#include "platform/privacy/simple_complex_search.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"

using namespace TradeSql;

namespace {

bool EditSet(const QString &value) { return !TSimpleComplexSearch::IsUnchanged(value); }

IShopItemPtr EditShopOf(const QString &kind, const QString &sellerNick)
{
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    return shops ? shops->ByPlatformAccount(sellerNick) : nullptr;
}

// Every repetition of the tail at the end of the value goes, letters compared without regard to case.
QString EditWithoutTail(QString value, const QString &tail)
{
    while (!tail.isEmpty() && value.endsWith(tail, Qt::CaseInsensitive))
        value.chop(tail.size());
    return value;
}

// The four columns of one receiver part: as downloaded, plain, masked and search form.
struct TEditPart {
    const char *Encrypt, *Plain, *Masked, *Search;
};

} // namespace

void TTradeApi::UpdateByTid(const TTradeEditUpdate &u, TPrivacyValues encrypt, TPrivacyValues masked,
                            TPrivacyValues search, bool replaceAllSplit)
{
    const TSimpleComplexSearch local(u.SellerNick);
    // What the user typed, out of the local cipher; the plain family gets it unless the marketplace's own
    // cipher stands in for the value.
    TPrivacyValues plain;
    plain.Values(local.DecryptText(encrypt.Name), local.DecryptText(encrypt.Mobile), local.DecryptText(encrypt.Phone),
                 local.DecryptText(encrypt.Address));
    masked = MaskedForm(masked);

    if (u.ShopKind == QLatin1String("Pdd") || u.ShopKind == QLatin1String("Dou")) {
        const IShopItemPtr shop = EditShopOf(u.ShopKind, u.SellerNick);
        if (const auto encrypted = Supports<IOrderEncrypted>(shop)) {
            const auto masks = Supports<IOrderMasked>(shop);
            const auto index = Supports<IOrderIndex>(shop);
            struct TConvert {
                TOrderEncryptPart Part;
                QString TPrivacyValues::*Field;
                QString (*Mask)(const QString &);
            };
            for (const TConvert &c : {TConvert{TOrderEncryptPart::epName, &TPrivacyValues::Name, &TShopPlatformServices::PrivacyMaskName},
                                      TConvert{TOrderEncryptPart::epMobile, &TPrivacyValues::Mobile, &TShopPlatformServices::PrivacyMaskMobile},
                                      TConvert{TOrderEncryptPart::epAddress, &TPrivacyValues::Address, &TShopPlatformServices::PrivacyMaskAddr}}) {
                if (!EditSet(encrypt.*c.Field))
                    continue;
                const QString value = EditWithoutTail(local.DecryptText(encrypt.*c.Field), u.PrivacyTail);
                const QString cipher = encrypted->EncryptValue(c.Part, value, u.Tid);
                encrypt.*c.Field = cipher;
                masked.*c.Field = masks ? masks->GetMaskedText(cipher, u.Tid, c.Part) : c.Mask(value);
                search.*c.Field = index ? index->GetIndexText(cipher) : masked.*c.Field;
                plain.*c.Field = masked.*c.Field;
            }
        }
    } else if (u.ShopKind == QLatin1String("Jop")) {
        const IShopItemPtr shop = EditShopOf(u.ShopKind, u.SellerNick);
        const auto fieldCipher = Supports<IEncryptShop>(shop);
        const auto jd = Supports<IJdShopItem>(shop);
        if (fieldCipher) {
            for (QString TPrivacyValues::*field : {&TPrivacyValues::Name, &TPrivacyValues::Address})
                if (EditSet(encrypt.*field))
                    encrypt.*field = fieldCipher->EncryptBase64(local.DecryptText(encrypt.*field));
        }
        // Both numbers under the shop's cipher: a shop without its number cipher keeps the mobile under the
        // field cipher too, so the number the user typed is not lost to a mask.
        for (QString TPrivacyValues::*field : {&TPrivacyValues::Mobile, &TPrivacyValues::Phone}) {
            if (!EditSet(encrypt.*field))
                continue;
            const QString value = local.DecryptText(encrypt.*field);
            if (jd)
                encrypt.*field = jd->EncryptMobile(value);
            else if (fieldCipher)
                encrypt.*field = fieldCipher->EncryptBase64(value);
        }
    }

    QString sql = QStringLiteral(
        "UPDATE top_trade SET top_status = :status,top_buyer_message = :message,top_seller_memo = :memo,"
        "top_seller_flag = :flag,top_seller_nick = :nick,top_receiver_state = :state,top_receiver_city = :city,"
        "top_receiver_district = :district,top_receiver_zip = :zip,top_target_id = :target,"
        "top_company_name = :company_name,top_company_code = :company_code,"
        "top_template_code = CASE top_company_code WHEN :same_code THEN top_template_code ELSE '' END,"
        "top_out_sid = :out_sid,top_post_fee = :post_fee,top_payment = :payment,top_express_agency_fee = :agency_fee,"
        "top_invoice_info = :invoice,top_custom_memo = :custom_memo,top_shop_kind = :kind,top_modified = :modified,"
        "top_privacy_key = :privacy_key");
    TDbParams params{{":status", u.Status},
                     {":message", u.BuyerMessage},
                     {":memo", u.SellerMemo},
                     {":flag", u.SellerFlag},
                     {":nick", u.SellerNick},
                     {":state", u.ReceiverState},
                     {":city", u.ReceiverCity},
                     {":district", u.ReceiverDistrict},
                     {":zip", u.ReceiverZip},
                     {":target", u.TargetId},
                     {":company_name", u.CompanyName},
                     {":company_code", u.CompanyCode},
                     {":same_code", u.CompanyCode},
                     {":out_sid", u.OutSid},
                     {":post_fee", TSqlDialect::CurrencyToDb(u.PostFee)},
                     {":payment", TSqlDialect::CurrencyToDb(u.Payment)},
                     {":agency_fee", TSqlDialect::CurrencyToDb(u.ExpressAgencyFee)},
                     {":invoice", u.InvoiceInfo},
                     {":custom_memo", u.CustomMemo},
                     {":kind", u.ShopKind},
                     {":modified", TSqlDialect::DateTimeToDb(TDateTime::Now())},
                     {":privacy_key", u.PrivacyKey}};
    // The editor does not pass the town it shows in front of the address: a town left unset stays.
    const auto setIf = [&](const QString &column, const QString &value) {
        if (!EditSet(value))
            return;
        sql += ',' + column + QStringLiteral(" = :") + column;
        params.append({':' + column, value});
    };
    setIf(QStringLiteral("top_receiver_town"), u.ReceiverTown);
    setIf(QStringLiteral("top_buyer_nick"), u.BuyerNick);
    setIf(QStringLiteral("top_buyer_id"), u.BuyerId);
    const TEditPart parts[] = {
        {"top_receiver_name", "top_plain_recv_name", "top_masked_recv_name", "top_search_recv_name"},
        {"top_receiver_phone", "top_plain_recv_phone", "top_masked_recv_phone", "top_search_recv_phone"},
        {"top_receiver_mobile", "top_plain_recv_mobile", "top_masked_recv_mobile", "top_search_recv_mobile"},
        {"top_receiver_address", "top_plain_recv_addr", "top_masked_recv_addr", "top_search_recv_addr"},
    };
    QString TPrivacyValues::*const fields[] = {&TPrivacyValues::Name, &TPrivacyValues::Phone, &TPrivacyValues::Mobile,
                                               &TPrivacyValues::Address};
    for (int i = 0; i < 4; ++i) {
        // A value the user did not change keeps all four of its columns.
        if (!EditSet(encrypt.*fields[i]))
            continue;
        setIf(QString::fromLatin1(parts[i].Encrypt), encrypt.*fields[i]);
        setIf(QString::fromLatin1(parts[i].Plain), plain.*fields[i]);
        setIf(QString::fromLatin1(parts[i].Masked), masked.*fields[i]);
        setIf(QString::fromLatin1(parts[i].Search), search.*fields[i]);
    }
    const QString consign = ConsignTimeValue(u.ConsignTime);
    if (!consign.isEmpty()) {
        sql += QStringLiteral(",top_consign_time = :consign");
        params.append({":consign", TSqlDialect::DateTimeToDb(TDateTime::Parse(consign))});
    }
    // Every order split off the same marketplace order; an order split off none is only itself.
    sql += replaceAllSplit ? QStringLiteral(" WHERE top_tid = :tid OR top_source_tid IN (SELECT top_source_tid FROM top_trade"
                                            " WHERE top_tid = :source_of AND top_source_tid <> '')")
                           : ByTid();
    params.append({":tid", u.Tid});
    if (replaceAllSplit)
        params.append({":source_of", u.Tid});

    // A text not set is the empty text, as a single Bind makes it: PostgreSQL would take it for NULL.
    for (auto &p : params)
        if (p.second.typeId() == QMetaType::QString && p.second.toString().isNull())
            p.second = QStringLiteral("");
    TDbTransaction transaction(Conn());
    TAqApi(Conn()).SetSql(sql).Bind(params).ExecSql();
    // The courier-area check runs again on the edited address.
    TAqApi(Conn())
        .SetSql(QStringLiteral("DELETE FROM top_attrs WHERE src_table = 'top_trade' AND src_key = :tid AND type_id = :type"))
        .Bind(":tid", u.Tid)
        .Bind(":type", AttrCourierBlocked)
        .ExecSql();
    transaction.Commit();
    CheckCourierAreaOf(u.CompanyCode, u.ReceiverState, u.ReceiverCity, u.ReceiverDistrict, masked.Address, u.Tid);
}
