// fa_huo_pi_liang_controller.cpp — the batch shipping page's behaviour.
#include "orders/pipeline/shipping/fa_huo_pi_liang_controller.h"

#include "data/client_dm.h"
#include "data/grids/grid_query.h"
#include "data/grids/grid_model.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_views.h"
#include "platform/helpers/ini_api.h"
#include "server/global_api.h"

// The caller keeps ownership of the connection and of any settings object it passes, so both must
// outlive the controller.
TFaHuoPiLiangController::TFaHuoPiLiangController(TFaHuoPageServices services, TDbConnection *connection, TIniFile *ini)
    : FServices(std::move(services)), FConnection(connection), FIni(ini)
{
    // The page makes its own settings object when none was given. FOwnIni is declared before
    // FCentre, so the centre, which holds the same pointer, is destroyed first.
    if (!FIni) {
        FOwnIni = std::make_unique<TIniApi>();
        FIni = FOwnIni.get();
    }
    FCentre = std::make_unique<TFaHuoCentre>(connection, nullptr, FIni);
    FCentre->FDeselectAfterSent = false;
    FCentre->FSendSource = TSendSource::ssBatch;
}

TFaHuoPiLiangController::~TFaHuoPiLiangController() = default;

void TFaHuoPiLiangController::MyRefresh(unsigned actions)
{
    TTradeApi trades(FConnection);
    // The actions are bits: 1 and 3 both release the selection, 0 and 2 keep it.
    if (actions & ClearSelection)
        trades.MyUnXuanZhongAll();
    trades.TradeShowByMainTab(TMainTabEnum::PiLiangFaHuoTab);
    const QString times = trades.GetPrintLogisticsTimeListStrByStatusPrintLogisticsStatusExceptionStatus(
        QStringLiteral("WAIT_SELLER_SEND_GOODS"), QStringLiteral("1"), QStringLiteral("0"), true);
    // The "all times" entry is put first and dropped from the fetched list, so it stands there
    // once; an empty reply leaves it as the sole entry.
    FPrintTimes = QStringList{AllTimes};
    for (const QString &time : times.split(u',', Qt::SkipEmptyParts))
        if (time != AllTimes)
            FPrintTimes << time;
    // A missing or empty setting is stored as true, which makes the default explicit in the
    // settings. A stored false is not empty text and therefore survives.
    if (FIni->ReadString(QStringLiteral("FaHuo"), QStringLiteral("RefundTidNotFaHuoEnabled")).isEmpty())
        FIni->WriteBool(QStringLiteral("FaHuo"), QStringLiteral("RefundTidNotFaHuoEnabled"), true);
    FRefundBox = FIni->ReadBool(QStringLiteral("FaHuo"), QStringLiteral("RefundTidNotFaHuoEnabled"), true);
}

void TFaHuoPiLiangController::PrintTimeClicked(const QString &node)
{
    TTradeApi trades(FConnection);
    trades.MyUnXuanZhongAll();
    // The "all times" label is no time value, so an empty string is passed in its place.
    trades.TradeShowByPrintLogisticsStatusTimeStatusExceptionStatus(QStringLiteral("1"), node == AllTimes ? QString() : node,
                                                                    QStringLiteral("WAIT_SELLER_SEND_GOODS"),
                                                                    QStringLiteral("0"));
}

int TFaHuoPiLiangController::PrintTimeDoubleClicked()
{
    TTradeApi trades(FConnection);
    return trades.MyXuanZhongShow(true);
}

void TFaHuoPiLiangController::SetRefundTidNotFaHuoEnabled(bool value)
{
    FRefundBox = value;
    FIni->WriteBool(QStringLiteral("FaHuo"), QStringLiteral("RefundTidNotFaHuoEnabled"), value);
}

void TFaHuoPiLiangController::StartBatchFahuo()
{
    if (!FServices.Allowed(QStringLiteral("fahuoBatch"))) {
        FServices.Say(TFaHuoPageServices::NoRight);
        return;
    }
    TTradeApi trades(FConnection);
    // Without a signed-in user the empty id would stand for every row nobody holds.
    if (trades.UserId().isEmpty() || !trades.MyCheckXuanZhongExist()) {
        FServices.Say(QStringLiteral("请选中要发货的订单"));
        return;
    }
    // If the user holds one row of top_xuhao 12 and that group has three rows, the inner query
    // yields 12 and the outer one returns all three.
    const QString uid = trades.UserId();
    // Every member of a selected merge group ships with it; once the rows are read the selection is
    // released, whatever the run then does.
    FCentre->SetSqlCode(QStringLiteral("SELECT ") + TFaHuoCentre::Columns()
                            + QStringLiteral(" FROM top_trade WHERE top_xuhao IN (SELECT DISTINCT top_xuhao FROM top_trade "
                                             "WHERE top_lock_uid = :uid) ORDER BY top_xuhao DESC,top_created"),
                        {{QStringLiteral(":uid"), uid}}, [this] { TTradeApi(FConnection).MyUnXuanZhongAll(); });
    FServices.Run(*FCentre);
}

// Eleven characters "abcdefghijk" become "abc****hijk"; the text keeps its length.
QString TFaHuoPiLiangController::MaskJdPhone(const QString &value)
{
    const qsizetype n = value.size();
    if (n > 7)
        return value.left(3) + QString(n - 7, u'*') + value.right(4);
    // Up to seven characters the tail is hidden too, since head and tail would together show
    // everything: seven give "abc****", two give "a*", one gives "*", and empty text stays empty.
    const qsizetype keep = n >= 3 ? 3 : std::max<qsizetype>(0, n - 1);
    return value.left(keep) + QString(n - keep, u'*');
}
