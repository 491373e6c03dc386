// The small widgets the windows are built from: date and time formats that fit the program's texts,
// digits-only boxes, tick lists, column drop-downs, the drop-down tree, flashing with its hint, the
// keyword suggestions and the presets store with its manager.
#include "runtime/clock.h"
#include "ui/check_list_box.h"
#include "ui/column_combo_box.h"
#include "ui/date_time_picker.h"
#include "ui/drop_down_tree.h"
#include "ui/flash_controler.h"
#include "ui/image_button.h"
#include "ui/masked_edit.h"
#include "ui/presets.h"
#include "ui/suggestion_popup.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QCheckBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The choice depends on how the given day looks in the system format, not on the format alone;
// that is why each case carries its own day. Where the text lacks the shape, the program's own
// format is returned.
TEST(DateTimeFormats, TheSystemFormatIsUsedOnlyWhereItGivesTheProgramsShape)
{
    struct TCase { const char *format; QDate day; const char *shown; };
    // The shape is that of "2026-11-15": ten characters with dashes. The order of the parts does
    // not matter, so dd-MM-yyyy passes. "5 Jan 2026" also has ten characters, yet it has no dashes
    // and falls back.
    const TCase dates[] = {
        {"yyyy-MM-dd", QDate(2026, 1, 5), "yyyy-MM-dd"},
        {"yyyy/MM/dd", QDate(2026, 11, 15), "yyyy-MM-dd"},   // slashes
        {"yyyy-M-d", QDate(2026, 1, 5), "yyyy-MM-dd"},      // "2026-1-5" is too short today
        {"yyyy-M-d", QDate(2026, 11, 15), "yyyy-M-d"},      // "2026-11-15" has the shape
        {"dd-MM-yyyy", QDate(2026, 1, 5), "dd-MM-yyyy"},
        {"d MMM yyyy", QDate(2026, 1, 5), "yyyy-MM-dd"},
    };
    for (const TCase &c : dates)
        EXPECT_EQ(TDateTimeFormats::DateFormat(QString::fromLatin1(c.format), c.day), QString::fromLatin1(c.shown)) << c.format;

    EXPECT_EQ(TDateTimeFormats::TimeFormat(QStringLiteral("HH:mm:ss"), QTime(9, 5, 0)), QStringLiteral("HH:mm:ss"));
    // At nine o'clock H gives "9:05:00", one character short, so the padded format is used. At
    // 19:05 the same format gives "19:05:00" and is kept.
    EXPECT_EQ(TDateTimeFormats::TimeFormat(QStringLiteral("H:mm:ss"), QTime(9, 5, 0)), QStringLiteral("HH:mm:ss"));
    EXPECT_EQ(TDateTimeFormats::TimeFormat(QStringLiteral("H:mm:ss"), QTime(19, 5, 0)), QStringLiteral("H:mm:ss"));
    EXPECT_EQ(TDateTimeFormats::TimeFormat(QStringLiteral("h:mm AP"), QTime(19, 5, 0)), QStringLiteral("HH:mm:ss"));

    TManualClock clock(QDateTime(QDate(2026, 3, 8), QTime(8, 1, 2)));
    // The pickers take their starting value from the program's clock. The override is declared
    // after the clock and so is destroyed before it.
    TClockOverride useClock(clock);
    TDateTimePicker date(TDateTimePicker::TKind::Date);
    EXPECT_EQ(date.date(), QDate(2026, 3, 8));
    EXPECT_EQ(date.text().size(), 10);
    TDateTimePicker time(TDateTimePicker::TKind::Time);
    EXPECT_EQ(time.time(), QTime(8, 1, 2));
    // The display format depends on the system the test runs on, so the expected text is built
    // with the picker's own format.
    EXPECT_EQ(time.text(), QDateTime(QDate(2026, 3, 8), QTime(8, 1, 2)).toString(time.displayFormat()));
}

// Unwanted characters are dropped one by one; the rest of the input is still taken.
TEST(DigitsEdit, TypedAndPastedTextKeepsOnlyItsDigits)
{
    TDigitsEdit edit;
    QTest::keyClicks(&edit, QStringLiteral("1a2 3-"));
    EXPECT_EQ(edit.text(), QStringLiteral("123"));
    // The first character is a full-width 4. It is dropped and not converted, so the paste adds
    // 567 to the 123 already there.
    QApplication::clipboard()->setText(QStringLiteral("４5 6x7"));
    QTest::keySequence(&edit, QKeySequence::Paste);
    EXPECT_EQ(edit.text(), QStringLiteral("123567"));
    EXPECT_EQ(edit.Number(), 123567);
    edit.clear();
    // The argument is what an empty box returns.
    EXPECT_EQ(edit.Number(-1), -1);

    // The hook answers in place of the dialog, so the query returns without waiting for a user.
    // The answer depends on the caption, which shows that the caption reaches the hook.
    SetMaskedQueryAnswer([](const QString &caption, QString &value) {
        value = caption == QStringLiteral("重复打印权限") ? QStringLiteral("8888") : QString();
        return true;
    });
    QString entry;
    EXPECT_TRUE(InputMaskedQuery(nullptr, QStringLiteral("重复打印权限"), QStringLiteral("输入重复打印密码: "), entry));
    EXPECT_EQ(entry, QStringLiteral("8888"));
    // The hook outlives this test unless it is taken out, and it would then answer later queries.
    SetMaskedQueryAnswer(nullptr);
}

TEST(CheckListBox, AllInvertAndTheTickedTexts)
{
    TCheckListBox list;
    list.SetItems({QStringLiteral("北京"), QStringLiteral("天津"), QStringLiteral("河北省"), QStringLiteral("海外")});
    int changes = 0;
    QObject::connect(&list, &TCheckListBox::CheckedChanged, [&] { ++changes; });
    // 火星 is not among the items and is ignored without adding a row.
    list.SetCheckedTexts({QStringLiteral("天津"), QStringLiteral("海外"), QStringLiteral("火星")});
    EXPECT_EQ(list.CheckedTexts(), (QStringList{QStringLiteral("天津"), QStringLiteral("海外")}));
    list.InvertChecks();
    EXPECT_EQ(list.CheckedTexts(), (QStringList{QStringLiteral("北京"), QStringLiteral("河北省")}));
    list.CheckAll();
    EXPECT_EQ(list.CheckedTexts().size(), 4);
    // SetCheckedTexts, InvertChecks and CheckAll give one signal each, however many ticks they
    // change. Filling the list came before the connection, and UncheckAll follows after this
    // check.
    EXPECT_EQ(changes, 3);
    list.UncheckAll();
    EXPECT_TRUE(list.CheckedTexts().isEmpty());
}

TEST(ColumnComboBox, EntriesShowSeveralColumnsAndCarryAValue)
{
    TColumnComboBox box;
    box.SetColumns({QStringLiteral("店铺旺旺"), QStringLiteral("平台"), QStringLiteral("店铺名称")});
    // The last argument is the value carried by the row. It is not one of the visible columns, and
    // CurrentValue returns it later.
    box.AddRow({QStringLiteral("nick-a"), QStringLiteral("淘宝"), QStringLiteral("A 店")}, QStringLiteral("Top"));
    box.AddRow({QStringLiteral("nick-b"), QStringLiteral("拼多多"), QStringLiteral("B 店")}, QStringLiteral("Pdd"));
    EXPECT_EQ(box.RowCount(), 2);
    EXPECT_EQ(box.FindRow(QStringLiteral("nick-b")), 1);
    // The second argument picks the column to search; without it the first column is used, as in
    // the calls around this one.
    EXPECT_EQ(box.FindRow(QStringLiteral("B 店"), 2), 1);
    EXPECT_EQ(box.FindRow(QStringLiteral("nick-c")), -1);
    box.setCurrentIndex(1);
    // Of the several columns, the closed box shows the first.
    EXPECT_EQ(box.currentText(), QStringLiteral("nick-b"));
    EXPECT_EQ(box.CurrentValue().toString(), QStringLiteral("Pdd"));
    EXPECT_EQ(box.CurrentCell(1), QStringLiteral("拼多多"));
    EXPECT_EQ(box.ListView()->model()->columnCount(), 3);
}

TEST(DropDownTree, OnlyLeavesCanBeChosen)
{
    TDropDownTree tree;
    // The returned item is the parent for the nodes of this group; the group itself carries no
    // value.
    QStandardItem *cainiao = tree.AddGroup(QStringLiteral("菜鸟模板"));
    tree.AddNode(cainiao, QStringLiteral("中通一联单"), QStringLiteral("ZTO-1"));
    QStandardItem *pdd = tree.AddGroup(QStringLiteral("拼多多模板"));
    tree.AddNode(pdd, QStringLiteral("韵达"), QStringLiteral("YD-2"));
    QList<QVariant> chosen;
    QObject::connect(&tree, &TDropDownTree::Selected, [&](const QVariant &v) { chosen << v; });

    EXPECT_TRUE(tree.SelectValue(QStringLiteral("YD-2")));
    EXPECT_EQ(tree.SelectedText(), QStringLiteral("韵达"));
    // A group heading is refused, and so is an unknown value below. Both leave the earlier choice
    // in place.
    EXPECT_FALSE(tree.SelectIndex(cainiao->index()));
    EXPECT_FALSE(tree.SelectValue(QStringLiteral("none")));
    EXPECT_EQ(tree.SelectedValue().toString(), QStringLiteral("YD-2"));
    // One entry: the refused attempts sent no signal.
    EXPECT_EQ(chosen, QList<QVariant>{QStringLiteral("YD-2")});
}

// The test drives the flashing by hand: Step stands for a timer tick and the manual clock for the
// passing time, so nothing here waits in real time.
TEST(FlashControler, OneHelperPerControlTogglingUntilItsCountIsSpent)
{
    TManualClock clock;
    TClockOverride useClock(clock);
    // The instance is shared by the whole process, so the helper counts below hold only if no
    // earlier test left a control flashing.
    TFlashControler &flash = TFlashControler::Instance();
    QWidget window;
    auto *edit = new QLabel(QStringLiteral("运单号"), &window);
    // The two controls flash differently: the label through its window colour, the image button
    // through its fixed selected state.
    auto *button = new TImageButton(QIcon(), QStringLiteral("同步"), &window);
    window.show();
    // Read before the flashing starts, as the colour that must come back.
    const QColor before = edit->palette().color(QPalette::Window);

    FlashControl(edit, QStringLiteral("请先输入运单号"), 3);
    // The count becomes 4 rather than 3 + 4, and the empty text leaves the first hint standing.
    FlashControl(edit, QString(), 4);  // again: the same helper with the new count
    FlashControl(button, QString(), TFlashControler::Forever);
    EXPECT_EQ(flash.HelperCount(), 2);
    EXPECT_EQ(flash.Remaining(edit), 4);
    EXPECT_TRUE(flash.Running());
    EXPECT_TRUE(flash.HintShown());
    EXPECT_EQ(flash.HintWindow()->text(), QStringLiteral("请先输入运单号"));

    // Each Step is one toggle for every helper. With a count of 4 the label goes red, normal, red,
    // normal, and is then finished.
    flash.Step();
    EXPECT_EQ(edit->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_TRUE(button->FixedSelected());
    flash.Step();
    EXPECT_EQ(edit->palette().color(QPalette::Window), before);
    EXPECT_FALSE(button->FixedSelected());
    // The clock stands still until now, so the hint stayed up through the first two steps. The
    // next Step sees that its pause is over and hides it.
    clock.Advance(flash.HintHidePause);
    flash.Step();
    EXPECT_FALSE(flash.HintShown());
    flash.Step();  // the fourth toggle ends the label's helper, its colour restored
    EXPECT_FALSE(flash.IsFlashing(edit));
    EXPECT_EQ(edit->palette().color(QPalette::Window), before);
    // Only the button is left; its count is Forever, so it runs until it is cancelled.
    EXPECT_EQ(flash.HelperCount(), 1);

    CancelFlashControl(button);
    EXPECT_EQ(flash.HelperCount(), 0);
    // With the last helper gone, the controller stops running.
    EXPECT_FALSE(flash.Running());
    EXPECT_FALSE(button->FixedSelected());

    FlashControl(edit, QString(), 10);
    // Deleting a child takes it out of its parent's list, so the window does not delete the label
    // a second time.
    delete edit;  // a control that goes takes its helper along
    EXPECT_EQ(flash.HelperCount(), 0);
}

// Searching and taking happen when a key is released, and moving the cursor when it is pressed.
// Search returns the number of rows found, which bounds the cursor and decides whether the panel
// shows.
TEST(Suggestions, KeysSearchMoveAndTake)
{
    QStringList searched;
    QList<int> taken;
    // Captured by reference, so that the test can change the number of results later on.
    int rows = 3;
    TSuggestionController suggestions;
    suggestions.Search = [&](const QString &keyword) {
        searched << keyword;
        return rows;
    };
    suggestions.Take = [&](int row) { taken << row; };

    suggestions.KeyUp(Qt::Key_A, QStringLiteral("  红色 "));
    // The keyword reaches Search without its surrounding blanks.
    EXPECT_EQ(searched, QStringList{QStringLiteral("红色")});
    EXPECT_TRUE(suggestions.Visible());
    EXPECT_EQ(suggestions.Cursor(), 0);
    // The cursor stops at both ends and does not wrap: Up stays on row 0, and five times Down over
    // three rows ends on row 2.
    suggestions.KeyDown(Qt::Key_Up);
    EXPECT_EQ(suggestions.Cursor(), 0);
    for (int i = 0; i < 5; ++i)
        suggestions.KeyDown(Qt::Key_Down);
    EXPECT_EQ(suggestions.Cursor(), 2);
    suggestions.KeyUp(Qt::Key_Down, QStringLiteral("红色"));
    EXPECT_EQ(searched.size(), 1);  // releasing a cursor key searches nothing
    suggestions.KeyUp(Qt::Key_Return, QStringLiteral("红色"));
    // Return takes the row under the cursor, here the last one.
    EXPECT_EQ(taken, QList<int>{2});

    // A keyword of blanks only hides the panel.
    suggestions.KeyUp(Qt::Key_Space, QStringLiteral("   "));
    EXPECT_FALSE(suggestions.Visible());
    rows = 0;
    suggestions.KeyUp(Qt::Key_B, QStringLiteral("无此商品"));
    EXPECT_FALSE(suggestions.Visible());
    // With no results there is no row to take, so Enter leaves the count at the one row taken
    // earlier.
    suggestions.KeyUp(Qt::Key_Enter, QStringLiteral("无此商品"));
    EXPECT_EQ(taken.size(), 1);

    // The panel starts one pixel below the input box, 40 + 24 + 1 = 65, at the left edge of the
    // window whatever the box's own left is, with a fixed size.
    EXPECT_EQ(TSuggestionController::Placement(QRect(120, 40, 300, 24)), QRect(0, 65, 1000, 400));
}

TEST(SuggestionPopup, ThePanelFollowsTheInputBox)
{
    QWidget window;
    // Wide and high enough to hold the whole panel of 1000 by 400.
    window.resize(1200, 700);
    auto *input = new QLineEdit(&window);
    input->setGeometry(100, 30, 300, 24);
    QStandardItemModel model(2, 3);
    TSuggestionPopup popup(input, &model);
    // The popup takes its row count from here, so the number agrees with the two rows of the
    // model.
    popup.Controller().Search = [](const QString &) { return 2; };
    window.show();
    // keyClick sends press and release; the release starts the search that opens the panel.
    QTest::keyClick(input, Qt::Key_X);
    EXPECT_TRUE(popup.Grid()->isVisible());
    EXPECT_EQ(popup.Grid()->geometry(), QRect(0, 55, 1000, 400));
    EXPECT_FALSE(popup.Grid()->wordWrap());
}

// Each test gets its own temporary directory, which is removed together with the presets file when
// the fixture goes.
class PresetsTest : public testing::Test {
protected:
    QString FileName() const { return FDir.filePath("presets.config"); }
    QTemporaryDir FDir;
};

TEST_F(PresetsTest, StoreKeepsPresetsByIdentInTheUsersOrderInItsFile)
{
    auto adapter = std::make_shared<TDefaultJsonPresetAdapter>(FileName());
    // Makes the handler that fills a preset on saving. The inner lambda copies the value because
    // it is used after the outer call has returned.
    const auto fill = [](const QString &value) {
        return [value](IPresetAdapter &, TJson &preset) { preset.Set(QStringLiteral("keyValue"), TJson(value)); };
    };
    adapter->Save(QStringLiteral("BasicFilter"), QStringLiteral("顺丰"), fill("SF"));
    adapter->Save(QStringLiteral("BasicFilter"), QStringLiteral("中通"), fill("ZTO"));
    adapter->Save(QStringLiteral("BasicFilter"), QStringLiteral("韵达"), fill("YD"));
    // An existing name is refilled where it stands, so 顺丰 is still first when it is moved.
    adapter->Save(QStringLiteral("BasicFilter"), QStringLiteral("顺丰"), fill("SF2"));  // refilled in place
    // MoveTo takes the entry out and puts it in at the target: 顺丰, 中通, 韵达 becomes 中通, 韵达, 顺丰. The
    // exchange then gives 韵达, 中通, 顺丰.
    adapter->MoveTo(QStringLiteral("BasicFilter"), 0, 2);
    adapter->Exchange(QStringLiteral("BasicFilter"), 0, 1);
    adapter->Exchange(QStringLiteral("BasicFilter"), 0, 9);  // out of range: nothing
    adapter->Delete(QStringLiteral("AdvanceFilter"), 0);     // missing ident: nothing

    QFile file(FileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file starts with the UTF-8 byte order mark, followed by JSON indented by two blanks. The
    // brace can follow the last escape directly because it is not a hex digit.
    EXPECT_TRUE(file.readAll().startsWith("\xEF\xBB\xBF{\n  \"BasicFilter\""));
    file.close();

    // A second adapter on the same file sees only what was written to disk, so this also shows
    // that the changes above were stored without a separate save call.
    TDefaultJsonPresetAdapter reloaded(FileName());
    TPresetList list;
    EXPECT_EQ(reloaded.EnumPresets(QStringLiteral("BasicFilter"), list), 3);
    EXPECT_EQ(list[0].first, QStringLiteral("韵达"));
    EXPECT_EQ(list[1].first, QStringLiteral("中通"));
    EXPECT_EQ(list[2].first, QStringLiteral("顺丰"));
    EXPECT_EQ(list[2].second.ValueByName("keyValue"), QStringLiteral("SF2"));

    QString applied;
    bool editFlag = false;
    // Hands the preset at index 1 to the callback, together with the edit flag from the last
    // argument.
    reloaded.SetSelected(QStringLiteral("BasicFilter"), 1, [&](IPresetAdapter &, const TJson &preset, bool edit) {
        applied = preset.ValueByName("keyValue");
        editFlag = edit;
    }, true);
    EXPECT_EQ(applied, QStringLiteral("ZTO"));
    EXPECT_TRUE(editFlag);
    reloaded.Delete(QStringLiteral("BasicFilter"), 0);
    // Read by yet another adapter: the deletion reached the file at once.
    EXPECT_EQ(TDefaultJsonPresetAdapter(FileName()).EnumPresets(QStringLiteral("BasicFilter"), list), 2);
}

TEST_F(PresetsTest, ManagerCleansNamesAsksBeforeReplacingAndMovesByDrag)
{
    auto adapter = std::make_shared<TDefaultJsonPresetAdapter>(FileName());
    TPresetsController presets;
    presets.Prepare(adapter, QStringLiteral("AdvanceFilter"));
    int saves = 0;
    // Each save stores its running number, so the preset itself tells later which save filled it.
    presets.SaveHandler = [&](IPresetAdapter &, TJson &preset) { preset.Set(QStringLiteral("n"), TJson(++saves)); };
    QStringList asked;
    bool replace = false;
    // Stands in for the question to the user. It records what was asked and returns the current
    // value of replace, which the test switches later.
    presets.ConfirmReplace = [&](const QString &title, const QString &text, const QString &) {
        asked << title + u'|' + text;
        return replace;
    };

    // Full-width letters, digits, punctuation and blanks become their plain forms. Blanks at the
    // ends go, while the one inside stays.
    EXPECT_EQ(TPresetsController::CleanName(QStringLiteral("　ＡＢ１２　今天！ ")), QStringLiteral("AB12 今天!"));
    // Blanks only, full-width or not, clean to an empty name, and such a name cannot be saved.
    EXPECT_FALSE(presets.CanSave(QStringLiteral("　 ")));
    EXPECT_FALSE(presets.Save(QStringLiteral("　")));
    EXPECT_TRUE(presets.Save(QStringLiteral("ＳＦ")));
    EXPECT_TRUE(presets.Save(QStringLiteral("b")));
    EXPECT_TRUE(presets.Save(QStringLiteral("c")));
    EXPECT_EQ(presets.Names(), (QStringList{"SF", "b", "c"}));

    // The full-width name saved above was stored as SF, so this is a duplicate. The answer is no,
    // and the preset stays as it was.
    EXPECT_FALSE(presets.Save(QStringLiteral("SF")));
    // Only the duplicate led to a question; the three new names were saved without one.
    EXPECT_EQ(asked, QStringList{QStringLiteral("条件重名|您输入的名称[SF]已存在！")});
    replace = true;
    EXPECT_TRUE(presets.Save(QStringLiteral("SF")));
    EXPECT_EQ(presets.Names(), (QStringList{"SF", "b", "c"}));
    // The refused save did not reach the handler. The numbers are SF 1, b 2, c 3 and, after
    // replacing, SF 4.
    EXPECT_EQ(saves, 4);

    // A target beyond the end counts as the last place, so SF moves behind c.
    presets.Move(0, 99);  // dropped beyond the last item
    EXPECT_EQ(presets.Names(), (QStringList{"b", "c", "SF"}));
    // Read through a new adapter to see that the moved order is in the file too.
    EXPECT_EQ(TDefaultJsonPresetAdapter(FileName()).GetData()["AdvanceFilter"].NameAt(2), QStringLiteral("SF"));

    presets.Select(1);
    EXPECT_TRUE(presets.DeleteVisible());
    EXPECT_EQ(presets.SelectedName(), QStringLiteral("c"));
    presets.DeleteSelected();  // no question
    EXPECT_EQ(presets.Names(), (QStringList{"b", "SF"}));
    // Deleting clears the selection instead of passing it to a neighbour, so the delete button
    // disappears.
    EXPECT_FALSE(presets.DeleteVisible());

    int applied = -1;
    EXPECT_FALSE(presets.Apply(0, false));  // no apply handler
    presets.ApplyHandler = [&](IPresetAdapter &, const TJson &preset, bool) { applied = int(preset.IntByName("n")); };
    // After c was deleted, index 1 is SF; its number 4 comes from the save that replaced it.
    EXPECT_TRUE(presets.Apply(1, false));
    EXPECT_EQ(applied, 4);
}

TEST_F(PresetsTest, OpeningTheManagerAgainClosesTheOpenOneOfTheSameIdent)
{
    // The manager is opened without an adapter argument and works on this process-wide default.
    SetDefaultPresetAdapter(std::make_shared<TDefaultJsonPresetAdapter>(FileName()));
    QWidget window;
    auto *anchor = new QPushButton(QStringLiteral("预设"), &window);
    window.show();
    // QPointer turns null when its window is destroyed, which lets the test see which managers are
    // gone.
    QPointer<TfrmPresets> first = ShowPresetManager(anchor, QStringLiteral("BasicFilter"), true, nullptr, nullptr);
    QPointer<TfrmPresets> other = ShowPresetManager(anchor, QStringLiteral("AdvanceFilter"), false, nullptr, nullptr);
    QPointer<TfrmPresets> second = ShowPresetManager(anchor, QStringLiteral("BasicFilter"), true, nullptr, nullptr);
    // Closed managers are deleted later through the event queue. No event loop runs here, so the
    // pending deletions have to be carried out by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    // A manager for another ident is not affected; only the one with the same ident is replaced.
    EXPECT_FALSE(other.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(second->EditOption()->isVisible());
    EXPECT_FALSE(second->SaveButton()->isEnabled());
    // Blanks only count as no name, so the save button stays disabled.
    second->NameEdit()->setText(QStringLiteral("  "));
    EXPECT_FALSE(second->SaveButton()->isEnabled());
    second->NameEdit()->setText(QStringLiteral("我的条件"));
    ASSERT_TRUE(second->SaveButton()->isEnabled());
    // Supplies the preset's content for the click below; it is set on the open manager's
    // controller.
    second->Controller().SaveHandler = [](IPresetAdapter &, TJson &preset) { preset.Set(QStringLiteral("x"), TJson(1)); };
    second->SaveButton()->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A successful save closes the manager, again through a deferred deletion.
    EXPECT_TRUE(second.isNull());
    TPresetList list;
    EXPECT_EQ(DefaultPresetAdapter()->EnumPresets(QStringLiteral("BasicFilter"), list), 1);
    // The default adapter would otherwise outlive the test and point to a file in a directory that
    // goes with the fixture.
    SetDefaultPresetAdapter(nullptr);
}

} // namespace
