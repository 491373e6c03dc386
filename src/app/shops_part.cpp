// shops_part.cpp — the shop windows in the main window: the toolbar's "店铺授权" (and "System.ShopManager")
// and the settings centre's "店铺接口授权" open the shop list, from which shops are authorised, edited, reordered and removed; "Shop.Edit" (a kind
// and nick: a window that found the seller's contact data missing) opens the shop editor on that shop. It
// lives with the program because the account windows stand beside the workspace, not below it.
#include "accounts/shop_show_form.h"
#include "settings/setup_center_controller.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_parts.h"
#include "orders/workspace/main/startup_log.h"
#include "runtime/workers.h"

#include <QPointer>

namespace {

// Owns the shop list window for the main window's lifetime (made on first use and kept).
class TShopWindowsHost : public QObject {
public:
    TShopWindowsHost(TMainController &main, QWidget *window) : QObject(&main), FMain(main), FWindow(window)
    {
        Workers().Wait(
            QStringLiteral("Shop.Edit"),
            [this](TJob &job) {
                ShopList().EditShop(job.Params().ValueByName(QStringLiteral("kind")),
                                    job.Params().ValueByName(QStringLiteral("nick")));
            },
            this, true);
    }
    ~TShopWindowsHost() override
    {
        Workers().Clear(this);
        delete FShopList.data();
    }

    TfrmShopShow &ShopList()
    {
        if (!FShopList)
            FShopList = new TfrmShopShow(FMain.Dm(), FWindow);
        return *FShopList;
    }

private:
    TMainController &FMain;
    QPointer<QWidget> FWindow;
    QPointer<TfrmShopShow> FShopList;
};

} // namespace

VELMORA_MAIN_PART(ShopWindows)
{
    TMainController &c = main.Controller;
    auto *host = new TShopWindowsHost(c, main.Window);
    c.Commands().Add({.Name = QStringLiteral("sbShopManager"),
                      .Caption = QStringLiteral("店铺授权"),
                      .Places = {TCommandPlace::Toolbar(300)},
                      .Signal = QStringLiteral("System.ShopManager"),
                      .Handler = [host] { host->ShopList().exec(); }});
    // The settings centre's "店铺接口授权" opens the same list.
    QPointer<TShopWindowsHost> shops(host);
    TSetupCenterController::RegisterDialog(QStringLiteral("店铺接口授权"), [shops](QWidget *) {
        if (shops)
            shops->ShopList().exec();
    });
    LogStartupStep(QStringLiteral("店铺授权窗口已加入（店铺授权）"));
}
