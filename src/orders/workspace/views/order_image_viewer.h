// order_image_viewer.h — the order picture viewer's state: the receiver, item, quantity, position and
// number of the current order line of the main window's order list, the keys that step through the
// orders and their lines, and where the goods picture sits in the picture box once it has loaded.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

class TGridModel;

// The main window's picture of the current order line.
class IGoodsPicture {
public:
    virtual ~IGoodsPicture() = default;
    // Asks for the current line's picture now (through the download cache).
    virtual void Load() = 0;
    // The picture shown for the current line (null while there is none).
    virtual QImage Picture() const = 0;
    // True while the delayed load after a move through the lines has not yet asked for the picture.
    virtual bool Pending() const = 0;
};

class TOrderImageViewerController {
public:
    static inline const QString Caption = QStringLiteral("订单图片查看器");
    static inline const QString Hint = QStringLiteral("PgUp/PgDn 切换订单 ←↑ 上一商品 →↓ 下一商品");
    static inline const QString LoadingText = QStringLiteral("正在加载图片……");
    static inline const QString NothingText = QStringLiteral("没有需要展示的商品信息");

    enum class TMove { PriorOrder, NextOrder, FirstOrder, LastOrder, PriorLine, NextLine };

    TOrderImageViewerController(TGridModel &trades, TGridModel &lines, IGoodsPicture &picture);

    // Reads the labels of the current line and asks for its picture.
    void Sync();
    // A key of the viewer (Qt::Key): moves as the key says, then synchronises; false for a key with no move
    // (it synchronises all the same).
    bool KeyPressed(int key);
    // Moves without synchronising.
    void Move(TMove move);
    // Places the loaded picture centred in a box of the given size; false (the loading text shown) while
    // it has not arrived.
    bool PlacePicture(const QSize &box);

    const QString &Receiver() const { return FReceiver; }
    const QString &Item() const { return FItem; }
    const QString &Quantity() const { return FQuantity; }
    const QString &Position() const { return FPosition; }
    const QString &OrderNumber() const { return FOrderNumber; }
    const QString &Loading() const { return FLoading; }
    bool LoadingVisible() const { return FLoadingVisible; }
    const QImage &Picture() const { return FPicture; }
    const QRect &PictureRect() const { return FPictureRect; }

private:
    bool HasLines() const;
    // Makes the order of row current and lets its lines follow before anything reads them.
    void GoToOrder(int row);
    void GoToLine(int row);

    TGridModel &FTrades;
    TGridModel &FLines;
    IGoodsPicture &FGoods;
    QString FReceiver;
    QString FItem;
    QString FQuantity;
    QString FPosition;
    QString FOrderNumber;
    QString FLoading = LoadingText;
    bool FLoadingVisible = true;
    QImage FPicture;
    QRect FPictureRect;
};
