// image_viewer_part.cpp — the goods picture of the current order line beside each order page's line grid
// (imgGoodsItem, loaded through the download cache once scrolling the lines pauses) and the order picture
// viewer that a double click on it opens over the page's orders.
#include "data/client_dm.h"
#include "data/grids/grid_events.h"
#include "data/table_api.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_form.h"
#include "orders/workspace/main/main_parts.h"
#include "orders/workspace/tabs/main_tabs.h"
#include "orders/workspace/tabs/order_grid_columns.h"
#include "orders/workspace/views/goods_picture.h"
#include "orders/workspace/views/order_image_viewer_form.h"
#include "ui/db_grid.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

constexpr int GoodsPictureSide = 120;

class TGoodsPictureDoubleClick : public QObject {
public:
    TGoodsPictureDoubleClick(QWidget *picture, std::function<void()> open) : QObject(picture), FOpen(std::move(open))
    {
        picture->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonDblClick) {
            FOpen();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FOpen;
};

void ShowGoodsPicture(QLabel *label, const QImage &picture)
{
    if (picture.isNull()) {
        label->clear();
        return;
    }
    const QImage scaled = picture.width() > GoodsPictureSide || picture.height() > GoodsPictureSide
                              ? picture.scaled(GoodsPictureSide, GoodsPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : picture;
    label->setPixmap(QPixmap::fromImage(scaled));
}

} // namespace

static void AddGoodsPictures(TMainController &c, TfrmMain *window, const std::shared_ptr<TGoodsPicture> &picture);

VELMORA_MAIN_PART(ImageViewer)
{
    TMainController &c = main.Controller;
    QPointer<QWidget> window = main.Window;
    TfrmClientDm &dm = c.Dm();
    auto picture = std::make_shared<TGoodsPicture>(dm.GridEvents());
    c.Commands().Add({.Name = QStringLiteral("imgGoodsItem"),
                      .Caption = TOrderImageViewerController::Caption,
                      .Hint = QStringLiteral("双击查看订单商品图片"),
                      .Handler = [&dm, window, picture] {
                          TfrmOrderImageViewer viewer(*dm.GridModel(TTableNameEnum::top_trade),
                                                      *dm.GridModel(TTableNameEnum::top_order), *picture, window);
                          viewer.exec();
                      }});
    if (!window)
        return;
    dm.GridEvents().SetPicturePanelVisible(true);
    // The line grids are made by the order pages' part and may move into a page control of another part
    // (the to-print page's "订单详情表"); the picture joins each once those parts have run.
    QTimer::singleShot(0, window, [&c, window, picture] {
        QTimer::singleShot(0, window, [&c, picture] {
            if (TfrmMain *main = TfrmMain::Current())
                AddGoodsPictures(c, main, picture);
        });
    });
}

namespace {

// Puts the panel where the grid stands (a splitter's pane or a page of a page control), the grid in it.
bool HoldGridInPanel(QWidget *grid, QWidget *panel)
{
    QWidget *holder = grid->parentWidget();
    if (auto *splitter = qobject_cast<QSplitter *>(holder)) {
        splitter->insertWidget(splitter->indexOf(grid), panel);
        return true;
    }
    auto *pages = holder ? qobject_cast<QTabWidget *>(holder->parentWidget()) : nullptr;
    const int page = pages ? pages->indexOf(grid) : -1;
    if (page < 0)
        return false;
    const bool current = pages->currentIndex() == page;
    const QString caption = pages->tabText(page);
    pages->removeTab(page);
    pages->insertTab(page, panel, caption);
    if (current)
        pages->setCurrentIndex(page);
    return true;
}

} // namespace

static void AddGoodsPictures(TMainController &c, TfrmMain *window, const std::shared_ptr<TGoodsPicture> &picture)
{
    for (int index : {TMainTabs::PrintIndex, TMainTabs::ExceptionIndex, TMainTabs::AllIndex, TMainTabs::JinXiaoCunIndex}) {
        // Within its own page: the shipping page's grids may bear the same names.
        QWidget *page = window->Page(index);
        auto *grid = page ? page->findChild<TDBGrid *>(OrderGridColumns::LineGridName(index)) : nullptr;
        if (!grid)
            continue;
        auto *panel = new QWidget;
        panel->setObjectName(QStringLiteral("pnlGoodsImage"));
        // The line grid's share of the page goes to the panel that now holds it.
        QSizePolicy policy = panel->sizePolicy();
        policy.setVerticalStretch(grid->sizePolicy().verticalStretch());
        panel->setSizePolicy(policy);
        if (!HoldGridInPanel(grid, panel)) {
            delete panel;
            continue;
        }
        auto *row = new QHBoxLayout(panel);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        grid->setParent(panel);
        row->addWidget(grid, 1);
        // A widget given a new parent stays hidden until shown again.
        grid->show();
        auto *image = new QLabel(panel);
        image->setObjectName(QStringLiteral("imgGoodsItem"));
        image->setFixedSize(GoodsPictureSide + 4, GoodsPictureSide + 4);
        image->setAlignment(Qt::AlignCenter);
        image->setFrameShape(QFrame::StyledPanel);
        image->setToolTip(QStringLiteral("双击查看订单商品图片"));
        row->addWidget(image, 0, Qt::AlignTop);
        ShowGoodsPicture(image, picture->Picture());
        QObject::connect(picture.get(), &TGoodsPicture::Changed, image, [image, picture] { ShowGoodsPicture(image, picture->Picture()); });
        new TGoodsPictureDoubleClick(image, [&c] { c.Commands().Run(QStringLiteral("imgGoodsItem")); });
    }
}
