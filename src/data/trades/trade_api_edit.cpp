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

#include <functional>
#include <optional>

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

// The user's receiver values as the columns keep them: in the marketplace's forms where it keeps its own
// cipher (Pinduoduo and Douyin shops that encrypt, JD shops), with its calls made here, else as given; the
// plain family gets the typed value unless the marketplace's cipher stands in for it.
struct TEditReceiver {
    TPrivacyValues Encrypt, Plain, Masked, Search;
};

TEditReceiver EditReceiverForms(const QString &shopKind, const QString &sellerNick, const QString &tid, const QString &privacyTail,
                                TPrivacyValues encrypt, TPrivacyValues masked, TPrivacyValues search)
{
    const TSimpleComplexSearch local(sellerNick);
    // What the user typed, out of the local cipher; the plain family gets it unless the marketplace's own
    // cipher stands in for the value.
    TPrivacyValues plain;
    plain.Values(local.DecryptText(encrypt.Name), local.DecryptText(encrypt.Mobile), local.DecryptText(encrypt.Phone),
                 local.DecryptText(encrypt.Address));
    masked = TTradeApi::MaskedForm(masked);

    if (shopKind == QLatin1String("Pdd") || shopKind == QLatin1String("Dou")) {
        const IShopItemPtr shop = EditShopOf(shopKind, sellerNick);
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
                const QString value = EditWithoutTail(local.DecryptText(encrypt.*c.Field), privacyTail);
                const QString cipher = encrypted->EncryptValue(c.Part, value, tid);
                encrypt.*c.Field = cipher;
                masked.*c.Field = masks ? masks->GetMaskedText(cipher, tid, c.Part) : c.Mask(value);
                search.*c.Field = index ? index->GetIndexText(cipher) : masked.*c.Field;
                plain.*c.Field = masked.*c.Field;
            }
        }
    } else if (shopKind == QLatin1String("Jop")) {
        const IShopItemPtr shop = EditShopOf(shopKind, sellerNick);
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
    return {encrypt, plain, masked, search};
}

// The four columns of every value the user changed, through setIf.
void AppendReceiverColumns(const TEditReceiver &r, const std::function<void(const QString &, const QString &)> &setIf)
{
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
        if (!EditSet(r.Encrypt.*fields[i]))
            continue;
        setIf(QString::fromLatin1(parts[i].Encrypt), r.Encrypt.*fields[i]);
        setIf(QString::fromLatin1(parts[i].Plain), r.Plain.*fields[i]);
        setIf(QString::fromLatin1(parts[i].Masked), r.Masked.*fields[i]);
        setIf(QString::fromLatin1(parts[i].Search), r.Search.*fields[i]);
    }
}

} // namespace

void TTradeApi::UpdateByTid(const TTradeEditUpdate &u, TPrivacyValues encrypt, TPrivacyValues masked,
                            TPrivacyValues search, bool replaceAllSplit)
{
    const TEditReceiver receiver = EditReceiverForms(u.ShopKind, u.SellerNick, u.Tid, u.PrivacyTail, encrypt, masked, search);

    // The order's own columns, and its receiver's apart: the orders split off the same marketplace order
    // share the receiver, never the status, waybill, memo or amounts of this one. A value left as the
    // editor loaded it (U+FEFF) keeps what is stored now, which another PC may have changed meanwhile.
    struct TSets {
        QStringList Columns{QStringLiteral("top_modified = :modified")};
        TDbParams Params;
    };
    TSets own, shared;
    own.Params.append({":modified", TSqlDialect::DateTimeToDb(TDateTime::Now())});
    shared.Params = own.Params;
    const auto setInto = [](TSets &sets, const QString &column, const QVariant &value) {
        sets.Columns << column + QStringLiteral(" = :") + column;
        // A text not set is the empty text, as a single Bind makes it: PostgreSQL would take it for NULL.
        sets.Params.append({':' + column, value.typeId() == QMetaType::QString && value.toString().isNull() ? QVariant(QStringLiteral("")) : value});
    };
    const auto ownIf = [&](const char *column, const QString &value) {
        if (EditSet(value))
            setInto(own, QString::fromLatin1(column), value);
    };
    const auto ownMoney = [&](const char *column, const std::optional<Currency> &value) {
        if (value)
            setInto(own, QString::fromLatin1(column), TSqlDialect::CurrencyToDb(*value));
    };
    const auto sharedIf = [&](const QString &column, const QString &value) {
        if (EditSet(value))
            setInto(shared, column, value);
    };
    ownIf("top_status", u.Status);
    ownIf("top_buyer_message", u.BuyerMessage);
    ownIf("top_seller_memo", u.SellerMemo);
    ownIf("top_seller_flag", u.SellerFlag);
    if (u.ShopChanged) {
        // Another shop: its nick and its kind together.
        setInto(own, QStringLiteral("top_seller_nick"), u.SellerNick);
        setInto(own, QStringLiteral("top_shop_kind"), u.ShopKind);
    }
    if (EditSet(u.CompanyCode)) {
        // Another courier drops the template of the one before.
        own.Columns << QStringLiteral("top_template_code = CASE top_company_code WHEN :same_code THEN top_template_code ELSE '' END");
        own.Params.append({":same_code", u.CompanyCode});
        setInto(own, QStringLiteral("top_company_code"), u.CompanyCode);
    }
    ownIf("top_company_name", u.CompanyName);
    ownIf("top_out_sid", u.OutSid);
    ownMoney("top_post_fee", u.PostFee);
    ownMoney("top_payment", u.Payment);
    ownMoney("top_express_agency_fee", u.ExpressAgencyFee);
    ownIf("top_invoice_info", u.InvoiceInfo);
    ownIf("top_custom_memo", u.CustomMemo);
    ownIf("top_buyer_nick", u.BuyerNick);
    ownIf("top_buyer_id", u.BuyerId);
    const QString consign = ConsignTimeValue(u.ConsignTime);
    if (!consign.isEmpty())
        setInto(own, QStringLiteral("top_consign_time"), TSqlDialect::DateTimeToDb(TDateTime::Parse(consign)));
    sharedIf(QStringLiteral("top_receiver_state"), u.ReceiverState);
    sharedIf(QStringLiteral("top_receiver_city"), u.ReceiverCity);
    sharedIf(QStringLiteral("top_receiver_district"), u.ReceiverDistrict);
    // The editor does not pass the town it shows in front of the address: a town left unset stays.
    sharedIf(QStringLiteral("top_receiver_town"), u.ReceiverTown);
    sharedIf(QStringLiteral("top_receiver_zip"), u.ReceiverZip);
    sharedIf(QStringLiteral("top_target_id"), u.TargetId);
    sharedIf(QStringLiteral("top_privacy_key"), u.PrivacyKey);
    AppendReceiverColumns(receiver, sharedIf);

    TDbTransaction transaction(Conn());
    TDbParams all = own.Params;
    for (qsizetype i = 1; i < shared.Params.size(); ++i)
        all.append(shared.Params[i]);
    all.append({":tid", u.Tid});
    TAqApi(Conn()).SetSql("UPDATE top_trade SET " + (own.Columns + shared.Columns.mid(1)).join(u',') + ByTid()).Bind(all).ExecSql();
    if (replaceAllSplit && shared.Columns.size() > 1) {
        // Every other order split off the same marketplace order (its copies too) takes the receiver; an
        // order split off none is only itself.
        shared.Params.append({":tid", u.Tid});
        shared.Params.append({":source_of", u.Tid});
        TAqApi(Conn())
            .SetSql("UPDATE top_trade SET " + shared.Columns.join(u',')
                    + QStringLiteral(" WHERE top_tid <> :tid AND top_source_tid IN (SELECT top_source_tid FROM top_trade"
                                     " WHERE top_tid = :source_of AND top_source_tid <> '')"))
            .Bind(shared.Params)
            .ExecSql();
    }
    // The courier-area check runs again on the edited address.
    TAqApi(Conn())
        .SetSql(QStringLiteral("DELETE FROM top_attrs WHERE src_table = 'top_trade' AND src_key = :tid AND type_id = :type"))
        .Bind(":tid", u.Tid)
        .Bind(":type", AttrCourierBlocked)
        .ExecSql();
    transaction.Commit();
    TAqApi stored(Conn());
    stored.SetSql("SELECT top_company_code,top_receiver_state,top_receiver_city,top_receiver_district,top_masked_recv_addr FROM top_trade" + ByTid())
        .Bind(":tid", u.Tid)
        .Open();
    if (!stored.Eof()) {
        const auto f = [&stored](const char *column) { return stored.FieldByName(QString::fromLatin1(column)).AsString(); };
        CheckCourierAreaOf(f("top_company_code"), f("top_receiver_state"), f("top_receiver_city"), f("top_receiver_district"),
                           f("top_masked_recv_addr"), u.Tid);
    }
}

void TTradeApi::EditForms(const QString &sellerNick, const TPrivacyValues &plain, TPrivacyValues &encrypt, TPrivacyValues &masked,
                          TPrivacyValues &search)
{
    const TSimpleComplexSearch local(sellerNick);
    const auto form = [](const QString &value, const std::function<QString(const QString &)> &convert) {
        return EditSet(value) ? convert(value) : value;
    };
    const auto cipher = [&local](const QString &value) { return local.EncryptText(value); };
    const auto key = [](const QString &value) { return TSimpleComplexSearch::GetSearchKey(value); };
    encrypt.Values(form(plain.Name, cipher), form(plain.Mobile, cipher), form(plain.Phone, cipher), form(plain.Address, cipher));
    masked.Values(form(plain.Name, &TShopPlatformServices::PrivacyMaskName), form(plain.Mobile, &TShopPlatformServices::PrivacyMaskMobile),
                  form(plain.Phone, &TShopPlatformServices::PrivacyMaskPhone), form(plain.Address, &TShopPlatformServices::PrivacyMaskAddr));
    // The phone has no search form.
    search.Values(form(plain.Name, key), form(plain.Mobile, key), EditSet(plain.Phone) ? QString() : plain.Phone,
                  form(plain.Address, key));
}

void TTradeApi::MarkReceiverByTid(const QString &tid, const TPrivacyValues &plain, const QString &state, const QString &city,
                                  const QString &district, const QString &town, const QString &targetId)
{
    TAqApi q(Conn());
    q.SetSql("select top_shop_kind,top_seller_nick from top_trade" + ByTid()).Bind(":tid", tid).Open();
    if (q.Eof())
        return;
    const QString kind = q.FieldByName(QStringLiteral("top_shop_kind")).AsString();
    const QString nick = q.FieldByName(QStringLiteral("top_seller_nick")).AsString();
    TPrivacyValues encrypt, masked, search;
    EditForms(nick, plain, encrypt, masked, search);
    const TEditReceiver receiver = EditReceiverForms(kind, nick, tid, QString(), encrypt, masked, search);
    QString sql = QStringLiteral("UPDATE top_trade SET top_receiver_state = :state,top_receiver_city = :city,"
                                 "top_receiver_district = :district,top_receiver_town = :town,top_target_id = :target");
    TDbParams params{{":state", state}, {":city", city}, {":district", district}, {":town", town}, {":target", targetId}};
    AppendReceiverColumns(receiver, [&](const QString &column, const QString &value) {
        if (!EditSet(value))
            return;
        sql += ',' + column + QStringLiteral(" = :") + column;
        params.append({':' + column, value});
    });
    params.append({":tid", tid});
    for (auto &p : params)
        if (p.second.typeId() == QMetaType::QString && p.second.toString().isNull())
            p.second = QStringLiteral("");
    TAqApi(Conn()).SetSql(sql + ByTid()).Bind(params).ExecSql();
}
