// download_console_host.h — the main window's order download console: created once, hidden, at the
// window's creation; shown by the command "下载订单" (menu "订单") and by the signal "System.DownloadOrders";
// after every sign-in it pulls the recent Taobao orders when "Trade.Push.Top.Accept" is on.
#pragma once

class QMainWindow;

void AddDownloadConsole(QMainWindow &window);
