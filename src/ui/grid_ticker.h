// grid_ticker.h — a tick in a grid's check column over a shared table: the tick is top_xuanzhong and
// top_lock_uid of the row itself, taken and released through the table API, which refuses rows another
// user holds; the grid model then holds the values the database has.
#pragma once

#include <QString>

class TGridModel;
class TMyTableXuanZhongApi;

class TGridTicker {
public:
    TGridTicker(TGridModel &model, TMyTableXuanZhongApi &api) : FModel(model), FApi(api) {}

    // Toggles the tick of a row of the grid model. Empty when done or when there is nothing to toggle;
    // else the text for the user (the holder, a deleted row, a row that changed and is gone).
    // ticked, when given, is the row's tick afterwards.
    QString Toggle(int row, bool *ticked = nullptr);

private:
    TGridModel &FModel;
    TMyTableXuanZhongApi &FApi;
};
