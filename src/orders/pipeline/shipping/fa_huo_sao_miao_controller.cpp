// fa_huo_sao_miao_controller.cpp — the scan shipping page's behaviour.
#include "orders/pipeline/shipping/fa_huo_sao_miao_controller.h"

#include "data/client_dm.h"
#include "data/grids/grid_query.h"
#include "data/lines/order_api.h"
#include "data/grids/grid_model.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_views.h"

#include <optional>

namespace {

// Surrounding blanks are ignored: " 12 " gives 12. Empty text, "12a" or a number beyond 64 bits
// gives no value, which the callers treat as an unknown serial number.
std::optional<qint64> SaoMiaoSerial(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

TFaHuoSaoMiaoController::TFaHuoSaoMiaoController(TFaHuoPageServices services, TFaHuoCentre *centre, TDbConnection *connection)
    : FServices(std::move(services)), FConnection(connection), FCentre(centre)
{
    // FCentre is the pointer used everywhere; FOwnCentre is filled just when the page must own the
    // centre. A shared centre is borrowed and has to outlive the page.
    if (!FCentre) {
        FOwnCentre = std::make_unique<TFaHuoCentre>(connection);
        FCentre = FOwnCentre.get();
    }
}

TFaHuoSaoMiaoController::~TFaHuoSaoMiaoController() = default;

void TFaHuoSaoMiaoController::MyRefresh()
{
    TTradeApi trades(FConnection);
    trades.MyUnXuanZhongAll();
    trades.TradeShowByMainTab(TMainTabEnum::SaoMiaoFaHuoTab);
    TGridModel *orders = TfrmClientDm::Instance().GridModel(TTableNameEnum::top_trade);
    // The first row is read after the list was loaded, so the lines below belong to the order on
    // top. An empty list passes an empty order number.
    const QString tid = orders && orders->rowCount() > 0 ? orders->Value(0, QStringLiteral("top_tid")).toString() : QString();
    TOrderApi(FConnection).OrderShowByTid(tid);
    FOutSidEnabled = false;
}

// The column name becomes part of the statement, because an identifier cannot be bound; callers
// must pass a fixed name and never scanned text. With no match the result is 0 and the lines grid
// keeps its former rows, which is why the Enter handlers then call CloseGrids.
int TFaHuoSaoMiaoController::ShowGroup(const QString &column, const QVariant &value)
{
    TDbConnection &db = FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
    TfrmClientDm &dm = TfrmClientDm::Instance();
    const QString where = QStringLiteral(" WHERE ") + column + QStringLiteral(" = :key");
    dm.GridQuery(TTableNameEnum::top_trade)->Reopen(db, QStringLiteral("SELECT * FROM top_trade") + where + QStringLiteral(" ORDER BY top_tid"),
                                                    {{QStringLiteral(":key"), value}});
    // One waybill number can cover several merge groups, but the lines grid shows the first one
    // returned. The query has no order, so the database decides which that is.
    TAqApi q(db);
    q.SetSql(QStringLiteral("SELECT DISTINCT top_xuhao FROM top_trade") + where).Bind(":key", value).Open();
    QStringList groups;
    for (; !q.Eof(); q.Next())
        groups << q.FieldByName(QStringLiteral("top_xuhao")).AsString();
    if (groups.isEmpty())
        return 0;
    dm.GridQuery(TTableNameEnum::top_order)
        ->Reopen(db, QStringLiteral("SELECT * FROM top_order WHERE top_xuhao = :xuhao ORDER BY top_order_id"),
                 {{QStringLiteral(":xuhao"), groups.first().toLongLong()}});
    TAqApi count(db);
    count.SetSql(QStringLiteral("SELECT COUNT(*) n FROM top_trade") + where).Bind(":key", value).Open();
    return count.FieldByName(QStringLiteral("n")).AsInteger();
}

// The condition 1 = 0 matches no row, so both grids become empty while still having a valid
// statement with their columns.
void TFaHuoSaoMiaoController::CloseGrids()
{
    TfrmClientDm &dm = TfrmClientDm::Instance();
    TDbConnection &db = FConnection ? *FConnection : dm.MainConnection();
    dm.GridQuery(TTableNameEnum::top_trade)->Reopen(db, QStringLiteral("SELECT * FROM top_trade WHERE 1 = 0"));
    dm.GridQuery(TTableNameEnum::top_order)->Reopen(db, QStringLiteral("SELECT * FROM top_order WHERE 1 = 0"));
}

bool TFaHuoSaoMiaoController::CheckRight()
{
    if (FServices.Allowed(QStringLiteral("fahuoScan")))
        return true;
    FServices.Say(TFaHuoPageServices::NoRight);
    return false;
}

// True means stop: the message has been shown already, so a caller just returns.
bool TFaHuoSaoMiaoController::IsException(qint64 xuhao)
{
    if (!TTradeApi(FConnection).CheckIsExceptionXuHao(QString::number(xuhao)))
        return false;
    FServices.Say(ExceptionMessage);
    return true;
}

void TFaHuoSaoMiaoController::Ship(const QString &column, const QVariant &value)
{
    FCentre->SetSqlCode(QStringLiteral("SELECT ") + TFaHuoCentre::Columns() + QStringLiteral(" FROM top_trade WHERE ") + column
                            + QStringLiteral(" = :key"),
                        {{QStringLiteral(":key"), value}});
    // The source must be set before the run. The centre may be shared with another page, so the
    // guard puts it back to unknown on leaving, even when the run throws; otherwise a later run
    // could still count as a scan.
    FCentre->FSendSource = TSendSource::ssScan;
    struct TReset {
        TFaHuoCentre *c;
        ~TReset() { c->FSendSource = TSendSource::ssUnknown; }
    } reset{FCentre};
    FServices.Run(*FCentre);
    FServices.Sound(FCentre->GetIsAllSuccess() ? QStringLiteral("4") : QStringLiteral("6"));
}

void TFaHuoSaoMiaoController::ScanOutSidEnter(const QString &text)
{
    if (!CheckRight())
        return;
    const QString outSid = text.trimmed();
    if (outSid.isEmpty()) {
        FServices.Say(QStringLiteral("请扫描或输入快递单号"));
        return;
    }
    // This call both checks that the waybill number exists and shows the user the orders about to
    // ship.
    if (ShowGroup(QStringLiteral("top_out_sid"), outSid) == 0) {
        CloseGrids();
        FServices.Say(QStringLiteral("快递单号不存在，请核查！"));
        return;
    }
    TDbConnection &db = FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
    TAqApi q(db);
    q.SetSql(QStringLiteral("SELECT top_xuhao FROM top_trade WHERE top_out_sid = :sid ORDER BY top_tid")).Bind(":sid", outSid).Open();
    // The loop ends before anything is sent: one exception among the rows of the waybill number
    // holds back all of them.
    for (; !q.Eof(); q.Next())
        if (IsException(q.FieldByName(QStringLiteral("top_xuhao")).AsInt64()))
            return;
    Ship(QStringLiteral("top_out_sid"), outSid);
}

bool TFaHuoSaoMiaoController::XuhaoEnter(const QString &text)
{
    // Disabled first, so each failing path below leaves the waybill edit closed. Empty text ends
    // without a message.
    FOutSidEnabled = false;
    if (text.trimmed().isEmpty())
        return false;
    const std::optional<qint64> xuhao = SaoMiaoSerial(text);
    if (!xuhao || ShowGroup(QStringLiteral("top_xuhao"), *xuhao) == 0) {
        CloseGrids();
        FServices.Say(QStringLiteral("序号不存在，请核查！"));
        return false;
    }
    FOutSidEnabled = true;
    return true;
}

void TFaHuoSaoMiaoController::XuhaoOutSidEnter(const QString &xuhaoText, const QString &outSidText)
{
    if (!CheckRight())
        return;
    // Both texts are taken afresh from the edits, so the serial number is parsed again here
    // instead of being remembered from XuhaoEnter.
    const QString outSid = outSidText.trimmed();
    if (xuhaoText.trimmed().isEmpty() || outSid.isEmpty()) {
        FServices.Say(QStringLiteral("信息不完整,序号和快递单号不能为空"));
        return;
    }
    const std::optional<qint64> xuhao = SaoMiaoSerial(xuhaoText);
    if (!xuhao) {
        FServices.Say(QStringLiteral("序号不存在，请核查！"));
        return;
    }
    // This check stands before the marking below, so a group held back as an exception keeps the
    // waybill number it had.
    if (IsException(*xuhao))
        return;
    // The waybill number stays with the group even when the shipment then fails.
    TTradeApi(FConnection).MarkOutSidByXuHao(QString::number(*xuhao), outSid);
    Ship(QStringLiteral("top_xuhao"), *xuhao);
    // The next group needs its own serial number first. The earlier returns leave the edit as it
    // was, so a wrong entry can be corrected in place.
    FOutSidEnabled = false;
}

// Runs while the user is still typing, so it gives no messages: on the way to 123 the groups 1 and
// 12 are looked up too. Text that is no number leaves the grids alone.
void TFaHuoSaoMiaoController::XuhaoDirectChanged(const QString &text)
{
    if (const std::optional<qint64> xuhao = SaoMiaoSerial(text))
        ShowGroup(QStringLiteral("top_xuhao"), *xuhao);
}

void TFaHuoSaoMiaoController::XuhaoDirectEnter(const QString &text)
{
    if (!CheckRight())
        return;
    if (text.trimmed().isEmpty()) {
        FServices.Say(QStringLiteral("请输入序号后,再按回车发货"));
        return;
    }
    const std::optional<qint64> xuhao = SaoMiaoSerial(text);
    // Asked before the group is shown, so a held-back serial number gets its own message. Text
    // that is no number skips this and ends in the "not found" branch.
    if (xuhao && IsException(*xuhao))
        return;
    if (!xuhao || ShowGroup(QStringLiteral("top_xuhao"), *xuhao) == 0) {
        CloseGrids();
        FServices.Say(QStringLiteral("序号不存在，请核查！"));
        return;
    }
    Ship(QStringLiteral("top_xuhao"), *xuhao);
}
