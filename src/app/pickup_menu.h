// pickup_menu.h — the main window's way to Cainiao's parcel pickup and to the order full-link push: a
// "菜鸟" menu with "菜鸟官方发货" (the pickup panel of the first Taobao shop of this client) and
// "订单全链路" (one entry per warehouse step, for the selected Taobao orders); once signed in the pickup
// notice is fetched.
#pragma once

class QMainWindow;

void AddPickupMenu(QMainWindow &window);
