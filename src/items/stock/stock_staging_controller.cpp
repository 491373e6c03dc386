/*
 * Collects pending stock-in or stock-out lines and posts them one by one. Show sets the user and
 * opens that user's lines, so it has to run first. A line comes from a search (Search, then Take)
 * or a scan (ScanKeyUp); both end in AddLine, which makes the new line the grid's current row. The
 * Enter methods only say where the focus goes next, while the Leave methods write a box's text
 * into whichever line is current. Post works through the lines the grid holds.
 */
#include "items/stock/stock_staging_controller.h"

#include "data/client_dm.h"
#include "data/items/item_api.h"
#include "data/items/item_search_api.h"
#include "data/items/item_sku_api.h"
#include "data/stock/item_intemp_api.h"
#include "data/stock/item_outtemp_api.h"
#include "items/catalogue/item_pictures.h"
#include "items/item_prompts.h"
#include "runtime/json.h"

namespace {

// Empty text, broken JSON and JSON that isn't an object, such as [1], all come back as a null
// TJson, so callers need just one IsNull test.
TJson StagingObject(const QString &text)
{
    TJson json;
    if (text.isEmpty() || !json.TryParse(text.toUtf8()) || !json.IsObject())
        return TJson();
    return json;
}

} // namespace

const TStockStagingController::TTexts &TStockStagingController::TextsOf(TStockDirection direction)
{
    // The texts are matched to the members of TTexts by position, so both lists have to follow the
    // member order.
    static const TTexts in{QStringLiteral("商品入库"),         QStringLiteral("入库方式"),
                           QStringLiteral("进价"),             QStringLiteral("开始批量入库"),
                           QStringLiteral("删除此入库缓存"),   QStringLiteral("入库日志"),
                           QStringLiteral("入库操作完成,是否自动清除入库成功的记录？"), QStringLiteral("没有搜到,此商家编码,请核查"),
                           QStringLiteral("商品入库时加载图片 %1 时失败:%2")};
    static const TTexts out{QStringLiteral("商品出库"),        QStringLiteral("出库方式"),
                            QStringLiteral("售价"),            QStringLiteral("开始批量出库"),
                            QStringLiteral("删除此出库缓存"),  QStringLiteral("出库日志"),
                            QStringLiteral("出库操作完成,是否自动清除出库成功的记录？"), QStringLiteral("没有搜到此商家编码,请核查"),
                            QStringLiteral("商品出库加载图片 %1 失败：%2")};
    return direction == TStockDirection::In ? in : out;
}

TStockStagingController::TStockStagingController(TStockDirection direction, TfrmClientDm &dm, IItemPrompts &prompts, QObject *parent)
    : QObject(parent), FDirection(direction), FDm(dm), FPrompts(prompts),
      FApi(direction == TStockDirection::In ? std::unique_ptr<TItemStagingApi>(std::make_unique<TItemIntempApi>())
                                            : std::unique_ptr<TItemStagingApi>(std::make_unique<TItemOuttempApi>())),
      FQuery(QString(), QStringLiteral("top_outer_sid")), FSuggestions(FQuery, dm.MainConnection(), QStringLiteral("top_outer_sid"), 0)
{
}

TStockStagingController::~TStockStagingController() = default;

TGridModel &TStockStagingController::Lines() const
{
    return *FDm.GridModel(FDirection == TStockDirection::In ? TTableNameEnum::top_item_intemp : TTableNameEnum::top_item_outtemp);
}

bool TStockStagingController::HasRight(TRight right) const
{
    return FHooks.HasRight ? FHooks.HasRight(right) : TGlobalApi::HasRight(right);
}

// Only the purchase price is ever hidden: for stock-out this is false whatever the rights are.
bool TStockStagingController::PriceMasked() const
{
    return FDirection == TStockDirection::In && !HasRight(TRight::itemInprice);
}

void TStockStagingController::Show()
{
    // With nobody signed in, the api keeps the user id it already has. The id is set before
    // OwnLines is asked for the user's lines.
    FApi->SetUserId(TableApiSession::CurrentUserId().isEmpty() ? FApi->UserId() : TableApiSession::CurrentUserId());
    const TItemStatement own = FApi->OwnLines();
    Lines().Open(own.Sql, own.Params);
    FSuccess = FFailure = 0;
    InputText.clear();
    HidePicture();
    emit CountersChanged();
}

void TStockStagingController::HidePicture()
{
    FPictureFile.clear();
    FPictureShown = false;
}

int TStockStagingController::Search(const QString &keyword)
{
    const QString k = keyword.trimmed();
    if (k.isEmpty()) {
        FSuggestions.Close();
        return 0;
    }
    const TItemStatement s = TItemSearchApi(FDm.Dialect()).Suggestions(k);
    FSuggestions.Open(s.Sql, s.Params);
    return FSuggestions.rowCount();
}

void TStockStagingController::StampLine(TStagingLine &line)
{
    if (FDirection != TStockDirection::Out)
        return;
    // Each line its own pair, also for two lines added within one millisecond: the posting books a pair once.
    QDateTime now = FHooks.Now ? FHooks.Now() : QDateTime::currentDateTime();
    // Also covers a clock that was set back. If the last stamp was 10:15:30.123 and now is the
    // same or earlier, the line gets .124, so Oid goes from 101530123 to 101530124.
    if (FLastStamp.isValid() && now <= FLastStamp)
        now = FLastStamp.addMSecs(1);
    FLastStamp = now;
    // Oid carries no date and can come round again at the same time on another day; the date in
    // Tid tells the two apart.
    line.Tid = now.toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    line.Oid = now.toString(QStringLiteral("HHmmsszzz"));
}

bool TStockStagingController::AddLine(const QString &outerIid, const QString &outerSid, const QString &scannedBarCode, bool withPicture)
{
    // Both lookups come before any change, so a missing SKU or item leaves the picture, the last
    // stamp and the table as they were.
    const TJson sku = StagingObject(TItemSkuApi().GetJsonByOuterIidSid(outerIid, outerSid));
    const TJson item = StagingObject(TItemApi().GetJsonByOuterIid(outerIid));
    if (sku.IsNull() || item.IsNull())
        return false;
    if (withPicture) {
        FPictureFile = TItemPictures::ExistingFile(TItemPictureKind::Item, item.ValueByName(QStringLiteral("top_pic_name")));
        FPictureShown = true;
    }
    TStagingLine line;
    StampLine(line);
    line.Title = item.ValueByName(QStringLiteral("top_title"));
    line.ShortTitle = item.ValueByName(QStringLiteral("top_short_title"));
    line.OuterIid = outerIid;
    line.OuterSid = outerSid;
    line.PropertiesName = sku.ValueByName(QStringLiteral("top_properties_name"));
    line.LocationCode = sku.ValueByName(QStringLiteral("top_location_code"));
    // Null and empty differ here: Take passes a null string and gets the SKU's own bar code, while
    // a scan passes its code, which is stored as scanned.
    line.BarCode = scannedBarCode.isNull() ? sku.ValueByName(QStringLiteral("top_bar_code")) : scannedBarCode;
    FApi->Insert(line);
    // Newest first: the new line is the current one, which the line editor's boxes write into.
    FApi->MyRefreshTable(true);
    Lines().SetCurrentRow(0);
    return true;
}

bool TStockStagingController::Take(int row)
{
    if (row < 0 || row >= FSuggestions.rowCount())
        return false;
    const QString iid = FSuggestions.Value(row, QStringLiteral("sku_outer_iid")).toString();
    const QString sid = FSuggestions.Value(row, QStringLiteral("top_outer_sid")).toString();
    if (iid.isEmpty() && sid.isEmpty())
        return false;
    InputText = iid + QChar(0x2014) + sid;
    return AddLine(iid, sid, QString(), true);
}

// Only reports an unknown code and adds nothing. ScanKeyUp returns false for such a code without a
// message, so the user isn't told twice for one scan.
void TStockStagingController::ScanKeyDown(const QString &text)
{
    const QString code = text.trimmed();
    if (!code.isEmpty() && TItemSkuApi().GetJsonByBarCode(code).isEmpty())
        FPrompts.Inform(QStringLiteral("没有搜索到对应商品"));
}

bool TStockStagingController::ScanKeyUp(const QString &text)
{
    const QString code = text.trimmed();
    if (code.isEmpty())
        return false;
    const TJson sku = StagingObject(TItemSkuApi().GetJsonByBarCode(code));
    if (sku.IsNull())
        return false;
    const QString iid = sku.ValueByName(QStringLiteral("top_outer_iid"));
    if (!TItemApi().CheckOuterIidExist(iid)) {
        FPrompts.Inform(Texts().ItemMissing);
        return false;
    }
    return AddLine(iid, sku.ValueByName(QStringLiteral("top_outer_sid")), code, false);
}

namespace {

TStockStagingController::TFocusMove StagingMoveTo(TStockStagingController::TBox box)
{
    TStockStagingController::TFocusMove move;
    move.To = box;
    return move;
}

// Back to the input box with the boxes emptied (the quantity too, unless keepNum).
TStockStagingController::TFocusMove StagingBackToInput(bool keepNum = false)
{
    TStockStagingController::TFocusMove move;
    move.ClearInput = move.ClearPrice = move.ClearMemo = true;
    move.ClearNum = !keepNum;
    return move;
}

} // namespace

// The order is quantity, price, memo, and boxes switched off are skipped: with UseNum and UsePrice
// off and UseMemo on, the focus goes straight to the memo.
TStockStagingController::TFocusMove TStockStagingController::AfterAdd() const
{
    if (UseNum) {
        TFocusMove move = StagingMoveTo(TBox::Num);
        move.NumText = QStringLiteral("1");
        return move;
    }
    if (UsePrice)
        return StagingMoveTo(TBox::Price);
    if (UseMemo)
        return StagingMoveTo(TBox::Memo);
    return StagingBackToInput();
}

// Stock-in passes keepNum as true, so the typed quantity stays in its box on the way back to the
// input; Enter in the price or memo box clears it in both directions.
TStockStagingController::TFocusMove TStockStagingController::EnterInNum() const
{
    if (UsePrice)
        return StagingMoveTo(TBox::Price);
    if (UseMemo)
        return StagingMoveTo(TBox::Memo);
    // The stock-out window empties the quantity too.
    return StagingBackToInput(FDirection == TStockDirection::In);
}

TStockStagingController::TFocusMove TStockStagingController::EnterInPrice() const
{
    if (UseMemo)
        return StagingMoveTo(TBox::Memo);
    return StagingBackToInput();
}

TStockStagingController::TFocusMove TStockStagingController::EnterInMemo() const
{
    return StagingBackToInput();
}

// A key that isn't a number turns into 0, which the callers take to mean that no line is current.
qint64 TStockStagingController::CurrentLine() const
{
    return Lines().CurrentKey().toLongLong();
}

// Looks up the SKU afresh and only returns its last purchase or sale price; nothing is written to
// the line. The result is empty when there is no line, no code or no SKU.
QString TStockStagingController::ProposedPrice()
{
    const TStagingLine line = FApi->Line(CurrentLine());
    if (line.Id == 0 || (line.OuterIid.isEmpty() && line.OuterSid.isEmpty()))
        return QString();
    const TJson sku = StagingObject(TItemSkuApi().GetJsonByOuterIidSid(line.OuterIid, line.OuterSid));
    if (sku.IsNull())
        return QString();
    return sku.ValueByName(FDirection == TStockDirection::In ? QStringLiteral("top_last_inprice") : QStringLiteral("top_last_outprice"));
}

void TStockStagingController::LeaveNum(const QString &text)
{
    const qint64 id = CurrentLine();
    if (id == 0)
        return;
    FApi->UpdateNum(id, text);
    Lines().Reload();
}

void TStockStagingController::LeavePrice(const QString &text)
{
    const qint64 id = CurrentLine();
    if (id == 0)
        return;
    FApi->UpdatePrice(id, text);
    Lines().Reload();
}

void TStockStagingController::LeaveMemo(const QString &text)
{
    const qint64 id = CurrentLine();
    if (id == 0)
        return;
    FApi->UpdateMemo(id, text);
    Lines().Reload();
}

void TStockStagingController::Post(const std::function<void(int done, int total)> &progress)
{
    TGridModel &lines = Lines();
    // The loop below sees only loaded rows, so without this, lines not fetched yet would be left
    // unposted.
    lines.FetchAll();
    // The ids are copied first so that the posting loop doesn't depend on the grid's rows, which a
    // listener to CountersChanged or the progress callback could reload.
    QList<qint64> ids;
    for (int row = 0; row < lines.rowCount(); ++row)
        ids << lines.Value(row, FApi->Names().Id).toLongLong();
    FSuccess = FFailure = 0;
    emit CountersChanged();
    if (progress)
        progress(0, int(ids.size()));
    for (int i = 0; i < ids.size(); ++i) {
        // Other outcomes raise neither counter: three lines ending as Posted, Failed and something
        // else give 1 and 1, while progress still reaches 3 of 3.
        const TStagingResult result = FApi->PostLine(ids[i]);
        if (result.Outcome == TStagingOutcome::Posted)
            ++FSuccess;
        else if (result.Outcome == TStagingOutcome::Failed)
            ++FFailure;
        emit CountersChanged();
        if (progress)
            progress(i + 1, int(ids.size()));
    }
    if (FPrompts.Ask(QStringLiteral("提示"), Texts().PostDone)) {
        FApi->ClearSuccessJiLu();
        HidePicture();
    }
    lines.Reload();
}

void TStockStagingController::ClearAll()
{
    FApi->MyClearTable();
    FApi->MyRefreshTable(true);
    FPrompts.Inform(ItemTexts::Done);
}

// Replaces the statement behind the grid, so a Post right after this takes up the failed lines
// alone.
void TStockStagingController::ShowFailures()
{
    const TItemStatement failed = FApi->FailedLines();
    Lines().Open(failed.Sql, failed.Params);
}

void TStockStagingController::DeleteCurrent()
{
    const qint64 id = CurrentLine();
    if (id == 0)
        return;
    FApi->DeleteLine(id);
    Lines().Reload();
}

void TStockStagingController::Close()
{
    // The question comes up only when lines are left; a no keeps them in the table for a later
    // Show.
    if (FApi->CheckExistData() && FPrompts.Ask(QStringLiteral("提示"), QStringLiteral("存在没有入库的记录,是否清除")))
        FApi->MyClearTable();
    // The item window shows the new stock.
    TGridModel *skus = FDm.GridModel(TTableNameEnum::top_item_sku);
    // The SKU grid may not be open, and then there is nothing to refresh.
    if (skus && skus->Active()) {
        skus->Reload();
    }
}
