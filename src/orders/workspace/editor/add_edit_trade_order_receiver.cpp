// add_edit_trade_order_receiver.cpp — the order editor's receiver: protected or plain display, a field
// decrypted on demand with its audit report, the typing rule, the values read back for a save with the
// unchanged marker, pasted text parsed into the boxes, the receiver and quick-copy texts.
#include "orders/workspace/editor/add_edit_trade_order_controller.h"

#include "data/client_dm.h"
#include "data/grids/receiver_mask_proxy.h"
#include "orders/workspace/main/main_prompts.h"
#include "platform/areas/area_item.h"
#include "platform/areas/contact_data.h"
#include "platform/areas/contact_parser.h"
#include "platform/helpers/local_settings.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/privacy/receiver_privacy.h"
#include "platform/privacy/simple_complex_search.h"
#include "platform/session/progress_view.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/json.h"
#include "tasks/security_log.h"

#include <limits>

namespace {

// One-character text that stands for "leave the stored value alone". ReadReceiverValue returns it
// for a box nobody edited and DetectReceiverChanges passes it on, so an empty string keeps its own
// meaning: the user cleared the field.
const QString RecvMarker = QString(QChar(TSimpleComplexSearch::UnchangedMarker));
const QString QuickCopyNode = QStringLiteral("Trade.QuickCopy");
// A bit index, not a mask: RecvHasFeature shifts 1 left by it, so 7 tests the value 128. With the
// bit set, decryption asks under the order's own top_tid instead of RootTid.
constexpr int RecvFeatureOwnTid = 7;

bool RecvIsMarker(const QString &value) { return TSimpleComplexSearch::IsUnchanged(value); }

// The stored columns of a receiver part: as downloaded and plain.
const char *RecvOrigin(TRecvField field)
{
    // Indexed by the enum's number, so the order name, phone, mobile, address must match
    // TRecvField here, in RecvPlain, in RecvPart and in the progress texts of DecryptField.
    // TRecvField::Count is not a valid argument.
    static const char *const columns[] = {"top_receiver_name", "top_receiver_phone", "top_receiver_mobile", "top_receiver_address"};
    return columns[int(field)];
}

const char *RecvPlain(TRecvField field)
{
    static const char *const columns[] = {"top_plain_recv_name", "top_plain_recv_phone", "top_plain_recv_mobile", "top_plain_recv_addr"};
    return columns[int(field)];
}

TOrderEncryptPart RecvPart(TRecvField field)
{
    static const TOrderEncryptPart parts[] = {TOrderEncryptPart::epName, TOrderEncryptPart::epPhone, TOrderEncryptPart::epMobile,
                                              TOrderEncryptPart::epAddress};
    return parts[int(field)];
}

bool RecvHasFeature(const IShopItemPtr &shop, int bit)
{
    // A shop without a platform service counts as lacking the feature, so callers need no null
    // check of their own.
    const IShopPlatformServicePtr platform = PlatformOfShop(shop);
    return platform && (platform->GetFeatures() & (TPlatformFeatures(1) << bit)) != 0;
}

// The area's full path: each level's full name from the top, without separators.
QString RecvAreaPath(const IAreaItemPtr &item)
{
    // Walks from the item up to the root and prepends, which gives top-down order. The node
    // without a parent is left out: root > A > B yields "AB". A null item yields an empty path.
    QString path;
    for (IAreaItemPtr at = item; at; at = at->GetParent())
        if (at->GetParent())
            path.prepend(at->GetFullName());
    return path;
}

// Runs of the delimiter become one; leading ones go; trailing ones too when asked.
QString RecvCollapse(QString text, const QString &delimiter, bool trailing)
{
    // Needed before the loops: every string contains and starts with the empty string, so they
    // would not end.
    if (delimiter.isEmpty())
        return text;
    const QString twice = delimiter + delimiter;
    // One replace pass only halves a run, because matches do not overlap: five delimiters become
    // three, then two, then one. Hence the loop.
    while (text.contains(twice))
        text.replace(twice, delimiter);
    while (text.startsWith(delimiter))
        text.remove(0, delimiter.size());
    while (trailing && text.endsWith(delimiter))
        text.chop(delimiter.size());
    return text;
}

// Text and Macro are separate because they may differ: BuyerAddr is listed as "买家完整地址" but written
// into a format as [买家地址]. Goods marks the items taken from the order lines rather than from the
// order itself.
struct TQuickCopyKey {
    const char *Key;
    const char *Text;   // as the settings list shows it
    const char *Macro;  // what it puts into a built format
    bool Goods;
};

// Each Macro must also be a name that the fill step of QuickCopy replaces, or the bracketed word
// stays in the copied text. The row order decides where QuickCopySettings appends keys that a
// saved order does not have yet.
const TQuickCopyKey QuickCopyKeys[] = {
    {"Tid", "订单编号", "订单编号", false},         {"BuyerName", "买家姓名", "买家姓名", false},
    {"BuyerMobile", "买家手机", "买家手机", false}, {"BuyerPhone", "买家电话", "买家电话", false},
    {"BuyerAddr", "买家完整地址", "买家地址", false}, {"BuyerNick", "买家旺旺", "买家旺旺", false},
    {"WaybillCompany", "快递类型", "快递类型", false}, {"WaybillNo", "快递单号", "快递单号", false},
    {"SellerRemark", "卖家备注", "卖家备注", false}, {"GoodsTitle", "商品标题", "商品标题", true},
    {"SaleAttrs", "销售属性", "销售属性", true},    {"GoodsNum", "商品数量", "商品数量", true},
    {"SellerNick", "店铺旺旺", "店铺旺旺", false},   {"OuterId", "商家编码", "商家编码", true},
    {"SkuOuterId", "二级编码", "二级编码", true},   {"RealPay", "实付金额", "实付金额", false},
};

// Returns null for a key that is not in the table, for example one left in the saved order; both
// callers skip such a key. The pointer refers to the constant table, so nobody frees it.
const TQuickCopyKey *QuickCopyKeyOf(const QString &key)
{
    for (const TQuickCopyKey &k : QuickCopyKeys)
        if (key == QLatin1String(k.Key))
            return &k;
    return nullptr;
}

} // namespace

// --- display ----------------------------------------------------------------------------------------------------

QString TAddEditTradeOrderController::RootTid() const
{
    // An order with no separate source is its own root. Otherwise the data module looks the root
    // up, unless it does not exist or the controller has its own FConnection; then the stored
    // top_source_tid is used as it is.
    const QString source = Stored("top_source_tid");
    const QString tid = Stored("top_tid");
    if (source.isEmpty() || source == tid)
        return tid;
    return TfrmClientDm::Exists() && !FConnection ? TfrmClientDm::Instance().GetRootTid(tid) : source;
}

// Can be applied repeatedly: town "A镇" and address "B路1号" give "A镇B路1号", and a second call leaves
// that unchanged. An empty stored town changes nothing.
QString TAddEditTradeOrderController::TownInFront(const QString &address) const
{
    const QString town = Stored("top_receiver_town");
    return town.isEmpty() || address.startsWith(town) ? address : town + address;
}

// The flag decides what a save sees. Text the program puts in passes false and reads back as the
// unchanged marker; pasted text passes true and counts as an edit.
void TAddEditTradeOrderController::SetRecvText(TRecvField field, const QString &text, bool modified)
{
    FRecv[size_t(field)] = text;
    FRecvModified[size_t(field)] = modified;
}

// Setting Decrypted is also what lets the user type in the field, see FieldEditable. The caption
// takes FPrivacyTail as it is now, so a decrypt that may learn the tail has to run before this
// call.
void TAddEditTradeOrderController::MarkDecrypted(TRecvField field, bool showTail)
{
    TDecryptButton &button = FButtons[size_t(field)];
    button.Decrypted = true;
    button.Caption = showTail ? FPrivacyTail : QString();
}

// The audit entry names the columns, not their values: "top_tid,top_payment" is reported as
// "tid,payment". It lists every stored column, whichever field was asked for.
void TAddEditTradeOrderController::ReportPlainView(const QString &tid)
{
    QStringList fields;
    for (int i = 0; i < FStored->Count(); ++i)
        fields << FStored->NameAt(i);
    TSecurityLog::ReportOrder(QStringLiteral("查看明文"), FEditingShop, std::numeric_limits<int>::max(), 0,
                              fields.join(u',').remove(QStringLiteral("top_")), {tid});
}

// Sets the starting state of the four boxes and their buttons. The protected branch shows masked
// or downloaded text and leaves decryption to the buttons; the other fills in plain values at once
// and marks the fields decrypted so they accept typing.
void TAddEditTradeOrderController::DecideReceiverDisplay()
{
    const IShopItemPtr &shop = FEditingShop;
    bool masked = false;
    for (TRecvField f : {TRecvField::Name, TRecvField::Phone, TRecvField::Mobile, TRecvField::Address})
        masked = masked || Stored(RecvOrigin(f)).contains(u'*');
    // One sign is enough: the shop is a security shop, the downloaded name starts with "@", or one
    // of the four downloaded columns holds an asterisk. Without a shop the view is never
    // protected, as nothing could decrypt on demand.
    const bool protectedView = shop && (shop->GetIsSecurity() || Stored("top_receiver_name").startsWith(u'@') || masked);
    if (protectedView) {
        for (TDecryptButton &b : FButtons)
            b.Visible = true;
        FIsPlainView = false;
        // Pdd orders get no button for the whole view; there the fields are opened one at a time.
        FViewPlainVisible = FShopKind != QLatin1String("Pdd");
        const bool shownMasked = FShopKind == QLatin1String("Pdd") || FShopKind == QLatin1String("Top") || FShopKind == QLatin1String("Ks");
        for (TRecvField f : {TRecvField::Name, TRecvField::Phone, TRecvField::Mobile, TRecvField::Address}) {
            const QString plain = QString::fromLatin1(RecvPlain(f));
            // These three kinds show the plain column passed through the mask. Other kinds show
            // the downloaded column just as it came.
            const QString text = shownMasked ? TReceiverMaskProxy::MaskedText(plain, FShopKind, Stored(RecvPlain(f)),
                                                                              Stored("top_plain_recv_name"))
                                             : Stored(RecvOrigin(f));
            SetRecvText(f, text, false);
        }
        if (shownMasked)
            SetBox(TTradeBox::BuyerNick, Stored("top_buyer_nick"));
    } else {
        for (TDecryptButton &b : FButtons)
            b.Visible = false;
        FViewPlainVisible = false;
        if (Supports<IComplexSearch>(shop) && Supports<IOrderEncrypted>(shop)) {
            const QString root = RootTid();
            // One call for three ciphers, with the answers taken by position in the request.
            // value(i) gives an empty text if the list comes back short. The phone is not
            // requested and comes from its plain column.
            const QStringList texts = Supports<IOrderEncrypted>(shop)->GetPlainText(
                {TOrderCipher::Create(root, Stored("top_receiver_name"), TOrderEncryptPart::epName),
                 TOrderCipher::Create(root, Stored("top_receiver_mobile"), TOrderEncryptPart::epMobile),
                 TOrderCipher::Create(root, Stored("top_receiver_address"), TOrderEncryptPart::epAddress)},
                0);
            SetRecvText(TRecvField::Name, texts.value(0), false);
            SetRecvText(TRecvField::Mobile, texts.value(1), false);
            SetRecvText(TRecvField::Address, texts.value(2), false);
            SetRecvText(TRecvField::Phone, Stored("top_plain_recv_phone"), false);
        } else {
            // The seller's own values: the plain columns, a local cipher opened with the shop's key.
            const TSimpleComplexSearch local(Stored("top_seller_nick"));
            for (TRecvField f : {TRecvField::Name, TRecvField::Phone, TRecvField::Mobile, TRecvField::Address}) {
                QString value = local.DecryptText(Stored(RecvPlain(f)));
                // The downloaded column is a fallback, used when the plain one is empty or masked
                // and the downloaded one is a cipher of the local kind. Otherwise the plain
                // column's result stands, even if empty.
                if ((value.isEmpty() || value.contains(u'*')) && TSimpleComplexSearch::IsEncrypted(Stored(RecvOrigin(f))))
                    value = local.DecryptText(Stored(RecvOrigin(f)));
                SetRecvText(f, value, false);
            }
            if (FShopKind == QLatin1String("Top") && shop)
                TSecurityLog::ReportOrder(QStringLiteral("查看隐私数据"),
                                          QStringLiteral("[{\"tid\":\"%1\"}]").arg(Stored("top_tid")), QString());
        }
        // No tail caption here, but the flag is needed: FieldEditable would otherwise refuse keys
        // in a view that already shows plain text.
        for (TRecvField f : {TRecvField::Name, TRecvField::Phone, TRecvField::Mobile, TRecvField::Address})
            MarkDecrypted(f, false);
    }
    // Runs after both branches, since neither adds the town itself. It writes with the flag false,
    // so the added town does not count as an edit.
    SetRecvText(TRecvField::Address, TownInFront(RecvText(TRecvField::Address)), false);
}

// --- one field ---------------------------------------------------------------------------------------------------

QString TAddEditTradeOrderController::StripTail(const QString &value)
{
    // A platform without a tail service gets its value back untouched, and FPrivacyTail stays as
    // it was.
    const auto tails = Supports<IPrivacyTailService>(PlatformOfShop(FEditingShop));
    if (!tails)
        return value;
    // The tail is learned from the first value that has one and then kept, so later fields are
    // stripped of the same tail and can show it in their captions.
    if (FPrivacyTail.isEmpty())
        FPrivacyTail = tails->GetPrivacyTail(value);
    QString text = value;
    // Removes repeated tails as well: with tail "[1234]", "Li[1234][1234]" becomes "Li". The empty
    // check is what ends the loop when there is no tail, because every text ends with an empty
    // string.
    while (!FPrivacyTail.isEmpty() && text.endsWith(FPrivacyTail))
        text.chop(FPrivacyTail.size());
    return text;
}

void TAddEditTradeOrderController::DecryptInvoice()
{
    const IShopItemPtr &shop = FEditingShop;
    const QString source = RootTid();
    // Reported before the checks below, so the request is logged even when there is nothing to
    // decrypt.
    ReportPlainView(source);
    const auto invoices = Supports<IInvoiceDecryptService>(shop);
    if (!invoices || !Box(TTradeBox::InvoiceInfo).contains(u'*'))
        return;
    SetBox(TTradeBox::InvoiceInfo, invoices->DecryptInvoice(source));
    FInvoiceButton.Decrypted = true;
    FInvoiceButton.Caption = FPrivacyTail;
}

// Takes one of three ways: the platform's order decryption, the privacy key, or the values kept
// locally. The first that applies ends the call. The request is reported up front, and results are
// written with the modified flag off, so decrypting alone never looks like an edit.
void TAddEditTradeOrderController::DecryptField(TRecvField field)
{
    const IShopItemPtr shop = FEditingShop;
    QString source = RootTid();
    ReportPlainView(source);
    if (!shop)
        return;
    const TSimpleComplexSearch local(Stored("top_seller_nick"));
    const QString plain = Stored(RecvPlain(field));
    const QString origin = Stored(RecvOrigin(field));
    if (const auto encrypted = Supports<IOrderEncrypted>(shop)) {
        if (RecvHasFeature(shop, RecvFeatureOwnTid))
            source = Stored("top_tid");
        static const char *const texts[] = {"正在解密收件人姓名，请稍候……", "正在解密收件人电话号码，请稍候……",
                                            "正在解密收件人手机号码，请稍候……", "正在解密收件人地址，请稍候……"};
        const IProgressViewPtr progress = CreateProgressView();
        progress->ShowProgress(QStringLiteral("正在解密数据"), QString::fromUtf8(texts[int(field)]));
        // Reads source by reference, so it uses the order number chosen just above. An empty
        // answer list gives an empty text.
        const auto decrypt = [&](const QString &cipher) {
            return encrypted->GetPlainText({TOrderCipher::Create(source, cipher, RecvPart(field))}, 0).value(0);
        };
        QString value;
        // A cipher of the local kind is opened with the key object made from the seller's nick,
        // without asking the platform.
        if (TSimpleComplexSearch::IsEncrypted(origin)) {
            value = local.DecryptText(origin);
        } else {
            switch (field) {
            case TRecvField::Name:
                // The platform is asked only if the plain column is still masked or starts with
                // "~"; a plain value already at hand is used without a call.
                value = plain.contains(u'*') || plain.startsWith(u'~') ? StripTail(decrypt(origin)) : plain;
                break;
            case TRecvField::Address:
                // The address has one more sign of encryption, a downloaded value wrapped in "##"
                // on both sides. The decrypted text is trimmed with the stored region names and
                // the town is then put in front, so the box shows town plus detail.
                if (plain.contains(u'*') || plain.startsWith(u'~') || (origin.startsWith(QStringLiteral("##")) && origin.endsWith(QStringLiteral("##"))))
                    value = Stored("top_receiver_town")
                            + TAreaItem::TrimAddress(StripTail(decrypt(origin)), Stored("top_receiver_state"), Stored("top_receiver_city"),
                                                     Stored("top_receiver_district"), Stored("top_receiver_town"), QString(), false, 1);
                else
                    value = plain;
                break;
            case TRecvField::Phone:
                // Unlike the other fields, the phone is judged by its downloaded column, and its
                // result is not searched for a tail.
                value = origin.contains(u'*') || origin.startsWith(u'$') ? decrypt(origin) : plain;
                break;
            case TRecvField::Mobile:
                value = plain.contains(u'*') || plain.startsWith(u'$') ? StripTail(decrypt(origin)) : plain;
                break;
            default:
                break;
            }
        }
        progress->Hide();
        SetRecvText(field, value, false);
        // The mobile's button gets an empty caption; the other fields show the tail. StripTail may
        // have learned it a moment ago in this same call.
        MarkDecrypted(field, field != TRecvField::Mobile);
        // What follows concerns the mobile only. This return also ends the nested calls made for
        // name and address further down, so the recursion is one level deep.
        if (field != TRecvField::Mobile)
            return;
        if (FShopKind == QLatin1String("Pdd")) {
            // Remembered so that DetectReceiverChanges can refuse a save of this number or of its
            // leading part.
            FVirtualMobile = value;
            FMobileHint = PrivacyMobileHint;
            FMobileHintVisible = true;
            if (!FPrivacyTail.isEmpty())
                for (TRecvField f : {TRecvField::Name, TRecvField::Address})
                    FButtons[size_t(f)].Caption = FPrivacyTail;
        } else if (FShopKind == QLatin1String("Dou")) {
            FVirtualMobile = value;
            if (!FPrivacyTail.isEmpty()) {
                // The panel needs name and address in plain form, so both are decrypted first.
                // Each of these calls also writes its own audit entry.
                DecryptField(TRecvField::Name);
                DecryptField(TRecvField::Address);
                FDouyinPanel = QStringLiteral("买家信息:\r\n    ") + RecvText(TRecvField::Name) + u'[' + FPrivacyTail + u']'
                               + QStringLiteral("\r\n    ") + FVirtualMobile + QStringLiteral("\r\n    ") + RecvText(TRecvField::Address);
            }
            // A prompt for the next step; ViewRealMobile later replaces this text with the number
            // it fetched.
            FMobileHint = QStringLiteral("查看真实手机号");
            FMobileHintVisible = true;
        }
        return;
    }
    const QString privacyKey = Stored("top_privacy_key");
    // Reached only by shops without IOrderEncrypted. A masked mobile is enough to enter even if no
    // privacy key is stored.
    if (Supports<IPrivacyKeyShop>(shop) && (!privacyKey.isEmpty() || Stored("top_plain_recv_mobile").contains(u'*'))) {
        QStringList plains, origins;
        // The order is name, mobile, phone, address, not that of the enum; the indexes 0 to 3 in
        // the call below depend on it.
        for (TRecvField f : {TRecvField::Name, TRecvField::Mobile, TRecvField::Phone, TRecvField::Address}) {
            // For Top only the columns the request needs are handed over and the rest go as empty
            // texts: asking for the mobile passes name and mobile, asking for the address passes
            // the address alone. Other kinds pass all four.
            const bool pass = FShopKind != QLatin1String("Top")
                              || (field == TRecvField::Address ? f == TRecvField::Address
                                  : field == TRecvField::Mobile ? (f == TRecvField::Mobile || f == TRecvField::Name)
                                                                : f == TRecvField::Name);
            plains << (pass ? Stored(RecvPlain(f)) : QString());
            origins << (pass ? Stored(RecvOrigin(f)) : QString());
        }
        const TPrivacyValues values = TShopPlatformServices::DecryptPrivacyIfNeeded(
            shop, source, plains[0], plains[1], plains[2], plains[3], origins[0], origins[1], origins[2], origins[3], privacyKey, 0);
        // Nothing was decrypted, so the boxes keep their text and the buttons stay unmarked, which
        // leaves the fields closed to typing.
        if (!values.Invoked)
            return;
        // One request can open several fields, so each value that came back is shown and marked.
        // An empty one leaves its box alone instead of wiping it.
        if (!values.Name.isEmpty()) {
            SetRecvText(TRecvField::Name, values.Name, false);
            MarkDecrypted(TRecvField::Name, true);
        }
        if (!values.Phone.isEmpty()) {
            SetRecvText(TRecvField::Phone, values.Phone, false);
            MarkDecrypted(TRecvField::Phone, true);
        }
        if (!values.Mobile.isEmpty()) {
            SetRecvText(TRecvField::Mobile, values.Mobile, false);
            MarkDecrypted(TRecvField::Mobile, true);
        }
        if (!values.Address.isEmpty()) {
            SetRecvText(TRecvField::Address, TownInFront(values.Address), false);
            MarkDecrypted(TRecvField::Address, true);
        }
        return;
    }
    // The local path: the values the system keeps itself.
    const auto fieldCipher = Supports<IEncryptShop>(shop);
    switch (field) {
    case TRecvField::Name:
    case TRecvField::Address: {
        QString value = TSimpleComplexSearch::IsEncrypted(origin) ? local.DecryptText(origin) : plain;
        // Last resort for a value that is not a local cipher and is still masked: the shop's own
        // field cipher opens the downloaded column, if the shop has one.
        if (!TSimpleComplexSearch::IsEncrypted(origin) && value.contains(u'*') && fieldCipher)
            value = fieldCipher->DecryptBase64(origin);
        SetRecvText(field, field == TRecvField::Address ? TownInFront(value) : value, false);
        MarkDecrypted(field, false);
        break;
    }
    default:
        DecryptPhoneAndMobileLocally(field);
        break;
    }
}

// Phone and mobile are always settled together, so the requested field does not matter and the
// parameter has no name.
void TAddEditTradeOrderController::DecryptPhoneAndMobileLocally(TRecvField)
{
    const TSimpleComplexSearch local(Stored("top_seller_nick"));
    QString mobile = Stored("top_plain_recv_mobile");
    QString phone = Stored("top_plain_recv_phone");
    const auto jd = Supports<IJdShopItem>(FEditingShop);
    // The remote request is made only when neither stored value is a valid number; one usable
    // contact is enough to stay local.
    if (jd && !TContactParser::IsMobile(mobile) && !TContactParser::IsFixedLine(phone)) {
        try {
            TPhoneAndMobile fetched = jd->DecryptPhoneAndMobile(RootTid());
            // The same number may come back in both places. It is kept where it belongs: a mobile
            // number clears the phone, anything else clears the mobile.
            if (fetched.Phone == fetched.Mobile) {
                if (TContactParser::IsMobile(fetched.Mobile))
                    fetched.Phone.clear();
                else
                    fetched.Mobile.clear();
            }
            // A fetched value replaces only an empty or masked one, so a readable stored number
            // survives.
            if (phone.isEmpty() || phone.contains(u'*'))
                phone = fetched.Phone;
            if (mobile.isEmpty() || mobile.contains(u'*'))
                mobile = fetched.Mobile;
        } catch (const std::exception &e) {
            const QString text = QString::fromUtf8(e.what());
            if (FHost.Balloon)
                FHost.Balloon(QStringLiteral("pbDecryptRecvMobile"), QStringLiteral("解密联系方式失败"),
                              text.contains(QStringLiteral("0% 禁止调用"))
                                  ? QStringLiteral("您当前解密额度可能已用尽，无法查看用户联系电话和手机号。")
                                  : text);
            // Leaves before the texts and flags are set, so after a failed request both fields
            // stay as shown and can be tried again.
            return;
        }
    } else {
        if (phone.contains(u'*'))
            phone = local.DecryptText(Stored("top_receiver_phone"));
        if (mobile.contains(u'*'))
            mobile = local.DecryptText(Stored("top_receiver_mobile"));
    }
    SetRecvText(TRecvField::Phone, phone, false);
    SetRecvText(TRecvField::Mobile, mobile, false);
    MarkDecrypted(TRecvField::Phone, false);
    MarkDecrypted(TRecvField::Mobile, false);
}

// Opens the whole receiver at once. It does nothing without a shop or when the view is plain
// already, so a second press repeats neither requests nor reports.
void TAddEditTradeOrderController::ViewPlainText()
{
    const IShopItemPtr shop = FEditingShop;
    if (!shop || FIsPlainView)
        return;
    const QString root = RootTid();
    const QString privacyKey = Stored("top_privacy_key");
    // A copied order has its four parts decrypted in one call, and all four are marked even where
    // a value came back empty.
    if (Stored("top_trade_from") == QLatin1String("CopyAdd") && Supports<IComplexSearch>(shop)) {
        const QString source = RecvHasFeature(shop, RecvFeatureOwnTid) ? Stored("top_tid") : root;
        const TPrivacyValues values = TShopPlatformServices::DecryptPrivacyIfNeeded(
            shop, source, Stored("top_plain_recv_name"), Stored("top_plain_recv_mobile"), Stored("top_plain_recv_phone"),
            Stored("top_plain_recv_addr"), Stored("top_receiver_name"), Stored("top_receiver_mobile"), Stored("top_receiver_phone"),
            Stored("top_receiver_address"), privacyKey, 0);
        SetRecvText(TRecvField::Name, values.Name, false);
        SetRecvText(TRecvField::Phone, values.Phone, false);
        SetRecvText(TRecvField::Mobile, values.Mobile, false);
        SetRecvText(TRecvField::Address,
                    Stored("top_receiver_town")
                        + TAreaItem::TrimAddress(values.Address, Stored("top_receiver_state"), Stored("top_receiver_city"),
                                                 Stored("top_receiver_district"), Stored("top_receiver_town"), QString(), false, 1),
                    false);
        for (TRecvField f : {TRecvField::Name, TRecvField::Phone, TRecvField::Mobile, TRecvField::Address})
            MarkDecrypted(f, false);
    } else {
        // Skips fields already open, which matters because one DecryptField call may have opened
        // several.
        const auto once = [this](TRecvField f) {
            if (!FButtons[size_t(f)].Decrypted)
                DecryptField(f);
        };
        once(TRecvField::Address);
        if (FInvoiceButton.Visible && !FInvoiceButton.Decrypted)
            DecryptInvoice();
        // Without a privacy key each field is requested by itself. With a key, the address request
        // above can already bring the others back.
        if (privacyKey.isEmpty()) {
            once(TRecvField::Name);
            once(TRecvField::Mobile);
            once(TRecvField::Phone);
            SetBox(TTradeBox::BuyerNick, Stored("top_buyer_nick"));
        }
        // For Top the address request passes the address alone, so the name needs its own. If it
        // was opened a few lines above, this does nothing.
        if (FShopKind == QLatin1String("Top"))
            once(TRecvField::Name);
    }
    FIsPlainView = true;
    // Plain text now on screen is the new starting point. Edits typed before this moment are no
    // longer counted as changes.
    FRecvModified.fill(false);
    if (privacyKey.isEmpty() || Stored("top_trade_from") == QLatin1String("CopyAdd"))
        ReportPlainView(root);
}

void TAddEditTradeOrderController::ViewRealMobile()
{
    const auto reasons = Supports<IDecryptReasonService>(FEditingShop);
    const auto encrypted = Supports<IOrderEncrypted>(FEditingShop);
    if (!reasons || !encrypted)
        return;
    // 0 means no reason was chosen, and it is also the result when the window supplied no
    // question; either way nothing is requested.
    const int reason = FHost.AskDecryptReason ? FHost.AskDecryptReason(FEditingShop) : 0;
    if (reason == 0)
        return;
    const QString tid = Stored("top_tid");
    // The reason has to be set before GetPlainText, and for the same order number, since it
    // applies to the next decryption. The result goes into the hint only; the mobile box and its
    // modified flag stay untouched.
    reasons->SetNextDecryptReason(tid, reason);
    FMobileHint = QStringLiteral("真实号码:")
                  + encrypted->GetPlainText({TOrderCipher::Create(tid, Stored("top_receiver_mobile"), TOrderEncryptPart::epMobile)}, 0).value(0);
}

// --- typing and reading back -------------------------------------------------------------------------------------

bool TAddEditTradeOrderController::FieldEditable(TRecvField field) const
{
    // The typing rule shared by AcceptKey and PutParsed: masked text must not be edited in part,
    // so the field has to be opened first, alone or with the whole view.
    return FIsPlainView || FButtons[size_t(field)].Decrypted;
}

bool TAddEditTradeOrderController::AcceptKey(TRecvField field)
{
    if (FieldEditable(field))
        return true;
    if (FHost.Flash)
        FHost.Flash(field, OnlyPlainHint);
    return false;
}

// Gives the value to save, or the marker for an unedited box. It can change state: for a security
// shop it may decrypt the field and overwrite the box, so callers have to read the modified flag
// again afterwards.
QString TAddEditTradeOrderController::ReadReceiverValue(TRecvField field, bool halfWidth)
{
    if (!RecvModified(field))
        return RecvMarker;
    QString value = RecvText(field).trimmed();
    if (FEditingShop && !FIsPlainView) {
        if (TSimpleComplexSearch::IsEncrypted(value)) {
            // A pasted local cipher is opened with the nick in the shop box, not with the stored
            // seller nick used elsewhere.
            value = TSimpleComplexSearch(Box(TTradeBox::Shop).trimmed()).DecryptText(value);
        } else {
            bool decryptedHere = false;
            // An edit in a field that was never opened is not trusted as text: the field is
            // decrypted and the decrypted value is taken instead.
            if (FEditingShop->GetIsSecurity() && !FButtons[size_t(field)].Decrypted) {
                DecryptField(field);
                value = RecvText(field).trimmed();
                decryptedHere = true;
            }
            // Puts back what StripTail took off for display: with tail "[1234]" an edited name
            // "Li" is saved as "Li[1234]". Skipped if the tail is already there or the value was
            // decrypted just above.
            if (FShopKind == QLatin1String("Pdd") && (field == TRecvField::Name || field == TRecvField::Address) && !decryptedHere
                && !FPrivacyTail.isEmpty() && !value.endsWith(FPrivacyTail))
                value += FPrivacyTail;
        }
        if (halfWidth)
            value = FoldHalfWidth(value).trimmed();
    }
    // Typed text must never start with the marker, or a real edit would be read as "unchanged".
    while (value.startsWith(RecvMarker))
        value.remove(0, 1);
    return value;
}

// Fills values with the new text or the marker for each part and returns whether anything has to
// be saved. False has two meanings, and refused tells them apart: nothing changed, or the mobile
// was rejected and the user has been told.
bool TAddEditTradeOrderController::DetectReceiverChanges(TPrivacyValues &values, bool &refused)
{
    refused = false;
    const auto unchangedOr = [this](TRecvField field, const QString &value, const char *stored) {
        // The flag is tested after the value argument was read, because ReadReceiverValue may have
        // decrypted the field and cleared it; such a field then counts as unchanged. Retyping the
        // stored plain value counts as unchanged too.
        return !RecvModified(field) || value == Stored(stored) ? RecvMarker : value;
    };
    values.Name = unchangedOr(TRecvField::Name, ReadReceiverValue(TRecvField::Name, false), "top_plain_recv_name");
    const QString mobile = ReadReceiverValue(TRecvField::Mobile, true);
    if (RecvModified(TRecvField::Mobile) && mobile != Stored("top_plain_recv_mobile")) {
        if (FShopKind == QLatin1String("Pdd")) {
            const auto tails = Supports<IPrivacyTailService>(PlatformOfShop(FEditingShop));
            QString refusal;
            if (tails && tails->IsPrivacyPhone(mobile))
                refusal = QStringLiteral("您输入的是虚拟电话号码格式，不能保存。请修改手机号码为有效的格式，然后重试");
            else if (!mobile.isEmpty() && !FVirtualMobile.isEmpty() && FVirtualMobile.startsWith(mobile))
                refusal = QStringLiteral("您输入的是虚拟主号，不能保存。请修改手机号码为有效的格式，然后重试");
            if (!refusal.isEmpty()) {
                Inform(refusal);
                refused = true;
                return false;
            }
        }
        values.Mobile = mobile;
    } else {
        values.Mobile = RecvMarker;
    }
    values.Phone = unchangedOr(TRecvField::Phone, ReadReceiverValue(TRecvField::Phone, true), "top_plain_recv_phone");

    const QString storedState = Stored("top_receiver_state").trimmed(), storedCity = Stored("top_receiver_city").trimmed(),
                  storedDistrict = Stored("top_receiver_district").trimmed(), storedTown = Stored("top_receiver_town").trimmed();
    const QString state = Box(TTradeBox::State).trimmed(), city = Box(TTradeBox::City).trimmed(),
                  district = Box(TTradeBox::District).trimmed();
    bool districtChanged = district != storedDistrict;
    // An empty district and a district named like the city count as the same. With city "东莞市"
    // unchanged, a stored empty district and "东莞市" in the box are no change, and the reverse holds
    // as well.
    if (districtChanged && (district.isEmpty() || storedDistrict.isEmpty()) && city == storedCity
        && (district == storedCity || storedDistrict == storedCity))
        districtChanged = false;
    const QString address = ReadReceiverValue(TRecvField::Address, true);
    const bool addressEdited = RecvModified(TRecvField::Address) && address != Stored("top_plain_recv_addr");
    // With the region unchanged, the address is sent only if it was edited, and the result is true
    // if at least one of the four parts is not the marker.
    if (state == storedState && city == storedCity && !districtChanged) {
        values.Address = addressEdited ? address : RecvMarker;
        return !RecvIsMarker(values.Name) || !RecvIsMarker(values.Mobile) || !RecvIsMarker(values.Phone)
               || !RecvIsMarker(values.Address);
    }
    if (Stored("top_trade_from") == QLatin1String("CopyAdd")) {
        // For a copied order the address is taken straight from the box, without the tail and
        // width handling of ReadReceiverValue.
        values.Address = addressEdited ? RecvText(TRecvField::Address).trimmed() : RecvMarker;
    } else if (RecvText(TRecvField::Address).contains(u'*') && !FButtons[size_t(TRecvField::Address)].Decrypted
               && Supports<IComplexSearch>(FEditingShop) && Supports<IOrderEncrypted>(FEditingShop)) {
        // The region changed while the address is still masked on screen. The plain address is
        // fetched for the save, so asterisks are not stored; the box and its button stay as they
        // are.
        const QString plain = Supports<IOrderEncrypted>(FEditingShop)
                                  ->GetPlainText({TOrderCipher::Create(RootTid(), Stored("top_receiver_address"), TOrderEncryptPart::epAddress)}, 0)
                                  .value(0);
        values.Address = TAreaItem::TrimAddress(plain, storedState, storedCity, storedDistrict, QString(), QString(), false, 1);
    } else {
        // Still the marker if the address box was not edited.
        values.Address = address;
    }
    (void)storedTown;
    // A new region is a change by itself, even if all four parts hold the marker.
    return true;
}

// --- pasted text, copies ----------------------------------------------------------------------------------------

void TAddEditTradeOrderController::PutParsed(TRecvField field, const QString &value)
{
    // A part missing from the pasted text leaves its box alone rather than clearing it.
    if (value.isEmpty())
        return;
    // Pasting follows the same rule as typing: a closed field flashes its hint and drops the
    // value, while the other parts still go in.
    if (!FieldEditable(field)) {
        if (FHost.Flash)
            FHost.Flash(field, OnlyPlainHint);
        return;
    }
    SetRecvText(field, value, true);
}

void TAddEditTradeOrderController::SmartAddrParse()
{
    // The box comes first; the clipboard is read only if the box is blank.
    QString text = Box(TTradeBox::SmartAddr).trimmed();
    if (text.isEmpty() && FHost.ClipboardText)
        text = FHost.ClipboardText().trimmed();
    if (text.isEmpty()) {
        Inform(QStringLiteral("剪贴板没有包含文本数据"));
        return;
    }
    TContactData contact;
    contact.Decode(text);
    const TAreaLookupResults &results = contact.GetSplitAddress();
    // With no match or a single one there is nothing to choose, so the boxes are filled at once.
    // With no match the region boxes keep their content and the whole address goes into the
    // address box.
    if (results.size() < 2) {
        PutParsed(TRecvField::Name, contact.Name());
        PutParsed(TRecvField::Mobile, contact.Mobile());
        PutParsed(TRecvField::Phone, contact.Phone());
        if (!contact.PostCode().isEmpty())
            SetBox(TTradeBox::Zip, contact.PostCode());
        if (results.size() == 1) {
            SetBox(TTradeBox::State, results.front().GetProvince());
            SetBox(TTradeBox::City, results.front().GetCity());
            SetBox(TTradeBox::District, results.front().GetCounty());
            PutParsed(TRecvField::Address, results.front().DetailAddr);
        } else {
            PutParsed(TRecvField::Address, contact.GetAddress());
        }
        return;
    }
    // Six fixed entries, indexes 0 to 5, come before the addresses. Their order is used again
    // below, where entries 2 to 5 are read back as name, mobile, phone and zip.
    QStringList entries{QStringLiteral("请选择一个最佳地址:"), QStringLiteral("-"), QStringLiteral("姓名:") + contact.Name(),
                        QStringLiteral("手机:") + contact.Mobile(), QStringLiteral("电话:") + contact.Phone(),
                        QStringLiteral("邮编:") + contact.PostCode()};
    for (const TAreaLookupResult &r : results)
        entries << RecvAreaPath(r.Item) + u' ' + r.DetailAddr;
    const int chosen = FHost.ChooseFromMenu ? FHost.ChooseFromMenu(entries) : -1;
    const int first = 6;
    // -1 stands for no choice, and the six heading entries select nothing; in both cases no box
    // changes. Choosing entry 7 takes results[1].
    if (chosen < first || chosen >= entries.size())
        return;
    // Takes everything after the first colon, so a value that contains a colon itself stays whole.
    // It relies on the ASCII colon used in the labels above.
    const auto afterColon = [&entries](int i) { return entries[i].section(u':', 1); };
    PutParsed(TRecvField::Name, afterColon(2));
    PutParsed(TRecvField::Mobile, afterColon(3));
    PutParsed(TRecvField::Phone, afterColon(4));
    SetBox(TTradeBox::Zip, afterColon(5));
    const TAreaLookupResult &r = results[size_t(chosen - first)];
    SetBox(TTradeBox::State, r.GetProvince());
    SetBox(TTradeBox::City, r.GetCity());
    SetBox(TTradeBox::District, r.GetCounty());
    PutParsed(TRecvField::Address, r.DetailAddr);
}

void TAddEditTradeOrderController::CopyReceiver()
{
    QStringList parts;
    // Region and address form one part joined by spaces, so they stay together between the commas.
    // Blank parts are dropped, and text is copied as the boxes show it, masked or not.
    for (const QString &part :
         {RecvText(TRecvField::Name), RecvText(TRecvField::Mobile), RecvText(TRecvField::Phone),
          Box(TTradeBox::State) + u' ' + Box(TTradeBox::City) + u' ' + Box(TTradeBox::District) + u' ' + RecvText(TRecvField::Address),
          Box(TTradeBox::Zip)})
        if (!part.trimmed().isEmpty())
            parts << part.trimmed();
    FPrompts.CopyToClipboard(parts.join(QStringLiteral("，")));
    Inform(QStringLiteral("复制收货信息成功."));
}

// Reads the settings for the dialog but also writes: defaults on first use and the completed item
// order. These go into the settings object only; SaveQuickCopySettings is what calls
// SaveLocalSettings.
TAddEditTradeOrderController::TQuickCopySettings TAddEditTradeOrderController::QuickCopySettings()
{
    TLocalSettings *s = FSettings;
    TQuickCopySettings result;
    if (!s)
        return result;
    // Defaults are written only while the node is absent, so a user's unchecked items are not
    // switched on again. Once the node exists, QuickCopy no longer writes its own default format.
    if (!s->Contains(QuickCopyNode)) {
        for (const char *key : {"BuyerName", "BuyerMobile", "BuyerPhone", "BuyerAddr", "BuyerNick", "WaybillCompany", "WaybillNo"})
            s->SetByPath(QuickCopyNode + u'.' + QString::fromLatin1(key), TJson(true));
        s->SetByPath(QuickCopyNode + QStringLiteral(".RealPay"), TJson(false));
        s->SetByPath(QuickCopyNode + QStringLiteral(".CustomFormat.Delimiter"), TJson(QStringLiteral("\r\n")));
    }
    QStringList order;
    const TJson stored = s->ItemByPath(QuickCopyNode + QStringLiteral(".CustomFormat.ListOrder"));
    for (int i = 0; i < stored.Count(); ++i)
        order << stored[i].AsString();
    if (order.isEmpty())
        order = {QStringLiteral("Tid"),        QStringLiteral("BuyerName"),      QStringLiteral("BuyerMobile"), QStringLiteral("BuyerPhone"),
                 QStringLiteral("BuyerAddr"),  QStringLiteral("BuyerNick"),      QStringLiteral("WaybillCompany"),
                 QStringLiteral("WaybillNo"),  QStringLiteral("SellerRemark"),   QStringLiteral("SellerNick"),
                 QStringLiteral("GoodsTitle"), QStringLiteral("SaleAttrs"),      QStringLiteral("GoodsNum"),
                 QStringLiteral("OuterId"),    QStringLiteral("SkuOuterId")};
    // Keys missing from the order are appended, so each table item can be offered. RealPay, for
    // one, is not in the default order above and ends up last.
    for (const TQuickCopyKey &k : QuickCopyKeys)
        if (!order.contains(QString::fromLatin1(k.Key)))
            order << QString::fromLatin1(k.Key);
    TJson list = TJson::Array();
    for (const QString &key : order) {
        list.Add(TJson(key));
        // A key the table does not know stays in the stored order but is not shown.
        if (const TQuickCopyKey *k = QuickCopyKeyOf(key))
            result.Items.push_back({key, QString::fromUtf8(k->Text), s->BoolByPath(QuickCopyNode + u'.' + key, false)});
    }
    s->SetByPath(QuickCopyNode + QStringLiteral(".CustomFormat.ListOrder"), list);
    result.Delimiter = s->ValueByPath(QuickCopyNode + QStringLiteral(".CustomFormat.Delimiter"), QStringLiteral("\r\n"));
    result.GoodsUseSameDelimiter = s->BoolByPath(QuickCopyNode + QStringLiteral(".CustomFormat.GoodsUseSameDelimiter"), false);
    return result;
}

void TAddEditTradeOrderController::SaveQuickCopySettings(const TQuickCopySettings &settings)
{
    TLocalSettings *s = FSettings;
    if (!s)
        return;
    TJson list = TJson::Array();
    for (const TQuickCopyItem &item : settings.Items) {
        s->SetByPath(QuickCopyNode + u'.' + item.Key, TJson(item.Checked));
        list.Add(TJson(item.Key));
    }
    s->SetByPath(QuickCopyNode + QStringLiteral(".CustomFormat.ListOrder"), list);
    static const std::pair<const char *, const char *> delimiters[] = {{"换行", "\r\n"}, {"逗号", ","}, {"分号", ";"}, {"制表符", "\t"}};
    // The delimiter may arrive as its display name and is turned into the characters: "逗号" is
    // saved as ",". Text that matches no name is saved as typed, so custom delimiters work.
    QString delimiter = settings.Delimiter;
    for (const auto &[text, value] : delimiters)
        if (delimiter == QString::fromUtf8(text))
            delimiter = QString::fromLatin1(value);
    s->SetByPath(QuickCopyNode + QStringLiteral(".CustomFormat.Delimiter"), TJson(delimiter));
    s->SetByPath(QuickCopyNode + QStringLiteral(".CustomFormat.GoodsUseSameDelimiter"), TJson(settings.GoodsUseSameDelimiter));
    s->SaveLocalSettings();
}

// Builds a template of [macro] words, from the stored formats or from the checked items, then
// fills it with the boxes and lines. The order part is filled once, the goods part once for each
// line.
void TAddEditTradeOrderController::QuickCopy()
{
    TLocalSettings *s = FSettings;
    QString mainFormat, goodsFormat, delimiter = QStringLiteral("\r\n");
    bool sameDelimiter = false;
    QStringList order;
    if (s) {
        if (s->Contains(QuickCopyNode)) {
            // Empty if no custom format is stored; the template is then built from the checked
            // items in their saved order.
            mainFormat = s->ValueByPath(QuickCopyNode + QStringLiteral(".CustomFormat.Main"));
        } else {
            mainFormat = QStringLiteral("[买家姓名]\r\n[买家手机]\r\n[买家电话]\r\n[买家地址]\r\n[买家旺旺]\r\n[快递类型]\r\n[快递单号]");
            s->SetByPath(QuickCopyNode + QStringLiteral(".CustomFormat.Main"), TJson(mainFormat));
        }
        goodsFormat = s->ValueByPath(QuickCopyNode + QStringLiteral(".CustomFormat.GoodsList"));
        delimiter = s->ValueByPath(QuickCopyNode + QStringLiteral(".CustomFormat.Delimiter"), QStringLiteral("\r\n"));
        sameDelimiter = s->BoolByPath(QuickCopyNode + QStringLiteral(".CustomFormat.GoodsUseSameDelimiter"), false);
        const TJson list = s->ItemByPath(QuickCopyNode + QStringLiteral(".CustomFormat.ListOrder"));
        for (int i = 0; i < list.Count(); ++i)
            order << list[i].AsString();
    }
    // Kept because the closing message depends on whether a custom main format was used.
    const QString customMain = mainFormat;
    const QString goodsDelimiter = sameDelimiter ? delimiter : QStringLiteral("\t");
    QString builtMain, builtGoods;
    for (const QString &key : order) {
        const TQuickCopyKey *k = QuickCopyKeyOf(key);
        if (!k || !s || !s->BoolByPath(QuickCopyNode + u'.' + key, false))
            continue;
        const QString macro = u'[' + QString::fromUtf8(k->Macro) + u']';
        if (k->Goods)
            builtGoods += macro + goodsDelimiter;
        else
            builtMain += macro + delimiter;
    }
    // Cuts the delimiter after the last goods macro when it is whitespace: "[商品标题]\t[商品数量]\t"
    // loses its final tab.
    builtGoods = builtGoods.trimmed();
    // A stored format replaces the built one completely, so the check marks then have no effect on
    // that part.
    if (!mainFormat.isEmpty())
        builtMain = mainFormat;
    if (!goodsFormat.isEmpty())
        builtGoods = goodsFormat;
    const auto hint = [this](const QString &text) {
        if (FHost.Balloon)
            FHost.Balloon(QStringLiteral("pbCopyOrder"), QString(), text);
    };
    if (builtMain.isEmpty() && builtGoods.isEmpty()) {
        hint(QStringLiteral("未选择要复制的项目，请先选择要复制的内容"));
        return;
    }
    // Ends the goods template, so the texts of consecutive lines do not run together when they are
    // appended below.
    if (!builtGoods.isEmpty() && !builtGoods.endsWith(QStringLiteral("\r\n")))
        builtGoods += delimiter;
    const auto fill = [this](QString text, const TTradeEditorLine *line) {
        const std::pair<const char *, QString> values[] = {
            {"订单编号", Box(TTradeBox::Tid).trimmed()},
            {"买家姓名", RecvText(TRecvField::Name).trimmed()},
            {"买家手机", RecvText(TRecvField::Mobile).trimmed()},
            {"买家地址", Box(TTradeBox::State).trimmed() + Box(TTradeBox::City).trimmed() + Box(TTradeBox::District).trimmed()
                            + RecvText(TRecvField::Address).trimmed()},
            {"买家电话", RecvText(TRecvField::Phone).trimmed()},
            {"买家旺旺", Box(TTradeBox::BuyerNick).trimmed()},
            {"快递类型", Box(TTradeBox::Company).trimmed()},
            {"快递单号", Box(TTradeBox::OutSid).trimmed()},
            {"卖家备注", Box(TTradeBox::SellerMemo).trimmed()},
            {"店铺旺旺", Box(TTradeBox::Shop).trimmed()},
            {"实付金额", Box(TTradeBox::Payment)},
        };
        for (const auto &[name, value] : values)
            text.replace(u'[' + QString::fromUtf8(name) + u']', value);
        // The goods part passes its line. The main part passes null and falls back to the current
        // line, so goods macros work there too; with no valid current line they stay in the text
        // unreplaced.
        const TTradeEditorLine *current =
            line ? line : (FCurrentLine >= 0 && FCurrentLine < int(FLines.size()) ? &FLines[size_t(FCurrentLine)] : nullptr);
        if (current) {
            const std::pair<const char *, QString> goods[] = {{"商品标题", current->Title},       {"销售属性", current->SkuPropertiesName},
                                                              {"商品数量", current->Num},         {"商家编码", current->OuterIid},
                                                              {"二级编码", current->OuterSid}};
            for (const auto &[name, value] : goods)
                text.replace(u'[' + QString::fromUtf8(name) + u']', value);
            // Further columns of the line can be used in a custom format under their own names, as
            // [column].
            for (const auto &[column, value] : current->Columns)
                text.replace(u'[' + column + u']', value);
        }
        return text;
    };
    // Empty values leave delimiters side by side; collapsing closes the gaps, so name, empty phone
    // and address come out as two lines, not three.
    QString mainText = RecvCollapse(fill(builtMain, nullptr), delimiter, true);
    QString goodsText;
    if (!builtGoods.isEmpty())
        for (const TTradeEditorLine &line : FLines)
            goodsText += fill(builtGoods, &line);
    // Works with the goods delimiter: "A\t\t2" becomes "A\t2" when the middle value is empty.
    // Trailing delimiters are kept here.
    goodsText = RecvCollapse(goodsText, goodsDelimiter, false);
    QString result;
    // The delimiter goes between the parts only if both have text, so the result has no stray
    // separator at its start.
    if (mainText.isEmpty())
        result = goodsText;
    else if (!goodsText.isEmpty())
        result = mainText + delimiter + goodsText;
    else
        result = mainText;
    FPrompts.CopyToClipboard(result);
    hint(customMain.isEmpty() ? QStringLiteral("内容已经复制到剪贴板") : QStringLiteral("使用定制格式复制完成"));
}
