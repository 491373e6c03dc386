/*
 * Rates finished Taobao orders in batches, and downloads ratings into a local table that can be
 * searched, shown in a grid and exported. Both runs take the shop's key and secret first, then
 * walk the gateway's pages until hasNext is false, checking FStop along the way. Replies are
 * brought to camel case before any member is looked up. Prompts, log lines and inserts made by a
 * run go through FHooks.OnWindowThread. TTradeRateApi is the only code here that touches the
 * rating table, and its three row mappings depend on one shared column order.
 */
#include "settings/trade_rate.h"

#include "adapters/taobao/taobao_shop_item.h"
#include "adapters/taobao/top_wrapper_apis.h"
#include "data/connection/db_connection.h"
#include "data/connection/sql_dialect.h"
#include "data/query/aq_api.h"
#include "orders/pipeline/pipeline_prompts.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/privacy/dj_aes.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/json.h"
#include "server/global_api.h"
#include "ui/grid_columns.h"
#include "ui/grid_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QHash>
#include <QStandardItemModel>

namespace {

// Serves both directions: parsing an order's end time and writing the period of a download.
const QString RateTimeText = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// Taobao lets the seller rate an order for 15 days after it finished.
constexpr int RatingDays = 15;
// In characters; a longer rating text is cut before it is stored.
constexpr int RatingContentLimit = 500;

// The order of this list is a contract. RateValues lists the row's members in the same order, and
// Rows reads the fields back by position, 0 to 13. A new column has to be added in all of these
// places at the same position, or values end up in the wrong columns.
const char *const RateColumns[] = {"top_seller_nick",    "top_tid",           "top_created",           "top_buyer_nick",
                                   "top_receiver_name",  "top_receiver_phone", "top_receiver_mobile",  "top_receiver_state",
                                   "top_receiver_city",  "top_receiver_district", "top_receiver_address", "top_content",
                                   "top_result",         "top_buyer_alipay_no"};

QStringList RateColumnList()
{
    QStringList columns;
    for (const char *column : RateColumns)
        columns << QString::fromLatin1(column);
    return columns;
}

// Position for position the values for RateColumns.
QStringList RateValues(const TTradeRateRow &r)
{
    return {r.SellerNick,       r.Tid,          r.Created,          r.BuyerNick, r.ReceiverName,
            r.ReceiverPhone,    r.ReceiverMobile, r.ReceiverState,  r.ReceiverCity, r.ReceiverDistrict,
            r.ReceiverAddress,  r.Content,      r.Result,           r.BuyerAlipayNo};
}

// The reply with its members in camel case, whichever form the gateway used, so that one name finds them.
TJson CamelReply(const QString &text)
{
    TJson reply = TJson::Parse(text.toUtf8());
    CamelCaseJsonNames(reply);
    return reply;
}

// The first of the paths the reply holds.
const TJson *FirstOf(const TJson &reply, std::initializer_list<const char *> paths)
{
    // A member that is present but null counts as missing, so the next path gets its turn. The
    // pointer leads into reply and is valid only as long as reply lives.
    for (const char *path : paths)
        if (const TJson *found = reply.ItemByPath(QString::fromLatin1(path)); found && !found->IsNull())
            return found;
    return nullptr;
}

// Returns a copy of the text, so it may be called on a temporary reply. If no path is found the
// result is empty, which a caller cannot tell from an empty value.
QString TextOf(const TJson &reply, std::initializer_list<const char *> paths)
{
    const TJson *found = FirstOf(reply, paths);
    return found ? found->AsString() : QString();
}

// A list member Taobao sends as an array, or as an object holding the array under one name.
TJson ListOf(const TJson *member)
{
    // A missing member gives an empty array, so callers can loop without a test. For an object the
    // first array inside is taken whatever its name: {"trade":[a,b]} gives [a,b].
    if (!member)
        return TJson::Array();
    if (member->IsArray())
        return *member;
    for (int i = 0; i < member->Count(); ++i)
        if ((*member)[i].IsArray())
            return (*member)[i];
    return TJson::Array();
}

bool ClosedStatus(const QString &status)
{
    return status == u"TRADE_CLOSED" || status == u"TRADE_CLOSED_BY_TAOBAO";
}

// Taobao's protected fields decrypted as the shop's own orders are, through the shop (its key and the
// field forms "~cipher~version~" and "$head$cipher$version$"); without the shop, with the secret fetched.
class TTaobaoFieldDecrypter {
public:
    // Each step of the lookup may come back empty: no platform service, no shop service, no shop
    // of that name, or a shop of another type. All of them leave FShop null, and the operator
    // below then works with FSecret.
    TTaobaoFieldDecrypter(const QString &nick, const QString &secret) : FSecret(secret)
    {
        const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(QStringLiteral("Top"));
        const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
        FShop = std::dynamic_pointer_cast<ITopShopItem>(shops ? shops->ByPlatformAccount(nick) : nullptr);
    }
    QString operator()(const QString &text, TOrderEncryptPart part) const
    {
        if (FShop)
            return FShop->DecryptBase64(text, TTaobaoKeyType::tktNormal, part);
        // Without the shop the field form is chosen by part: a mobile number is read in the dollar
        // form, the other parts in the tilde form.
        return part == TOrderEncryptPart::epMobile ? DecryptDollarField(text, FSecret) : DecryptTildeField(text, FSecret);
    }

private:
    QString FSecret;
    std::shared_ptr<ITopShopItem> FShop;
};

// The buyer's payment account is kept as the order grids show an e-mail or a phone, never whole.
QString MaskPaymentAccount(const QString &account)
{
    // An @ marks an e-mail address; anything else is masked like a phone number.
    return account.contains(u'@') ? TShopPlatformServices::PrivacyMaskMail(account) : MaskRatingPhone(account);
}

}  // namespace

TTradeRateApi::TTradeRateApi(TDbConnection &db) : FDb(db) {}

void TTradeRateApi::Insert(const TTradeRateRow &row)
{
    const QStringList columns = RateColumnList();
    QStringList names;
    // Placeholders are named after their columns, for example :top_tid. Names, columns and values
    // are then used by the same index, which keeps the binding in step with the statement.
    for (const QString &column : columns)
        names << u':' + column;
    TAqApi q(FDb);
    q.SetSql(QStringLiteral("INSERT INTO top_trade_rate (%1) VALUES (%2)").arg(columns.join(u','), names.join(u',')));
    const QStringList values = RateValues(row);
    for (int i = 0; i < columns.size(); ++i)
        q.Bind(names.at(i), values.at(i));
    q.ExecSql();
}

void TTradeRateApi::DeleteAll()
{
    // Has no condition: the ratings of all shops go at once.
    TAqApi(FDb).SetSql(QStringLiteral("DELETE FROM top_trade_rate")).ExecSql();
}

QList<TTradeRateRow> TTradeRateApi::Rows(const QString &keyword)
{
    TAqApi q(FDb);
    QString sql = QStringLiteral("SELECT %1 FROM top_trade_rate").arg(RateColumnList().join(u','));
    // An empty keyword returns the whole table. Otherwise a row matches if one of the seven
    // columns contains the keyword.
    if (!keyword.isEmpty()) {
        const TSqlDialect &dialect = FDb.Dialect();
        QStringList likes;
        for (const char *column : {"top_seller_nick", "top_buyer_nick", "top_receiver_name", "top_receiver_state",
                                   "top_receiver_city", "top_receiver_address", "top_content"})
            likes << dialect.TextLike(QString::fromLatin1(column), QStringLiteral(":keyword"));
        sql += QStringLiteral(" WHERE ") + likes.join(QStringLiteral(" OR "));
    }
    q.SetSql(sql + QStringLiteral(" ORDER BY top_trade_rate_id DESC"));
    // The conditions all use the same placeholder, so it is bound once, and only when the WHERE
    // part was added.
    if (!keyword.isEmpty())
        q.Bind(":keyword", TSqlDialect::LikeContains(keyword));
    q.Open();
    QList<TTradeRateRow> rows;
    for (; !q.Eof(); q.Next()) {
        // Reads by position, so the calls below must follow the order of RateColumns.
        const auto text = [&](int i) { return q.Data().Field(i).AsString(); };
        rows.append({text(0), text(1), text(2), text(3), text(4), text(5), text(6), text(7), text(8), text(9), text(10),
                     text(11), text(12), text(13)});
    }
    return rows;
}

// Masks a number but keeps its length. More than 7 characters keep the first 3 and last 4:
// 13812345678 becomes 138****5678. From 3 to 7 characters only the first 3 stay, so 12345 becomes
// 123**. Shorter text keeps all but its last character: 12 becomes 1* and a single character
// becomes *. Empty text stays empty.
QString MaskRatingPhone(const QString &text)
{
    if (text.isEmpty())
        return text;
    if (text.size() > 7)
        return text.left(3) + QString(text.size() - 7, u'*') + text.right(4);
    const qsizetype kept = text.size() < 3 ? text.size() - 1 : 3;
    return text.left(kept) + QString(text.size() - kept, u'*');
}

// ---- batch rating

TTradeRateAddController::TTradeRateAddController(TDbConnection &db, IPipelinePrompts &prompts, const QString &phraseFile)
    : FDb(db), FPrompts(prompts),
      FPhraseFile(phraseFile.isEmpty() ? QDir(TGlobalApi::GetAppPath()).filePath(QStringLiteral("Text/TradeRateContent.txt"))
                                       : phraseFile)
{
}

QStringList TTradeRateAddController::ShopEntries()
{
    TAqApi q(FDb);
    q.SetSql(QStringLiteral("select top_shop_kind,top_seller_nick from top_shop order by top_shop_kind,top_seller_nick")).Open();
    QStringList entries;
    for (; !q.Eof(); q.Next()) {
        if (q.Data().Field(0).AsString() != u"Top")
            continue;
        // The entry has the form label|nick, which Start takes apart again; changing the separator
        // means changing both.
        const QString entry = TaobaoLabel + u'|' + q.Data().Field(1).AsString();
        if (!entries.contains(entry))
            entries << entry;
    }
    return entries;
}

QString TTradeRateAddController::LoadPhrase() const
{
    QFile file(FPhraseFile);
    // A phrase file that does not exist yet is no error; the text simply starts empty.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void TTradeRateAddController::SavePhrase(const QString &text) const
{
    // QSaveFile does not create folders, so the path is made first. It writes to a temporary file
    // and replaces the old one only in commit, so a failed save keeps the previous phrase and
    // raises an error with the file name.
    QDir().mkpath(QFileInfo(FPhraseFile).absolutePath());
    QSaveFile file(FPhraseFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        RaiseShopError(-1, QStringLiteral("无法保存评价内容到 %1：%2").arg(FPhraseFile, file.errorString()));
}

QString TTradeRateAddController::Counter(const QString &text)
{
    // QString counts UTF-16 units, so 好评 gives "2 字" while an emoji outside the basic plane counts
    // as two.
    return QString::number(text.size()) + QStringLiteral(" 字");
}

void TTradeRateAddController::Tell(const QString &text)
{
    // The text is copied into the lambda, so it stays valid even if the hook runs it after this
    // method has returned.
    FHooks.OnWindowThread([this, text] { FPrompts.Inform(text); });
}

void TTradeRateAddController::Write(const QString &line)
{
    // Log is optional; without it lines are dropped.
    if (Log)
        FHooks.OnWindowThread([this, line] { Log(line); });
}

// Runs one batch for the chosen shop entry: remembers the phrase, splits the entry into platform
// and shop, and hands a Taobao shop to RateTaobaoShop. An entry without a bar has no nick.
void TTradeRateAddController::Start(const QString &entry, const QString &result, const QString &text,
                                    const QString &rateStatusLabel)
{
    // Cleared at the start so that a stop from an earlier run does not end this one.
    FStop = false;
    FHooks.OnWindowThread([this, text] { SavePhrase(text); });
    const QString label = entry.section(u'|', 0, 0).trimmed();
    // Everything after the first bar belongs to the nick, so "A|b|c" gives the label A and the
    // nick b|c.
    const QString nick = entry.contains(u'|') ? entry.section(u'|', 1).trimmed() : QString();
    // Tells that a supported shop was taken up, not how the run ended. RateTaobaoShop reports its
    // own failures and returns nothing, so the closing lines below follow in either case.
    bool handled = false;
    if (label == TaobaoLabel) {
        if (nick.isEmpty()) {
            Tell(QStringLiteral("请选择店铺"));
        } else {
            handled = true;
            RateTaobaoShop(nick, result, text,
                           rateStatusLabel == BuyerRatedLabel ? QStringLiteral("RATE_UNSELLER") : QStringLiteral("RATE_BUYER_UNSELLER"));
        }
    } else if (label == AlibabaLabel && !nick.isEmpty()) {
        // 1688 shops are only looked up; their ratings go through the 1688 order service.
        handled = true;
        const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(QStringLiteral("Aop"));
        const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
        if (!shops || !shops->ByPlatformAccount(nick))
            Tell(nick + QStringLiteral(" 不是有效的店铺旺旺"));
    } else {
        Tell(QStringLiteral("请选择支持的平台店铺，当前选择不受支持"));
    }
    if (handled) {
        Write(QString());
        Write(DoneLine);
        Tell(QStringLiteral("操作完成"));
    }
}

// Works in fixed steps, each of which can end the run: fetch the secret, check the seller type,
// then go through the finished orders page by page and rate their open lines one at a time.
void TTradeRateAddController::RateTaobaoShop(const QString &nick, const QString &result, const QString &text,
                                             const QString &rateStatus)
{
    const QString key = TGlobalApi::GetShopKey(nick, QStringLiteral("Top"));
    QString secret;
    try {
        // The secret is looked for inside the response wrapper and at the top level, since the
        // reply may come in either shape.
        secret = TextOf(CamelReply(TTopToolApi::TaobaoTopSecretGet(nick, key)), {"topSecretGetResponse.secret", "secret"});
    } catch (const EShopException &e) {
        Write(e.Message());
        Tell(QStringLiteral("获取失败：") + e.Message());
        return;
    }
    try {
        const TJson seller = CamelReply(TTopUserApi::TaobaoUserSellerGet(nick, key, QStringLiteral("type")));
        // Shops of type B are turned away here, before any order is read.
        if (TextOf(seller, {"userSellerGetResponse.user.type", "user.type"}) == u"B") {
            Tell(QStringLiteral("淘宝规定,商城卖家或者新农业卖家不支持批量评价,请选择淘宝C店"));
            return;
        }
    } catch (const EShopException &e) {
        Write(e.Message());
        Tell(QStringLiteral("获取用户类型错误,请联系在线客服,发送错误日志"));
        return;
    }
    // Taken once, so that all orders of a long run are measured against the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    const TTaobaoFieldDecrypter decrypt(nick, secret);
    try {
        for (int page = 1;; ++page) {
            const TJson reply = CamelReply(TTopTradeApi::TaobaoTradesSoldGet(
                nick, key, QStringLiteral("tid,orders.oid,orders.status,orders.seller_rate,buyer_nick,end_time"), QString(),
                QString(), QStringLiteral("TRADE_FINISHED"), QString(), QString(), QString(), rateStatus, QString(),
                QString::number(page), QString(), QStringLiteral("true")));
            const TJson *body = FirstOf(reply, {"tradesSoldGetResponse"});
            // If the wrapper is missing, the reply itself is taken as the body. The reference
            // points into reply, which lives until the end of this page.
            const TJson &sold = body ? *body : reply;
            const bool hasNext = sold.BoolByName(QStringLiteral("hasNext"));
            const TJson *tradesMember = FirstOf(sold, {"trades"});
            // Both conditions are needed: a page without trades but with a next page is passed
            // over, and only a last page without trades ends the run with this message.
            if (!hasNext && !tradesMember) {
                Write(NoneLine);
                Tell(QStringLiteral("没有搜索到需要评价的订单"));
                return;
            }
            const TJson trades = ListOf(tradesMember);
            for (int i = 0; i < trades.Count(); ++i) {
                // Tested once per order, before its first line. An order already begun is
                // finished: a stop during the first of three lines still lets the other two be
                // rated.
                if (FStop) {
                    Write(QString());
                    Write(StoppedLine);
                    return;
                }
                const TJson &trade = trades[i];
                const QDateTime end = QDateTime::fromString(trade.ValueByName(QStringLiteral("endTime")), RateTimeText);
                // An end time that is missing or unreadable is skipped like one that is too old.
                // An order that ended on 1 March at 10:00 is accepted until 16 March at 10:00.
                if (!end.isValid() || end.addDays(RatingDays) < now)
                    continue;
                const QString tid = trade.ValueByName(QStringLiteral("tid"));
                // The buyer's name is used only in the log line; the rating itself goes by order
                // and line number.
                const QString buyer = decrypt(trade.ValueByName(QStringLiteral("buyerNick")), TOrderEncryptPart::epNick);
                const TJson lines = ListOf(FirstOf(trade, {"orders"}));
                for (int k = 0; k < lines.Count(); ++k) {
                    const TJson &line = lines[k];
                    // An order can mix lines, so each one is tested: closed lines and lines the
                    // seller has already rated are left out.
                    if (ClosedStatus(line.ValueByName(QStringLiteral("status"))) || line.BoolByName(QStringLiteral("sellerRate")))
                        continue;
                    const QString oid = line.ValueByName(QStringLiteral("oid"));
                    // This inner try covers a single line; an EShopException from the page request
                    // or the code around it reaches the outer handler.
                    try {
                        TTopRateApi::TaobaoTraderateAdd(nick, key, tid, oid, result, QStringLiteral("seller"), text,
                                                        QStringLiteral("false"));
                        Write(QStringLiteral("旺旺: ") + buyer + QStringLiteral("-----子订单: ") + oid + QStringLiteral("-----评价成功"));
                    } catch (const EShopException &e) {
                        // One refused line does not end the run.
                        Write(e.Message());
                    }
                }
            }
            if (!hasNext)
                return;
        }
    } catch (const EShopException &e) {
        // Ends the whole run. Ratings sent before the error remain, as nothing is taken back.
        Write(e.Message());
        Tell(QStringLiteral("评价过程中遇到错误,请联系在线客服,发送错误日志"));
    }
}

// ---- rating download

const QStringList &TZhongChaPingController::Titles()
{
    // Grid order, which Show has to follow when it fills a row. It is not the table's order: the
    // creation time is the thirteenth title here but the third entry of RateColumns.
    static const QStringList titles{QStringLiteral("店铺旺旺"), QStringLiteral("订单号"),   QStringLiteral("买家旺旺"),
                                    QStringLiteral("姓名"),     QStringLiteral("电话"),     QStringLiteral("手机"),
                                    QStringLiteral("省份"),     QStringLiteral("城市"),     QStringLiteral("地区"),
                                    QStringLiteral("详细地址"), QStringLiteral("评价内容"), QStringLiteral("评价结果"),
                                    QStringLiteral("评价创建时间"), QStringLiteral("买家支付宝账号")};
    return titles;
}

TZhongChaPingController::TZhongChaPingController(TDbConnection &db, IPipelinePrompts &prompts)
    : FDb(db), FPrompts(prompts), FGrid(std::make_unique<QStandardItemModel>())
{
    FGrid->setHorizontalHeaderLabels(Titles());
}

// Defined here, where QStandardItemModel is a complete type, because the unique_ptr needs that to
// delete it.
TZhongChaPingController::~TZhongChaPingController() = default;

QStringList TZhongChaPingController::SellerNicks()
{
    TAqApi q(FDb);
    // The platform is filtered in the statement, and DISTINCT gives a nick once even if the shop
    // table holds it several times.
    q.SetSql(QStringLiteral("SELECT DISTINCT top_seller_nick FROM top_shop WHERE top_shop_kind = :kind ORDER BY top_seller_nick"))
        .Bind(":kind", QStringLiteral("Top"))
        .Open();
    QStringList nicks;
    for (; !q.Eof(); q.Next())
        nicks << q.Data().Field(0).AsString();
    return nicks;
}

void TZhongChaPingController::Tell(const QString &text)
{
    FHooks.OnWindowThread([this, text] { FPrompts.Inform(text); });
}

// Downloads the ratings of one shop for a period and stores each as soon as it is complete. A
// rating carries only the order number, text, time and result, so a second request per rating
// fetches the buyer and receiver. An error from either request ends the download; rows stored
// until then remain.
void TZhongChaPingController::Start(const QString &nick, const QDateTime &start, const QDateTime &end, const QString &result)
{
    FStop = false;
    if (nick.trimmed().isEmpty()) {
        Tell(QStringLiteral("请选择要下载的店铺"));
        return;
    }
    const QString key = TGlobalApi::GetShopKey(nick, QStringLiteral("Top"));
    QString secret;
    try {
        secret = TextOf(CamelReply(TTopToolApi::TaobaoTopSecretGet(nick, key)), {"secret", "topSecretGetResponse.secret"});
    } catch (const EShopException &e) {
        Tell(QStringLiteral("获取失败：") + e.Message());
        return;
    }
    const TTaobaoFieldDecrypter decrypt(nick, secret);
    // Both limits are written as text in the same form that the gateway uses for its times.
    const QString from = start.toString(RateTimeText);
    const QString to = end.toString(RateTimeText);
    for (int page = 1;; ++page) {
        TJson reply;
        try {
            reply = CamelReply(TTopRateApi::TaobaoTraderatesGet(nick, key, QStringLiteral("tid,content,created,result"),
                                                                QStringLiteral("get"), QStringLiteral("buyer"), result,
                                                                QString::number(page), QString(), from, to, QString(),
                                                                QStringLiteral("true"), QString()));
        } catch (const EShopException &e) {
            Tell(QStringLiteral("获取失败,服务器返回：") + e.Message());
            return;
        }
        // A page without the member ends the run with this message instead of the success message
        // below.
        if (!FirstOf(reply, {"tradeRates"})) {
            Tell(QStringLiteral("没有符合条件的评价."));
            return;
        }
        const TJson rates = ListOf(reply.ItemByPath(QStringLiteral("tradeRates.tradeRateList")));
        // Announces a new page: position 0 and the number of ratings on it. The count starts again
        // with each page, so it is not the total of the download.
        if (Progress)
            FHooks.OnWindowThread([this, n = rates.Count()] { Progress(0, n); });
        for (int i = 0; i < rates.Count(); ++i) {
            // Tested before each rating, so the one in progress is still completed and stored.
            if (FStop) {
                Tell(QStringLiteral("操作停止"));
                return;
            }
            const TJson &rate = rates[i];
            TTradeRateRow row;
            row.SellerNick = nick;
            row.Tid = rate.ValueByName(QStringLiteral("tid"));
            // Cut to 500 characters before the row is built, so the stored text never exceeds that
            // length.
            row.Content = rate.ValueByName(QStringLiteral("content")).left(RatingContentLimit);
            row.Created = rate.ValueByName(QStringLiteral("created"));
            row.Result = rate.ValueByName(QStringLiteral("result"));
            TJson order;
            try {
                order = CamelReply(TTopTradeApi::TaobaoTradeFullinfoGet(
                    nick, key,
                    QStringLiteral("buyer_nick,receiver_name,receiver_phone,receiver_mobile,receiver_state,receiver_city,"
                                   "receiver_district,receiver_address"),
                    row.Tid));
            } catch (const EShopException &e) {
                Tell(QStringLiteral("获取失败,服务器返回：") + e.Message());
                return;
            }
            // A reply without a trade is replaced by an empty object, so the field lookups below
            // still have something to read from and the rating is stored.
            const TJson *found = FirstOf(order, {"trade", "tradeFullinfoGetResponse.trade"});
            const TJson trade = found ? *found : TJson::Object();
            const auto field = [&](const char *name) { return trade.ValueByName(QString::fromLatin1(name)); };
            row.BuyerNick = decrypt(field("buyerNick"), TOrderEncryptPart::epNick);
            // The receiver is kept for follow-up as the order grids show it: masked, never in the clear.
            row.ReceiverName = TShopPlatformServices::PrivacyMaskName(decrypt(field("receiverName"), TOrderEncryptPart::epName));
            // Decrypting has to come before masking; a mask laid over the cipher text would keep
            // characters that mean nothing and make it unreadable for good.
            row.ReceiverPhone = MaskRatingPhone(decrypt(field("receiverPhone"), TOrderEncryptPart::epPhone));
            row.ReceiverMobile = MaskRatingPhone(decrypt(field("receiverMobile"), TOrderEncryptPart::epMobile));
            row.ReceiverAddress = TShopPlatformServices::PrivacyMaskAddr(decrypt(field("receiverAddress"), TOrderEncryptPart::epAddress));
            // State, city and district are taken as the reply gives them, without decrypting or
            // masking.
            row.ReceiverState = field("receiverState");
            row.ReceiverCity = field("receiverCity");
            row.ReceiverDistrict = field("receiverDistrict");
            row.BuyerAlipayNo = MaskPaymentAccount(field("buyerAlipayNo"));
            // The row and index are copied because both change with the next turn of the loop.
            // Insert and progress share one call, so the position moves on only after the row is
            // stored. The -1 stands where the page's count was given before.
            FHooks.OnWindowThread([this, row, i] {
                TTradeRateApi(FDb).Insert(row);
                if (Progress)
                    Progress(i + 1, -1);
            });
        }
        if (!reply.BoolByName(QStringLiteral("hasNext")))
            break;
    }
    // Reached only by leaving the page loop through its break; the stop and error paths return
    // earlier with their own message.
    Tell(QStringLiteral("下载成功"));
}

void TZhongChaPingController::Show(const QList<TTradeRateRow> &rows)
{
    // Removes only the rows. Clearing the model would also drop the header labels set in the
    // constructor.
    FGrid->removeRows(0, FGrid->rowCount());
    // Translates the stored result code for display; a code that is not listed is shown as it is,
    // because the lookup falls back to the value itself.
    static const QHash<QString, QString> results{{QStringLiteral("good"), QStringLiteral("好评")},
                                                 {QStringLiteral("neutral"), QStringLiteral("中评")},
                                                 {QStringLiteral("bad"), QStringLiteral("差评")}};
    for (const TTradeRateRow &row : rows) {
        QList<QStandardItem *> items;
        // The grid's columns: the rating's result by its name, the time after it.
        const QStringList values{row.SellerNick,    row.Tid,          row.BuyerNick,       row.ReceiverName, row.ReceiverPhone,
                  row.ReceiverMobile, row.ReceiverState, row.ReceiverCity,  row.ReceiverDistrict, row.ReceiverAddress,
                  row.Content,       results.value(row.Result, row.Result), row.Created,     row.BuyerAlipayNo};
        for (const QString &value : values) {
            auto *item = new QStandardItem(value);
            item->setEditable(false);
            // The items are created with new and belong to the model once appendRow has taken
            // them.
            items << item;
        }
        FGrid->appendRow(items);
    }
}

void TZhongChaPingController::ShowAll()
{
    // Reads the table again without a keyword, so it also undoes an earlier search.
    Show(TTradeRateApi(FDb).Rows());
}

bool TZhongChaPingController::Search(const QString &keyword)
{
    // A blank keyword is refused and the grid keeps its rows; passed on, it would have listed the
    // whole table. The result tells the caller whether a search took place.
    if (keyword.trimmed().isEmpty()) {
        FPrompts.Inform(QStringLiteral("请输入要查询的关键词"));
        return false;
    }
    Show(TTradeRateApi(FDb).Rows(keyword.trimmed()));
    return true;
}

void TZhongChaPingController::ClearAll()
{
    TTradeRateApi(FDb).DeleteAll();
    // Fills the grid from the emptied table before the message opens, so the user sees it empty
    // behind the message.
    ShowAll();
    FPrompts.Inform(QStringLiteral("清空成功"));
}

// Writes what the grid shows at the moment, so after a search only the matching rows are exported.
// Returns true only when the file was written.
bool TZhongChaPingController::Export()
{
    const QString chosen = FPrompts.SaveFileName(QtFileFilter(TGridExportController::FileFilter));
    // A cancelled file dialog gives an empty name and is reported with the same failure text as a
    // failed write.
    if (chosen.isEmpty()) {
        FPrompts.Inform(TGridExportController::FailureText);
        return false;
    }
    // The final name comes from XlsxExportFileName, so it need not be the chosen name with .xls;
    // the writer must use this result and not the text from the dialog.
    const QString fileName = XlsxExportFileName(chosen + QStringLiteral(".xls")).FileName;
    QString error;
    if (!WriteGridXlsx(*FGrid, ModelColumns(*FGrid), fileName, &error)) {
        FPrompts.Inform(TGridExportController::FailureText + QStringLiteral("：") + error);
        return false;
    }
    FPrompts.Inform(TGridExportController::SuccessText);
    return true;
}
