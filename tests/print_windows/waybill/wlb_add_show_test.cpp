// The sender-address list window over the data module's address grid on both backends: every row by shop,
// courier and priority (as a number), the pop-up's entries for the current row, switching a row off and on
// again (the old priority is not restored), deleting the last row, and in-place edits limited to the
// table's own columns.
#include "data/db_test.h"

#include "data/grids/grid_model.h"
#include "print_windows/waybill/wlb_add_api.h"
#include "print_windows/waybill/wlb_add_show_form.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>

namespace {

// Rows are written through TWlbAddApi and read back through the data module's grid model, so the
// tests also check that both work on the same table.
class WlbAddShowTest : public ShippedDbTest {
protected:
    void Add(const QString &nick, const QString &code, const QString &address, const QString &priority)
    {
        TWlbAddApi(&Db()).Insert(QStringLiteral("1"), nick, QStringLiteral("Top"), code, QStringLiteral("圆通速递"),
                                 QStringLiteral("2"), QStringLiteral("B1"), address, QStringLiteral("浙江省"),
                                 QStringLiteral("杭州市"), QStringLiteral("西湖区"), QString(), QStringLiteral("文一西路"),
                                 priority, QString(), QString(), QString(), QString(), QString(), QStringLiteral("网点"),
                                 QString());
    }

    // Fetches everything first, so that rowCount() covers the whole result and not just the rows
    // loaded so far. Values are trimmed, so blanks around a value do not affect the comparison.
    static QStringList Column(TGridModel *model, const QString &column)
    {
        model->FetchAll();
        QStringList values;
        for (int row = 0; row < model->rowCount(); ++row)
            values << model->Value(row, column).toString().trimmed();
        return values;
    }
};

// Shop sorts first, then courier, then priority: a/YTO gives -1, 2, 10, followed by a/ZTO and then
// b. As text, a10 would come before a2.
TEST_P(WlbAddShowTest, ListsEveryRowByShopCourierAndPriorityAsANumber)
{
    Add(QStringLiteral("b"), QStringLiteral("YTO"), QStringLiteral("b1"), QStringLiteral("1"));
    Add(QStringLiteral("a"), QStringLiteral("ZTO"), QStringLiteral("a-z"), QStringLiteral("1"));
    Add(QStringLiteral("a"), QStringLiteral("YTO"), QStringLiteral("a10"), QStringLiteral("10"));
    Add(QStringLiteral("a"), QStringLiteral("YTO"), QStringLiteral("a2"), QStringLiteral("2"));
    Add(QStringLiteral("a"), QStringLiteral("YTO"), QStringLiteral("aoff"), QStringLiteral("-1"));
    TWlbAddShowController controller(Dm());
    controller.Show();
    EXPECT_EQ(Column(controller.Model(), QStringLiteral("top_address_id")),
              (QStringList{QStringLiteral("aoff"), QStringLiteral("a2"), QStringLiteral("a10"), QStringLiteral("a-z"),
                           QStringLiteral("b1")}));
    EXPECT_TRUE(TWlbAddShowController::IsSwitchedOff(controller.Model()->Value(0, QStringLiteral("top_show_priority"))));
    EXPECT_FALSE(TWlbAddShowController::IsSwitchedOff(controller.Model()->Value(1, QStringLiteral("top_show_priority"))));
    // Zero is not off, which agrees with the api's lists and lookup.
    EXPECT_FALSE(TWlbAddShowController::IsSwitchedOff(QVariant(0)));
}

TEST_P(WlbAddShowTest, ThePopUpSwitchesTheCurrentRowAndDeletesIt)
{
    Add(QStringLiteral("a"), QStringLiteral("YTO"), QStringLiteral("a5"), QStringLiteral("5"));
    TfrmWlbAddShow window(Dm());
    window.Controller().Show();
    TGridModel *model = window.Controller().Model();
    // The pop-up's entries depend on the current row, so one is chosen before the menu is asked
    // for.
    model->SetCurrentRow(0);

    QMenu *menu = window.PopupMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(window.ToggleAction()->isVisible());
    // The entry names what a click will do, not the present state: the row is on with priority 5,
    // so it offers "禁用" (disable).
    EXPECT_EQ(window.ToggleAction()->text(), QStringLiteral("禁用"));
    EXPECT_TRUE(window.DeleteAction()->isEnabled());

    window.ToggleAction()->trigger();
    // Read without a Reload() in between, so the action itself has to bring the model up to date.
    EXPECT_EQ(Column(model, QStringLiteral("top_show_priority")), QStringList{QStringLiteral("-1")});
    // Called for its effect on the actions: the caption is checked only after the menu has been
    // asked for again.
    window.PopupMenu();
    EXPECT_EQ(window.ToggleAction()->text(), QStringLiteral("启用"));
    window.ToggleAction()->trigger();
    EXPECT_EQ(Column(model, QStringLiteral("top_show_priority")), QStringList{QStringLiteral("1")});

    // Chosen again so that the delete does not depend on where the two toggles left the current
    // row.
    model->SetCurrentRow(0);
    window.DeleteAction()->trigger();
    EXPECT_EQ(model->rowCount(), 0);
    // With no row left there is no state to switch, so the toggle entry is hidden, while the
    // delete entry is disabled.
    window.PopupMenu();
    EXPECT_FALSE(window.ToggleAction()->isVisible());
    EXPECT_FALSE(window.DeleteAction()->isEnabled());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("电子面单地址库列表"));
}

// Post() returns an empty string on success and a message when it refuses the edit.
TEST_P(WlbAddShowTest, EditsArePostedToTheTablesOwnColumnsOnly)
{
    Add(QStringLiteral("a"), QStringLiteral("YTO"), QStringLiteral("a1"), QStringLiteral("1"));
    TWlbAddShowController controller(Dm());
    controller.Show();
    // The quote and the dashes must arrive as plain text, which holds only if the value is not
    // pasted into the statement.
    EXPECT_EQ(controller.Post(0, QStringLiteral("top_seller_address"), QStringLiteral("文二路 2 号'; --")), QString());
    EXPECT_FALSE(controller.Post(0, QStringLiteral("top_wlb_add_id"), 7).isEmpty());
    // A column name cannot be bound like a value, so a text that is not exactly one of the allowed
    // names has to be refused.
    EXPECT_FALSE(controller.Post(0, QStringLiteral("top_seller_address = 'x', top_name"), QStringLiteral("y")).isEmpty());
    // Reloaded so that the checks see what the database holds, not what the grid kept from the
    // edit.
    controller.Model()->Reload();
    EXPECT_EQ(Column(controller.Model(), QStringLiteral("top_seller_address")), QStringList{QStringLiteral("文二路 2 号'; --")});
    EXPECT_EQ(Column(controller.Model(), QStringLiteral("top_name")), QStringList{QStringLiteral("网点")});
}

// QDialog on its own treats Escape as a rejection, so Accepted depends on the window handling the
// key itself.
TEST_P(WlbAddShowTest, EscapeClosesTheWindowAsAccepted)
{
    TfrmWlbAddShow window(Dm());
    window.show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent() delivers the key before it returns, so the result can be read at once without
    // running an event loop.
    QCoreApplication::sendEvent(&window, &escape);
    EXPECT_EQ(window.result(), int(QDialog::Accepted));
}

VELMORA_DB_TEST_SUITE(WlbAddShowTest);

} // namespace
