// stock_staging_controller.h — the stock-in window "商品入库" and the stock-out window "商品出库" without their
// widgets: the user's staging lines, collected by bar-code scan or by a keyword suggestion, the keyboard
// path through the quantity, price and memo boxes, and the batch that posts every shown line through the
// stock ledger (each line once, in one transaction with its ledger rows), counting successes and
// failures. TfrmInItem and TfrmOutItem show it; tests drive it.
#pragma once

#include "data/grids/grid_model.h"
#include "data/grids/grid_query.h"
#include "data/stock/item_staging_api.h"
#include "server/global_api.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class IItemPrompts;
class TfrmClientDm;

enum class TStockDirection { In, Out };

class TStockStagingController : public QObject {
    Q_OBJECT
public:
    static inline const QString KeywordMode = QStringLiteral("任意关键词");
    static inline const QString BarCodeMode = QStringLiteral("扫描条形码");

    // The texts that differ between the two windows.
    struct TTexts {
        QString Caption, ModeLabel, PriceCheck, PostButton, DeleteMenu, LogCaption, PostDone, ItemMissing, PictureError;
    };
    static const TTexts &TextsOf(TStockDirection direction);

    struct THooks {
        std::function<bool(TRight)> HasRight;  // default: the signed-in account's rights
        std::function<QDateTime()> Now;        // the lines' time stamps
    };

    TStockStagingController(TStockDirection direction, TfrmClientDm &dm, IItemPrompts &prompts, QObject *parent = nullptr);
    ~TStockStagingController() override;

    TStockDirection Direction() const { return FDirection; }
    const TTexts &Texts() const { return TextsOf(FDirection); }
    THooks &Hooks() { return FHooks; }
    TItemStagingApi &Api() { return *FApi; }
    // The data module's staging grid.
    TGridModel &Lines() const;
    TGridModel &Suggestions() { return FSuggestions; }
    // Stock-in without itemInprice: the price column hidden and the typed price masked.
    bool PriceMasked() const;

    // The mode box's text decides how the input box is read.
    QString Mode = KeywordMode;
    bool ScanMode() const { return Mode.trimmed() == BarCodeMode; }
    // The three check boxes of the line editor.
    bool UseNum = true, UsePrice = true, UseMemo = true;

    // Showing the window: the user's lines, the counters at 0, no picture.
    void Show();
    int Success() const { return FSuccess; }
    int Failure() const { return FFailure; }
    QString SuccessText() const { return QStringLiteral("成功：%1").arg(FSuccess); }
    QString FailureText() const { return QStringLiteral("失败：%1").arg(FFailure); }
    // The picture of the last line taken from a suggestion; PictureShown: its panel is shown.
    QString PictureFile() const { return FPictureFile; }
    bool PictureShown() const { return FPictureShown; }
    void HidePicture();

    // Keyword mode: the suggestions of a keyword (their count), and taking one (true when a line was added;
    // InputText then holds outer id "—" SKU outer id).
    int Search(const QString &keyword);
    bool Take(int row);
    QString InputText;
    // Bar-code mode: Enter pressed (the message for an unknown code) and released (true when a line was
    // added).
    void ScanKeyDown(const QString &text);
    bool ScanKeyUp(const QString &text);

    // Where the focus goes and what is emptied.
    enum class TBox { Input, Num, Price, Memo };
    struct TFocusMove {
        TBox To = TBox::Input;
        bool ClearInput = false, ClearNum = false, ClearPrice = false, ClearMemo = false;
        QString NumText;  // not empty: the quantity box's new text
    };
    TFocusMove AfterAdd() const;
    TFocusMove EnterInNum() const;
    TFocusMove EnterInPrice() const;
    TFocusMove EnterInMemo() const;
    // Entering the price box: the SKU's last price for the current line, empty when none.
    QString ProposedPrice();
    // Leaving a box: its text into the current line.
    void LeaveNum(const QString &text);
    void LeavePrice(const QString &text);
    void LeaveMemo(const QString &text);

    // "开始批量入库" / "开始批量出库": every shown line posted; progress after each (lines done, all).
    void Post(const std::function<void(int done, int total)> &progress = {});
    // "清空上方列表", "显示失败记录", "删除此…缓存".
    void ClearAll();
    void ShowFailures();
    void DeleteCurrent();
    // Closing the window.
    void Close();

signals:
    void CountersChanged();

private:
    bool HasRight(TRight right) const;
    bool AddLine(const QString &outerIid, const QString &outerSid, const QString &scannedBarCode, bool withPicture);
    qint64 CurrentLine() const;
    void StampLine(TStagingLine &line);

    TStockDirection FDirection;
    TfrmClientDm &FDm;
    IItemPrompts &FPrompts;
    THooks FHooks;
    std::unique_ptr<TItemStagingApi> FApi;
    TGridQuery FQuery;
    TGridModel FSuggestions;
    int FSuccess = 0, FFailure = 0;
    QString FPictureFile;
    bool FPictureShown = false;
    QDateTime FLastStamp;
};
