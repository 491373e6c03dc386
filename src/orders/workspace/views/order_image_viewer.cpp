/*
 * Walks through orders and their lines by moving the current rows of two grid models, and turns
 * those rows into the viewer's texts and the picture's place. Move changes only the rows; Sync
 * then reads them, drops the old picture and asks for the new one. PlacePicture comes after Sync
 * and swaps the loading text for the picture once there is one. Since the lines reload through a
 * queued call, posted events are run before rows are read after a move.
 */
#include "orders/workspace/views/order_image_viewer.h"

#include "data/grids/grid_model.h"
#include "runtime/log.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

const QString ImageViewerLogTag = QStringLiteral("订单图片");

QString ImageViewerText(const TGridModel &model, int row, const char *column)
{
    return model.Value(row, QString::fromLatin1(column)).toString();
}

} // namespace

TOrderImageViewerController::TOrderImageViewerController(TGridModel &trades, TGridModel &lines, IGoodsPicture &picture)
    : FTrades(trades), FLines(lines), FGoods(picture)
{
    // The position reads "of N orders": the whole list, not the page the grid has shown so far.
    if (FTrades.Active())
        FTrades.FetchAll();
}

// A current row is required as well as a filled list, because Sync reads its texts at that row.
bool TOrderImageViewerController::HasLines() const
{
    return FLines.Active() && FLines.rowCount() > 0 && FLines.CurrentRow() >= 0;
}

void TOrderImageViewerController::GoToOrder(int row)
{
    FTrades.SetCurrentRow(row);
    // The lines follow the current order in a reload queued after the move: run it now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// A row out of range is ignored, so callers can pass -1 when there are no lines.
void TOrderImageViewerController::GoToLine(int row)
{
    if (FLines.Active() && row >= 0 && row < FLines.rowCount())
        FLines.SetCurrentRow(row);
}

// The counts are taken before the move. After GoToOrder the lines belong to another order, so the
// cases that need the last line ask FLines for its row count again.
void TOrderImageViewerController::Move(TMove move)
{
    if (!FTrades.Active() || FTrades.rowCount() == 0)
        return;
    const int order = FTrades.CurrentRow();
    const int orders = FTrades.rowCount();
    const int line = FLines.Active() ? FLines.CurrentRow() : -1;
    const int lines = FLines.Active() ? FLines.rowCount() : 0;
    switch (move) {
    case TMove::PriorOrder:
        if (order > 0)
            GoToOrder(order - 1);
        break;
    case TMove::NextOrder:
        if (order + 1 < orders)
            GoToOrder(order + 1);
        break;
    case TMove::FirstOrder:
        GoToOrder(0);
        GoToLine(0);
        break;
    case TMove::LastOrder:
        GoToOrder(orders - 1);
        GoToLine(FLines.Active() ? FLines.rowCount() - 1 : -1);
        break;
    case TMove::PriorLine:
        // Stepping back from an order's first line leads to the last line of the order before:
        // from order row 2, line row 0, to order row 1 and its last line. At the very first line
        // nothing moves.
        if (line > 0) {
            GoToLine(line - 1);
        } else if (order > 0) {
            GoToOrder(order - 1);
            GoToLine(FLines.Active() ? FLines.rowCount() - 1 : -1);
        }
        break;
    case TMove::NextLine:
        // Without a current line the first test fails and the step goes to the next order, so an
        // order without lines doesn't stop the walk.
        if (line >= 0 && line + 1 < lines)
            GoToLine(line + 1);
        else if (order + 1 < orders)
            GoToOrder(order + 1);
        break;
    }
}

// Sync runs for unknown keys too; the result only tells whether the key was one of these.
bool TOrderImageViewerController::KeyPressed(int key)
{
    bool known = true;
    switch (key) {
    case Qt::Key_PageUp: Move(TMove::PriorOrder); break;
    case Qt::Key_PageDown: Move(TMove::NextOrder); break;
    case Qt::Key_Home: Move(TMove::FirstOrder); break;
    case Qt::Key_End: Move(TMove::LastOrder); break;
    case Qt::Key_Left:
    case Qt::Key_Up: Move(TMove::PriorLine); break;
    case Qt::Key_Right:
    case Qt::Key_Down: Move(TMove::NextLine); break;
    default: known = false; break;
    }
    Sync();
    return known;
}

void TOrderImageViewerController::Sync()
{
    // Cleared before anything is read, so the picture of the line left behind can't stay beside
    // the new texts.
    FPicture = QImage();
    FPictureRect = QRect();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    const int order = FTrades.Active() ? FTrades.CurrentRow() : -1;
    if (!HasLines() || order < 0) {
        FLoading = NothingText;
        FLoadingVisible = true;
        FReceiver = QStringLiteral("[无信息]");
        FQuantity = QStringLiteral("数量：0");
        FItem.clear();
        FPosition.clear();
        FOrderNumber = QStringLiteral("无订单");
        return;
    }
    const int line = FLines.CurrentRow();
    FGoods.Load();
    FItem = ImageViewerText(FLines, line, "top_title");
    const QString properties = ImageViewerText(FLines, line, "top_sku_properties_name");
    if (!properties.isEmpty())
        FItem += u' ' + properties;
    FReceiver = ImageViewerText(FTrades, order, "top_receiver_state") + u'-' + ImageViewerText(FTrades, order, "top_plain_recv_name");
    FQuantity = QStringLiteral("数量：") + ImageViewerText(FLines, line, "top_num");
    // Rows count from 0 and the text from 1: order row 2 of 10 with line row 0 of 3 fills in 3,
    // 10, 1 and 3.
    FPosition = QStringLiteral("第 %1 笔 共 %2 笔订单 第 %3 个 共%4 个商品")
                    .arg(order + 1)
                    .arg(FTrades.rowCount())
                    .arg(line + 1)
                    .arg(FLines.rowCount());
    FOrderNumber = QStringLiteral("订单号 ") + ImageViewerText(FTrades, order, "top_tid");
    FLoading = LoadingText;
    FLoadingVisible = true;
}

bool TOrderImageViewerController::PlacePicture(const QSize &box)
{
    const QImage picture = FGoods.Picture();
    // While a load is pending, the image at hand may still be that of an earlier line, so it is
    // treated like no image.
    if (picture.isNull() || FGoods.Pending()) {
        FPicture = QImage();
        FPictureRect = QRect();
        FLoading = HasLines() ? LoadingText : NothingText;
        FLoadingVisible = true;
        return false;
    }
    FPicture = picture;
    // Integer division rounds toward zero, a picture wider than the box included.
    const int left = (box.width() - picture.width()) / 2;
    const int top = (box.height() - picture.height()) / 2;
    // The picture keeps its size and is centred, hanging over equally where it is larger: 500 by
    // 200 in a box of 400 by 300 gives left -50 and top 50.
    FPictureRect = QRect(left, top, picture.width(), picture.height());
    TLog::Debug(ImageViewerLogTag, QStringLiteral("图片位置:(%1,%2)-(%3,%4)")
                                       .arg(left)
                                       .arg(top)
                                       .arg(left + picture.width())
                                       .arg(top + picture.height()));
    FLoadingVisible = false;
    return true;
}
