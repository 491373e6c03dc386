// jop_hai_wai_gou.cpp — the JD overseas-purchase run and its window.
#include "orders/pipeline/shipping/jop_hai_wai_gou.h"

#include "data/client_dm.h"
#include "data/table_api.h"
#include "data/query/aq_api.h"
#include "data/trades/trade_order_api.h"
#include "runtime/date_time.h"
#include "server/global_api.h"
#include "server/jop_api.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// Entries are code=id, split at commas and at the first equals sign, so a code may contain
// neither. Several codes may share an id, as AnNeng and ANE56 do with 4832.
const char *const JopHaiWaiGouCouriers =
    "STO=470,SF=467,EMS=465,EYB=465,YTO=463,YUNDA=1327,ZTO=1499,HTKY=1748,ZJS=1409,UC=1747,TKDEX=2009,POST=2170,"
    "POSTB=2170,GTO=2465,NEDA=2089,QFKD=2016,HOAU=2462,SURE=2105,QRT=3044,YCT=1549,FEDEX=2096,UAPEX=2100,XB=2461,"
    "ZHQKD=2466,FAST=2094,AnNeng=4832,JopCodHot=2087,JopPayHot=2087,LB=1274,DBL=3046,DBKD=3046,JIAJI=2460,"
    "ZhongTieWl=5419,FeiBaoKd=1274,YCT=1549,JopSelf=1274,ANE56=4832,DISTRIBUTOR_12017865=4832,2608021499_235=4832,"
    "CN7000001003751=599866,JopUserGet=332098,JopBig=336878";

// Counter 1 gives "1----------buyer----------company----------result".
QString JopHaiWaiGouLine(int counter, const QString &buyer, const QString &company, const QString &result)
{
    const QString bar = QStringLiteral("----------");
    return QString::number(counter) + bar + buyer + bar + company + bar + result;
}

} // namespace

QStringList TJopHaiWaiGouController::CourierTable()
{
    return QString::fromLatin1(JopHaiWaiGouCouriers).split(u',');
}

// Walks the table from the front and compares the whole code, case included: "SF" gives "467",
// while "sf" gives an empty string.
QString TJopHaiWaiGouController::CourierId(const QString &companyCode)
{
    for (const QString &entry : CourierTable())
        if (entry.section(u'=', 0, 0) == companyCode)
            return entry.section(u'=', 1);
    return QString();
}

// Takes the held rows in the order of top_trade_id and handles each in its own try block, so a
// failed order leaves a result line and the run goes on with the next. The lines and the progress
// of the previous run are dropped at the start.
void TJopHaiWaiGouController::Run(const QString &userId, const std::function<void()> &processEvents)
{
    TDbConnection &db = FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
    TAqApi q(db);
    q.SetSql(QStringLiteral("SELECT top_buyer_nick,top_seller_nick,top_tid,top_company_code,top_company_name,top_out_sid "
                            "FROM top_trade WHERE top_lock_uid = :uid ORDER BY top_trade_id"))
        .Bind(":uid", userId)
        .Open();
    FLines.clear();
    FProgress = 0;
    FProgressMax = q.RecordCount();
    // The counter numbers the result lines from 1, while FProgress counts finished orders from 0.
    int counter = 1;
    for (; !q.Eof(); q.Next()) {
        auto f = [&q](const char *name) { return q.FieldByName(QString::fromLatin1(name)).AsString(); };
        const QString tid = f("top_tid");
        // Declared outside the try block so that the outer handler can put the text of a failed JD
        // call into the result line.
        QString reply;
        try {
            const QString token = TGlobalApi::GetShopKey(f("top_seller_nick"), QStringLiteral("Jop"));
            try {
                // The out-of-storage notice has to succeed first; if it throws, the order gets
                // neither a delivery notice nor a new status.
                TJopLogisticsApi::JopOverseasOrderSopOutstorage(token, tid, QString());
            } catch (const std::exception &e) {
                reply = QString::fromUtf8(e.what());
                // Rethrown to leave the remaining steps of this order; the outer handler ends the
                // exception there.
                throw;
            }
            try {
                TJopLogisticsApi::JopOverseasOrderSopDelivery(token, tid, CourierId(f("top_company_code")), f("top_out_sid"),
                                                              QString());
            } catch (const std::exception &e) {
                reply = QString::fromUtf8(e.what());
                throw;
            }
            // Reached after both notices went through without an exception, so an order JD refused
            // keeps its local status.
            TTradeOrderApi::MarkTradeOrderStatusConsignTimeByTid(
                tid, QStringLiteral("WAIT_BUYER_CONFIRM_GOODS"),
                TDateTime::Now().ToString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), FConnection);
            FLines << JopHaiWaiGouLine(counter, f("top_buyer_nick"), f("top_company_name"), QStringLiteral("发货成功"));
        } catch (const std::exception &) {
            FLines << JopHaiWaiGouLine(counter, f("top_buyer_nick"), f("top_company_name"),
                                       QStringLiteral("发货失败,原因：") + reply);
        }
        ++counter;
        ++FProgress;
        // Called once per order, failed ones included, after the line and the progress are up to
        // date, so the callback can display both directly.
        if (processEvents)
            processEvents();
    }
}

TfrmJopHaiWaiGou::TfrmJopHaiWaiGou(QWidget *parent, TDbConnection *connection) : QDialog(parent), FController(connection)
{
    setWindowTitle(TJopHaiWaiGouController::Caption);
    auto *layout = new QVBoxLayout(this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    layout->addWidget(Memo1, 1);
    ProgressBar1 = new QProgressBar(this);
    layout->addWidget(ProgressBar1);
    Button1 = new QPushButton(QStringLiteral("开始发货"), this);
    layout->addWidget(Button1);
    connect(Button1, &QPushButton::clicked, this, &TfrmJopHaiWaiGou::Button1Click);
    resize(640, 420);
}

// Each showing starts with an empty display. The controller still holds the lines of its last run
// until the next one begins.
void TfrmJopHaiWaiGou::showEvent(QShowEvent *event)
{
    Memo1->clear();
    Button1->setEnabled(true);
    ProgressBar1->setValue(0);
    QDialog::showEvent(event);
}

void TfrmJopHaiWaiGou::ShowState()
{
    Memo1->setPlainText(FController.Lines().join(u'\n'));
    // A progress bar whose minimum and maximum are both 0 shows a busy animation, so a run without
    // orders uses 1.
    ProgressBar1->setMaximum(std::max(1, FController.ProgressMax()));
    ProgressBar1->setValue(FController.Progress());
}

void TfrmJopHaiWaiGou::Button1Click()
{
    // The callback below processes events during the run, so a second click could start a nested
    // run over the same lines and counters. The guard enables the button again even when the run
    // throws.
    Button1->setEnabled(false);
    struct TEnable {
        QPushButton *b;
        ~TEnable() { b->setEnabled(true); }
    } enable{Button1};
    FController.Run(TableApiSession::CurrentUserId(), [this] {
        ShowState();
        QApplication::processEvents();
    });
    // Needed for a run without orders, where the callback is never called and the old text would
    // stay.
    ShowState();
}
