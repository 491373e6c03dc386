// The batch seller memo and flag of the user's selected orders.
#include "orders/workspace/parcels/trade_memo_update_controller.h"

#include "data/client_dm.h"
#include "data/connection/db_connection.h"
#include "data/query/aq_api.h"
#include "data/table_api.h"
#include "orders/workspace/main/main_prompts.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_service.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"

#include <QFile>

namespace {

const QString kMemoKey = QStringLiteral("SellerMemoTemplate");

// Returns null when the shop has no order service. The type tag is set only on objects that
// implement IExtendableObject; the cast of a null order gives null too, so the tagging is then
// skipped.
IOrderItemPtr MemoOrderOf(const IShopItemPtr &shop, const QString &tid, const QString &type)
{
    const IOrderServicePtr orders = shop->GetOrderService();
    const IOrderItemPtr order = orders ? orders->CreateOrder(tid) : nullptr;
    // Taobao picks the normal, distributor or dealer call by the order's type.
    if (auto *tagged = dynamic_cast<IExtendableObject *>(order.get()))
        tagged->GetTags().SetValue(QStringLiteral("type"), type);
    return order;
}

} // namespace

// Both trailing parameters have fallbacks: an empty iniFile means the program's setup file, and a
// null connection means the main connection, which Conn looks up at each call.
TTradeMemoUpdateController::TTradeMemoUpdateController(IMainPrompts &prompts, std::function<void()> refreshClearSelection,
                                                       QString iniFile, TDbConnection *connection)
    : FPrompts(prompts), FRefresh(std::move(refreshClearSelection)),
      FIniFile(iniFile.isEmpty() ? TIniApi::SetupFileName() : std::move(iniFile)), FConnection(connection)
{
}

TDbConnection &TTradeMemoUpdateController::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

void TTradeMemoUpdateController::Show()
{
    // A stored template made of blanks trims to empty and therefore counts as missing, so the
    // default applies.
    FTemplate = TIniApi(FIniFile).ReadString(Section, kMemoKey).trimmed();
    if (FTemplate.isEmpty())
        FTemplate = DefaultTemplate;
    FSuccess.clear();
    FFailure.clear();
}

void TTradeMemoUpdateController::SaveTemplate(bool withMessage)
{
    // Writes what SetTemplate last stored, so the edited text has to be passed there first.
    TIniApi(FIniFile).WriteString(Section, kMemoKey, FTemplate.trimmed());
    if (withMessage)
        FPrompts.Inform(Caption, QStringLiteral("保存成功"));
}

QString TTradeMemoUpdateController::BuildMemo(const QString &memoTemplate, const QString &webMemo, const QString &localMemo,
                                              const QString &courierName, const QString &waybillNo)
{
    // Works on a copy and replaces every occurrence of each variable. With the default template,
    // web memo "A", courier "B" and number "1" give "A——B——1"; empty values leave the separators,
    // so with only the courier known the result is "——B——".
    QString memo = memoTemplate;
    memo.replace(QStringLiteral("[当前网页备注]"), webMemo);
    memo.replace(QStringLiteral("[当前软件备注]"), localMemo);
    memo.replace(QStringLiteral("[快递类型]"), courierName);
    memo.replace(QStringLiteral("[快递单号]"), waybillNo);
    return memo;
}

const QStringList &TTradeMemoUpdateController::GridColumns()
{
    // The order matters twice: it is the SELECT list and the index of each cell in a row. Rows
    // masks the last two columns, so mobile and phone must stay at the end.
    static const QStringList columns{QStringLiteral("top_xuhao"),           QStringLiteral("top_tid"),
                                     QStringLiteral("top_shop_kind"),       QStringLiteral("top_seller_nick"),
                                     QStringLiteral("top_buyer_nick"),      QStringLiteral("top_seller_flag"),
                                     QStringLiteral("top_seller_memo"),     QStringLiteral("top_company_name"),
                                     QStringLiteral("top_out_sid"),         QStringLiteral("top_plain_recv_mobile"),
                                     QStringLiteral("top_plain_recv_phone")};
    return columns;
}

QList<QStringList> TTradeMemoUpdateController::Rows() const
{
    TAqApi rows(Conn());
    // The user's selection is stored in the table as a lock: the rows whose top_lock_uid is the
    // current user. Start uses the same condition and sort order, so it works through the orders
    // as the grid lists them.
    rows.SetSql(QStringLiteral("SELECT %1 FROM top_trade WHERE top_lock_uid = :uid ORDER BY top_xuhao DESC,top_tid")
                    .arg(GridColumns().join(u',')))
        .Bind(":uid", TableApiSession::CurrentUserId())
        .Open();
    QList<QStringList> list;
    // Looked up by name, so moving the shop kind column does not break the masking below.
    const int kind = int(GridColumns().indexOf(QStringLiteral("top_shop_kind")));
    for (; !rows.Eof(); rows.Next()) {
        QStringList row;
        for (int i = 0; i < GridColumns().size(); ++i)
            row << rows.Data().Field(i).AsString();
        // With 11 columns the loop covers indexes 9 and 10, the mobile and the phone.
        if (row[kind] == QLatin1String("Jop"))
            for (int i = int(GridColumns().size()) - 2; i < GridColumns().size(); ++i)
                row[i] = JdShownPhone(row[i]);
        list << row;
    }
    return list;
}

QString TTradeMemoUpdateController::JdShownPhone(const QString &text)
{
    // "1234567" becomes "123", "12" becomes "1", and one character or none gives an empty text, so
    // a short value is never shown whole.
    if (text.size() <= 7)
        return text.left(std::min<qsizetype>(3, std::max<qsizetype>(text.size() - 1, 0)));
    // The length is kept: "12345678901" has 11 characters, so 4 stars stand in the middle and the
    // result is "123****8901".
    return text.left(3) + QString(text.size() - 7, u'*') + text.right(4);
}

// Runs in the caller's thread until all orders are done. FStop is a plain bool read between
// orders, so a stop request has to arrive on this same thread, for example while progress runs.
bool TTradeMemoUpdateController::Start(int flag, const std::function<void(int, int)> &progress)
{
    // Cleared at the start, otherwise a stop requested during the previous run would end this one
    // at its first order.
    FStop = false;
    FSuccess.clear();
    FFailure.clear();
    if (flag < 0 || flag > 5) {
        FPrompts.Inform(Caption, QStringLiteral("请选择旗帜的颜色"));
        return false;
    }
    TAqApi rows(Conn());
    rows.SetSql(QStringLiteral("SELECT top_tid,top_shop_kind,top_seller_nick,top_buyer_nick,top_type,top_seller_memo,"
                               "top_company_name,top_out_sid FROM top_trade WHERE top_lock_uid = :uid ORDER BY top_xuhao DESC,top_tid"))
        .Bind(":uid", TableApiSession::CurrentUserId())
        .Open();
    // The platform codes that are tried at all; the comparison is exact and case-sensitive.
    static const QStringList supported{QStringLiteral("Top"), QStringLiteral("Jop"), QStringLiteral("Sun"), QStringLiteral("Aop"),
                                       QStringLiteral("Ks"), QStringLiteral("Dou")};
    const int total = rows.RecordCount();
    // s and f are the numbers of the next success and failure lines, hence the start at 1. After
    // the loop s > 1 means that at least one order succeeded.
    int done = 0, s = 1, f = 1;
    for (; !rows.Eof(); rows.Next()) {
        // Orders already handled keep their new memo and flag. A stopped run still returns true,
        // and the failure log ends with the stop line.
        if (FStop) {
            FFailure << QStringLiteral("停止成功.");
            break;
        }
        const auto v = [&rows](const char *name) { return rows.FieldByName(QString::fromLatin1(name)).AsString(); };
        const QString tid = v("top_tid"), buyer = v("top_buyer_nick"), kind = v("top_shop_kind");
        // The shared beginning of a failure line, numbered with f before the outcome is known; a
        // success builds its own line with s.
        const QString head = QStringLiteral("%1----------%2----------%3----------").arg(f).arg(tid, buyer);
        // A skipped order adds the fixed text without its number or id, yet it uses up a failure
        // number. After one skip as the first entry, the next failure line starts with 2.
        if (!supported.contains(kind)) {
            FFailure << Skipped;
            ++f;
        } else {
            // A missing platform, shop service or shop all end as a null shop and give the same
            // message about authorising the shop again.
            const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
            const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
            const IShopItemPtr shop = shops ? shops->ByPlatformAccount(v("top_seller_nick")) : nullptr;
            if (!shop) {
                FFailure << head + QStringLiteral("插旗失败：店铺需要重新授权");
                ++f;
            } else {
                try {
                    QString webMemo;
                    // The current memo is fetched from the marketplace only when the template uses
                    // it, which saves one request per order otherwise.
                    if (FTemplate.contains(QStringLiteral("[当前网页备注]"))) {
                        const IOrderItemPtr current = MemoOrderOf(shop, tid, v("top_type"));
                        current->Refresh();
                        webMemo = current->GetSellerRemark();
                    }
                    const QString memo = BuildMemo(FTemplate, webMemo, v("top_seller_memo"), v("top_company_name"), v("top_out_sid"));
                    const IOrderItemPtr order = MemoOrderOf(shop, tid, v("top_type"));
                    auto *updater = dynamic_cast<ISellerFlagAndRemarkUpdater *>(order.get());
                    // Reached when the order object does not offer the flag and remark interface,
                    // or when no order could be created.
                    if (!updater) {
                        FFailure << head + QStringLiteral("插旗失败：暂不支持该平台插旗");
                        ++f;
                    } else {
                        updater->SetSellerRemarkAndFlag(memo, TOrderFlag(flag));
                        // Written here only once the marketplace took it.
                        TAqApi(Conn())
                            .SetSql(QStringLiteral("UPDATE top_trade SET top_seller_flag = :flag,top_seller_memo = :memo WHERE top_tid = :tid"))
                            .Bind(":flag", QString::number(flag))
                            .Bind(":memo", memo)
                            .Bind(":tid", tid)
                            .ExecSql();
                        FSuccess << QStringLiteral("%1----------%2----------%3----------插旗成功").arg(s).arg(tid, buyer);
                        ++s;
                    }
                } catch (const EShopException &e) {
                    // Shop errors bring a help text of their own, so this entry spans two lines in
                    // the log. This handler and the next keep one order's failure inside the loop.
                    FFailure << head + QStringLiteral("插旗失败：") + e.Message() + u'\n' + e.ErrorData().Help;
                    ++f;
                } catch (const std::exception &e) {
                    FFailure << head + QStringLiteral("插旗失败：") + QString::fromUtf8(e.what());
                    ++f;
                }
            }
        }
        // Skipped and failed orders count as done too, so an unstopped run ends with done equal to
        // total.
        if (progress)
            progress(++done, total);
    }
    // One refresh after the loop instead of one per order, and none when nothing changed. A
    // stopped run refreshes as well if an order succeeded before the stop.
    if (s > 1 && FRefresh)
        FRefresh();
    return true;
}

bool TTradeMemoUpdateController::ExportFailures(const QString &fileName) const
{
    // The extension is appended unconditionally, so the caller passes the name without it: "log"
    // becomes "log.txt". An existing file is replaced.
    QFile file(fileName + QStringLiteral(".txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(FFailure.join(u'\n').toUtf8());
    return true;
}
