// fa_huo_jiao_yan_controller.cpp — the verify-then-ship page's behaviour.
#include "orders/pipeline/shipping/fa_huo_jiao_yan_controller.h"

#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "data/grids/grid_query.h"
#include "data/lines/order_api.h"
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_api.h"

#include <algorithm>

// Walks an operator through one parcel: a key loads its lines, each barcode scan adds one to a
// line's stored count, and a fully counted parcel goes to the shipping centre. KeyEnter has to
// come first, because it sets FWhere, FValue and FCurrent, on which the later steps rely. After
// each change to a line the same selection is read again, so FLines follows the database and
// FCurrent has to be found anew. FType decides how the key is read, both in the look-up and in the
// statement given to the centre.
TFaHuoJiaoYanController::TFaHuoJiaoYanController(TFaHuoPageServices services, TFaHuoCentre &centre, TDbConnection *connection,
                                                 TIniFile *ini)
    : FServices(std::move(services)), FCentre(centre), FConnection(connection), FIni(ini)
{
    // FOwnIni only keeps alive the ini made here; one passed in stays the caller's and must
    // outlive the controller.
    if (!FIni) {
        FOwnIni = std::make_unique<TIniApi>();
        FIni = FOwnIni.get();
    }
}

TFaHuoJiaoYanController::~TFaHuoJiaoYanController() = default;

void TFaHuoJiaoYanController::MyRefresh()
{
    FType = FIni->ReadString(QStringLiteral("FaHuo"), QStringLiteral("JiaoYanType"), ByXuhao).trimmed();
    FAutoShip = FIni->ReadBool(QStringLiteral("FaHuo"), QStringLiteral("JiaoYanCompleteOutSidExistAutoFaHuoEnabled"), false);
    KeyText.clear();
    BarCodeText.clear();
    OutSidText.clear();
    // Going through LoadLines also replaces FWhere and FValue, so a later reread cannot bring the
    // previous parcel back.
    LoadLines(QStringLiteral("top_tid = :key"), QString(QStringLiteral("")));
}

void TFaHuoJiaoYanController::SetType(const QString &type)
{
    FType = type.trimmed();
    FIni->WriteString(QStringLiteral("FaHuo"), QStringLiteral("JiaoYanType"), FType);
}

void TFaHuoJiaoYanController::SetAutoShip(bool value)
{
    FAutoShip = value;
    FIni->WriteBool(QStringLiteral("FaHuo"), QStringLiteral("JiaoYanCompleteOutSidExistAutoFaHuoEnabled"), value);
}

// The condition text is built from constants alone and the key travels only in value. The two
// numeric types need a whole number: "12a" fails toLongLong, gives the message and leaves where
// unset.
bool TFaHuoJiaoYanController::LinesWhere(const QString &key, QString &where, QVariant &value)
{
    bool ok = false;
    if (FType == ByXuhao) {
        value = key.toLongLong(&ok);
        if (!ok) {
            FServices.Say(key + QStringLiteral(" 不是有效的订单序号"));
            return false;
        }
        where = QStringLiteral("top_xuhao = :key");
        return true;
    }
    // The inner select goes from the waybill to top_xuhao, so the result holds the lines of every
    // trade sharing that serial number, not just those of the trade that carries the waybill.
    if (FType == ByOutSid) {
        value = key;
        where = QStringLiteral("top_xuhao IN (SELECT top_xuhao FROM top_trade WHERE top_out_sid = :key)");
        return true;
    }
    // Any type other than the two above is read as a print number, not just ByDayNo.
    value = key.toLongLong(&ok);
    if (!ok) {
        FServices.Say(key + QStringLiteral(" 不是有效的打印编号"));
        return false;
    }
    where = QStringLiteral("top_xuhao IN (SELECT top_xuhao FROM top_trade WHERE top_day_no = :key)");
    return true;
}

// Runs the same statement twice, once for the grid and once for FLines. The fixed order by
// top_order_id keeps row numbers equal in both, which ShowCurrent needs when it uses FCurrent as a
// grid row. FCurrent is not adjusted here; the callers do that.
void TFaHuoJiaoYanController::LoadLines(const QString &where, const QVariant &value)
{
    FWhere = where;
    FValue = value;
    TfrmClientDm &dm = TfrmClientDm::Instance();
    TDbConnection &db = FConnection ? *FConnection : dm.MainConnection();
    const QString sql = QStringLiteral("SELECT * FROM top_order WHERE ") + where + QStringLiteral(" ORDER BY top_order_id");
    dm.GridQuery(TTableNameEnum::top_order)->Reopen(db, sql, {{QStringLiteral(":key"), value}});
    TAqApi q(db);
    q.SetSql(sql).Bind(":key", value).Open();
    FLines.clear();
    for (; !q.Eof(); q.Next()) {
        auto f = [&q](const char *name) { return q.FieldByName(QString::fromLatin1(name)); };
        // The stored barcode is trimmed because BarCodeEnter compares it exactly with a trimmed
        // scan.
        FLines.push_back({f("top_tid").AsString(), f("top_oid").AsString(), f("top_bar_code").AsString().trimmed(),
                          f("top_xuhao").AsInt64(), f("top_num").AsInteger(), f("top_check_num").AsInteger()});
    }
}

void TFaHuoJiaoYanController::ShowCurrent() const
{
    // With no current line (-1), or without a grid model, the grid keeps the row it has.
    if (TGridModel *grid = TfrmClientDm::Instance().GridModel(TTableNameEnum::top_order); grid && FCurrent >= 0)
        grid->SetCurrentRow(FCurrent);
}

void TFaHuoJiaoYanController::PassLine(int row)
{
    if (row < 0 || row >= int(FLines.size()))
        return;
    // This has to be a copy: LoadLines empties FLines, and a reference would dangle before the
    // search below.
    const TLine line = FLines[std::size_t(row)];
    TOrderApi(FConnection).MarkCheckNumByTidOid(line.Tid, line.Oid, line.Num);
    LoadLines(FWhere, FValue);
    FCurrent = -1;
    // The line is found again by its two ids, since its index may have moved if another client
    // changed the parcel meanwhile.
    for (std::size_t i = 0; i < FLines.size(); ++i)
        if (FLines[i].Tid == line.Tid && FLines[i].Oid == line.Oid)
            FCurrent = int(i);
    ShowCurrent();
    FServices.Say(PassedMessage);
}

void TFaHuoJiaoYanController::DeleteLine(int row)
{
    if (row < 0 || row >= int(FLines.size()))
        return;
    if (!FServices.Allowed(QStringLiteral("top_trade_edt"))) {
        FServices.Say(TFaHuoPageServices::NoRight);
        return;
    }
    const TLine line = FLines[std::size_t(row)];
    TOrderApi(FConnection).DeleteByTidOid(line.Tid, line.Oid);
    LoadLines(FWhere, FValue);
    // The selection stays at the same index, where the next line has moved up, or goes to the new
    // last line. Deleting row 2 of three lines leaves two, and min(2, 1) selects row 1; deleting
    // the sole line gives -1.
    FCurrent = FLines.empty() ? -1 : std::min(row, int(FLines.size()) - 1);
    ShowCurrent();
    FServices.Say(QStringLiteral("删除成功"));
}

void TFaHuoJiaoYanController::KeyEnter(const QString &keyText)
{
    const QString key = keyText.trimmed();
    if (key.isEmpty())
        return;
    if (FType.isEmpty()) {
        FServices.Say(QStringLiteral("请选择查询订单的关键词类型"));
        return;
    }
    QString where;
    QVariant value;
    // A key that is refused returns before LoadLines, so the parcel loaded earlier stays on the
    // page.
    if (!LinesWhere(key, where, value))
        return;
    LoadLines(where, value);
    // The first line becomes current at once, because OutSidEnter takes the serial number from the
    // current line and refuses to ship on -1.
    FCurrent = FLines.empty() ? -1 : 0;
    if (FLines.empty()) {
        FServices.Sound(QStringLiteral("6"));
        FServices.Say(QStringLiteral("没有搜索到对应的商品"));
        return;
    }
    FServices.Sound(QStringLiteral("4"));
    BarCodeText.clear();
    Focus = QStringLiteral("barcode");
}

// Counts one scanned piece on the first line that has this barcode and is still short, then checks
// whether the whole parcel is done. One scan raises at most one line, even when several lines
// share the barcode.
void TFaHuoJiaoYanController::BarCodeEnter(const QString &keyText, const QString &barCodeText)
{
    const QString key = keyText.trimmed();
    const QString barCode = barCodeText.trimmed();
    if (key.isEmpty() || barCode.isEmpty()) {
        FServices.Say(QStringLiteral("信息输入不完整,请核查"));
        return;
    }
    TDbConnection &db = FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
    int counted = -1;
    for (std::size_t i = 0; i < FLines.size() && counted < 0; ++i) {
        const TLine &line = FLines[i];
        // With a quantity of 2, a line at count 1 is tried and a line at 2 is passed over, so
        // further scans move on to the next line with the same barcode.
        if (line.BarCode != barCode || line.CheckNum >= line.Num)
            continue;
        // The count is checked against the quantity by the statement itself: a second client counting
        // the same parcel never takes a line past its quantity.
        TAqApi q(db);
        const int changed = q.SetSql(QStringLiteral("UPDATE top_order SET top_check_num = COALESCE(top_check_num,0) + 1 "
                                                    "WHERE top_tid = :tid AND top_oid = :oid AND COALESCE(top_check_num,0) < top_num"))
                                .Bind(":tid", line.Tid)
                                .Bind(":oid", line.Oid)
                                .ExecSql();
        // No changed row means the line was filled or removed after it was loaded; the loop then
        // tries the next match.
        if (changed > 0)
            counted = int(i);
    }
    // Copied before the reread, which replaces the lines that the index refers to.
    const TLine found = counted >= 0 ? FLines[std::size_t(counted)] : TLine();
    // The reread also happens when nothing was counted, so the operator sees counts made by other
    // clients.
    LoadLines(FWhere, FValue);
    if (counted < 0) {
        FServices.Sound(QStringLiteral("6"));
        return;
    }
    FCurrent = -1;
    for (std::size_t i = 0; i < FLines.size(); ++i)
        if (FLines[i].Tid == found.Tid && FLines[i].Oid == found.Oid)
            FCurrent = int(i);
    const qint64 xuhao = found.Xuhao;
    if (TOrderApi(FConnection).CheckIsAllJiaoYanOk(QString::number(xuhao))) {
        FServices.Sound(QStringLiteral("10"));
        BarCodeText = AllVerified;
        TTradeApi trades(FConnection);
        if (FType == ByXuhao)
            OutSidText = trades.GetOutSidByXuHao(QString::number(xuhao), QString());
        else if (FType == ByOutSid)
            OutSidText = key;
        else
            OutSidText = trades.GetOutSidByDayNo(key);
        // Set before the automatic shipping, so that if OutSidEnter returns early the focus waits
        // in the waybill edit; a completed run moves it on to "key".
        Focus = QStringLiteral("outsid");
        if (FAutoShip && !OutSidText.isEmpty())
            OutSidEnter(key, OutSidText);
        return;
    }
    FServices.Sound(QStringLiteral("4"));
    BarCodeText.clear();
    Focus = QStringLiteral("barcode");
}

// Ships the verified parcel: the waybill is stored first, then the centre gets a statement
// selecting the trades by the same key. It is reached from the waybill edit or directly from
// BarCodeEnter when auto-ship is on.
void TFaHuoJiaoYanController::OutSidEnter(const QString &keyText, const QString &outSidText)
{
    if (!FServices.Allowed(QStringLiteral("fahuoCheck"))) {
        FServices.Say(TFaHuoPageServices::NoRight);
        return;
    }
    const QString key = keyText.trimmed();
    const QString outSid = outSidText.trimmed();
    if (key.isEmpty() || outSid.isEmpty()) {
        FServices.Say(QStringLiteral("信息输入不全,请核查"));
        return;
    }
    if (FCurrent < 0 || FCurrent >= int(FLines.size())) {
        FServices.Say(QStringLiteral("无法定位到符合条件的订单，请检查"));
        return;
    }
    const qint64 xuhao = FLines[std::size_t(FCurrent)].Xuhao;
    // Asked again although BarCodeEnter has asked it, because Enter in the waybill edit leads here
    // without a finished count.
    if (!TOrderApi(FConnection).CheckIsAllJiaoYanOk(QString::number(xuhao))) {
        FServices.Sound(QStringLiteral("6"));
        return;
    }
    QString column;
    QVariant value;
    bool ok = false;
    TTradeApi trades(FConnection);
    if (FType == ByXuhao) {
        value = key.toLongLong(&ok);
        if (!ok) {
            FServices.Say(key + QStringLiteral(" 不是有效的订单序号"));
            return;
        }
        column = QStringLiteral("top_xuhao");
        // The waybill must be in top_trade before the run, since the centre reads its orders from
        // that table.
        trades.MarkOutSidByXuHao(key, outSid);
    } else if (FType == ByOutSid) {
        value = key;
        column = QStringLiteral("top_out_sid");
    } else {
        value = key.toLongLong(&ok);
        if (!ok) {
            FServices.Say(key + QStringLiteral(" 不是有效的打印编号"));
            return;
        }
        column = QStringLiteral("top_day_no");
        trades.MarkOutSidByDayNo(key, outSid);
    }
    // The column name is one of the three constants chosen above, so joining it into the text
    // brings in no user input.
    FCentre.SetSqlCode(QStringLiteral("SELECT ") + TFaHuoCentre::Columns() + QStringLiteral(" FROM top_trade WHERE ") + column
                           + QStringLiteral(" = :key"),
                       {{QStringLiteral(":key"), value}});
    // This call must not return before the run has ended: the failure count is read right after
    // it.
    FServices.Run(FCentre);
    // "Shipped" only for a run the marketplace accepted in full; any failure is the error tone, and the
    // details stay in the centre's failure log.
    FServices.Sound(FCentre.GetIsAllSuccess() ? QStringLiteral("8") : QStringLiteral("6"));
    KeyText.clear();
    BarCodeText.clear();
    OutSidText.clear();
    Focus = QStringLiteral("key");
}
