// grid_events.h — what the data module's grids do on their events: the order grid reports its statement
// to the audit when it opens and, as the current order changes, brings the order's lines and extended
// attributes along in one deferred reload however fast the user scrolls, and the goods picture of the
// current line once scrolling pauses; the item grid brings its SKUs.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class TDataSet;
class TDownloadCache;
class TGridModel;
class TfrmClientDm;

class TGridEvents : public QObject {
    Q_OBJECT
public:
    explicit TGridEvents(TfrmClientDm &dm, QObject *parent = nullptr);

    // The marketplaces' security audit of an order query (action "查询订单" and the rows shown).
    using TOrderAccessReporter = std::function<void(const QString &action, const TDataSet &rows)>;
    void SetOrderAccessReporter(TOrderAccessReporter reporter) { FReportOrder = std::move(reporter); }

    // The audit record of the order grid's statement: the receiver columns named as downloaded.
    static QString AuditSql(const QString &sql);

    // Deferred reloads of the current order's details run so far (one per pause in scrolling).
    int ReloadCount() const { return FReloadCount; }
    bool ReloadQueued() const { return FFetchOrders; }

    // The goods picture loads only while the window's picture panel is visible.
    void SetPicturePanelVisible(bool visible) { FPicturePanelVisible = visible; }
    // Where pictures come from (the program's download cache unless set).
    void SetDownloadCache(TDownloadCache *cache) { FCache = cache; }
    // The image servers of relative JD picture paths ("jfs/..."), in the order they are tried.
    static QStringList DefaultJdImagePrefixes();
    void SetJdImagePrefixes(const QStringList &prefixes) { FJdPrefixes = prefixes; }
    // The pause in scrolling the order lines after which the current line's picture loads.
    static constexpr int PictureDelayMs = 50;
    bool PictureDelayRunning() const { return FImageTimer.isActive(); }
    // Loads the current line's picture (the tick of the delay).
    void LoadGoodsImage();
    // The address of the picture last asked for.
    const QString &ActiveImageUrl() const { return FActiveImageUrl; }

signals:
    // After a reload: the extended attributes of the order (name=value lines) and the caption of their
    // tab; visible is false when the order has none.
    void ExtAttrsChanged(const QString &caption, const QStringList &lines, bool visible);
    // The goods picture is to be cleared (the order grid closed, an order without lines).
    void PictureCleared();
    // The current line has no picture: the "no picture" image is shown.
    void PictureMissing();
    // The current line's picture is in file (already checked to be an image by its content type).
    void PictureReady(const QString &file);

private:
    void TradeOpened();
    void TradeScrolled();
    void TradeDataChanged();
    void ReloadOrderDetails();
    void ShowExtAttrs(const QString &tid, const QString &kind, const QString &nick);
    void ItemScrolled();
    void LinesScrolled();
    void ClearPicture();
    void PictureArrived(const QString &url, const QString &file, const QString &contentType);

    TfrmClientDm &FDm;
    TGridModel &FTrade;
    TGridModel &FOrders;
    TGridModel &FItems;
    TGridModel &FSkus;
    TOrderAccessReporter FReportOrder;
    bool FFetchOrders = false;
    bool FFetchOrdersNeeded = false;
    int FReloadCount = 0;
    TDownloadCache *FCache = nullptr;
    QStringList FJdPrefixes = DefaultJdImagePrefixes();
    QTimer FImageTimer;
    QString FActiveImageUrl;
    bool FPicturePanelVisible = false;
    bool FPictureShown = false;
};
