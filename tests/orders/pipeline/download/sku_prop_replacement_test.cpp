// The SKU property-name replacement: the matching of its rules (longest key, case rule, templates), the
// rules kept in top_attrs on both backends, and the editor's CSV files, one made by hand read in and the
// exported one read back by Python's csv reader.
#include "orders/pipeline/download/sku_prop_replacement.h"
#include "orders/pipeline/download/sku_prop_replace_controller.h"

#include "data/db_test.h"
#include "data/query/aq_api.h"
#include "data/schema_test_support.h"
#include "platform/helpers/local_settings.h"
#include "runtime/json.h"
#include "test_prompts.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>

namespace {

// The rules live in the top_attrs table of the test database, while the case rule and the template
// live in a settings file of the test's own temporary directory. A test has to prepare both before
// it loads a replacement object.
class SkuPropReplacementTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // A skip raised in the base SetUp ends only that function, so it has to be asked about
        // here before anything else is built.
        if (IsSkipped())
            return;
        settings = std::make_unique<TLocalSettings>(dir.filePath("config.settings"));
    }
    // A fresh object over the stored rules, with the case rule and template given.
    std::unique_ptr<TSkuPropReplacement> Replacement(bool caseSensitive = false, const QString &pattern = QString())
    {
        settings->SetByPath(TSkuPropReplacement::CaseSensitiveSetting, TJson(caseSensitive));
        settings->SetByPath(TSkuPropReplacement::OrderSetting, TJson(pattern));
        auto r = std::make_unique<TSkuPropReplacement>(&Db(), settings.get());
        // The rules come from the table and not from the object that saved them, so a test using
        // this helper also proves the round trip through the database.
        r->LoadItems();
        return r;
    }
    int StoredRules() { return Dm().QueryValue("SELECT COUNT(*) FROM top_attrs WHERE src_table = 'prop_replaces' AND type_id = 100000").toInt(); }

    // Declared before settings, and so destroyed after it: the settings object is gone before its
    // directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<TLocalSettings> settings;
};
VELMORA_DB_TEST_SUITE(SkuPropReplacementTest);

// The rules are "key=value" lines as SaveItems takes them. With an empty pattern each replacement
// stays where its key stood.
struct TReplaceCase {
    const char *name;
    QStringList rules;
    bool caseSensitive;
    const char *pattern;
    const char *input;
    const char *output;
};

// In 尺码XL 颜色黑色 the rules find XL and then 黑色, so %Replacement% is "XB": the order of the text, not
// of the rule list. %Remain% is what is left, "尺码 颜色". The sorted macros order the replacement
// values instead, giving "BA" or "AB" for the same two hits. Numbered macros count from 1, so
// %Replacement2% is "B", an unknown macro becomes empty and %Origin% is the input, which makes
// "B--甲乙丙".
const std::vector<TReplaceCase> ReplaceCases = {
    {"LongestKeyWins", {"红色=红", "红色加绒=红绒"}, false, "", "红色加绒 XL", "红绒 XL"},
    {"ShorterKeyWhereTheLongerDoesNotFit", {"红色=红", "红色加绒=红绒"}, false, "", "红色加厚 XL", "红加厚 XL"},
    {"EmptyReplacementRemovesAndTrims", {"颜色分类:=", "尺码:="}, false, "", "颜色分类:黑色 尺码:XL", "黑色 XL"},
    {"CaseRuleOffFoldsAscii", {"xl=加大"}, false, "", "黑色 XL", "黑色 加大"},
    {"CaseRuleOnComparesExactly", {"xl=加大"}, true, "", "黑色 XL", "黑色 XL"},
    {"NonAsciiLettersAreComparedExactly", {"ｘｌ=加大"}, false, "", "黑色 ＸＬ", "黑色 ＸＬ"},
    {"ReplacementsToTheFront", {"黑色=B", "XL=X"}, false, "%Replacement%%Remain%", "尺码XL 颜色黑色", "XB尺码 颜色"},
    {"ReplacementsToTheEnd", {"黑色=B", "XL=X"}, false, "%Remain%%Replacement%", "尺码XL 颜色黑色", "尺码 颜色XB"},
    {"SortedDescendingToTheFront", {"甲=A", "乙=B"}, false, "%SortedReplacement:Desc%%Remain%", "甲乙丙", "BA丙"},
    {"SortedAscendingToTheFront", {"甲=B", "乙=A"}, false, "%SortedReplacement%%Remain%", "甲乙丙", "AB丙"},
    {"NumberedAndUnknownMacros", {"甲=A", "乙=B"}, false, "%Replacement2%-%Nothing%-%Origin%", "甲乙丙", "B--甲乙丙"},
    {"NoRuleMatchesTheTextIsTrimmed", {"甲=A"}, false, "", "  丙丁 ", "丙丁"},
    {"EmptyInput", {"甲=A"}, false, "", "", ""},
};

} // namespace

TEST_P(SkuPropReplacementTest, ReplaceFollowsTheRulesTheCaseRuleAndTheTemplate)
{
    for (const TReplaceCase &c : ReplaceCases) {
        // Clears what the previous case stored, so that each case is saved into an empty table.
        Exec("DELETE FROM top_attrs");
        TSkuPropReplacement(&Db(), settings.get()).SaveItems(c.rules);
        const auto r = Replacement(c.caseSensitive, QString::fromUtf8(c.pattern));
        // All cases share one test, so the case name goes into the message, and EXPECT lets the
        // later cases run after a failure.
        EXPECT_EQ(r->Replace(QString::fromUtf8(c.input)), QString::fromUtf8(c.output)) << c.name;
    }
}

TEST_P(SkuPropReplacementTest, RulesAreStoredTrimmedAndOnlyChangesAreWritten)
{
    TSkuPropReplacement r(&Db(), settings.get());
    EXPECT_EQ(r.Replace("红色"), QStringLiteral("红色")) << "no rules: the text as it came";
    // Four lines go in and three rules are stored: " =空键" has a key of blanks, which is empty once
    // trimmed.
    EXPECT_GT(r.SaveItems({" 红色 = 红 ", "蓝色=蓝", " =空键", "it's=它"}), 0);
    EXPECT_EQ(StoredRules(), 3) << "a blank key is left out";
    EXPECT_EQ(r.SaveItems({"红色=红", "蓝色=蓝", "it's=它"}), 0) << "an unchanged list writes nothing";
    // A later duplicate key in the table is ignored on load.
    Exec("INSERT INTO top_attrs (src_table, src_key, type_id, val) VALUES ('prop_replaces', ' 红色', 100000, '重复')");
    // The row just inserted has a leading blank in its key, so it equals 红色 only after trimming.
    // Loading must keep the first value: three items, and 红色 still becomes 红, not 重复.
    const auto loaded = Replacement();
    EXPECT_EQ(loaded->GetItems().size(), 3);
    EXPECT_EQ(loaded->Replace("红色it's"), QStringLiteral("红它"));

    // A removed rule is deleted and stops at once; a changed value is updated.
    EXPECT_EQ(r.SaveItems({"红色=大红", "it's=它"}), 2);
    // No LoadItems call comes between: SaveItems updates the object's own rules too. The count of
    // 2 above is one deletion (蓝色) and one update (红色), while it's is unchanged and not counted.
    EXPECT_EQ(r.Replace("蓝色红色"), QStringLiteral("蓝色大红"));
    EXPECT_EQ(Dm().QueryValue("SELECT val FROM top_attrs WHERE src_table = 'prop_replaces' AND src_key = '红色' AND type_id = 100000").toString(),
              QStringLiteral("大红"));
    EXPECT_EQ(Dm().QueryValue("SELECT COUNT(*) FROM top_attrs WHERE src_key = '蓝色'").toInt(), 0);
}

TEST_P(SkuPropReplacementTest, TheEditorSavesItsRulesCaseRuleAndTemplateAndTestsThem)
{
    TTestPrompts prompts;
    TSkuPropReplacement r(&Db(), settings.get());
    r.SaveItems({"红色=红", "XL=加大"});
    settings->SetByPath(TSkuPropReplacement::OrderSetting, TJson(QStringLiteral("%Remain%%Replacement%")));
    // The editor shows what the replacement object holds, so rules and template are stored and
    // loaded before the editor is built.
    r.LoadItems();
    TSkuPropReplaceController editor(r, prompts, settings.get());
    editor.Load();
    ASSERT_EQ(editor.Rows().size(), 2u);
    EXPECT_EQ(editor.Choice(), 2) << "the choice whose template is the current one";

    // Keys stay unique.
    editor.AddRow();
    // A refused key leaves the new row in place, so the same row can take another key two lines
    // down.
    EXPECT_FALSE(editor.SetKey(editor.CurrentRow(), "红色"));
    EXPECT_FALSE(prompts.informed.isEmpty());
    EXPECT_TRUE(editor.SetKey(editor.CurrentRow(), "蓝色"));
    editor.SetValue(editor.CurrentRow(), "蓝");
    // Quick search moves to the next row whose line holds the text, wrapping to the top.
    editor.SetCurrentRow(2);
    // The search starts at the last of three rows, so reaching row 0 proves the wrap. A text found
    // nowhere, as below, leaves the current row alone.
    editor.Find("红");
    EXPECT_EQ(editor.CurrentRow(), 0);
    editor.Find("没有这个");
    EXPECT_EQ(editor.CurrentRow(), 0);

    editor.SetCaseSensitive(true);
    editor.SetChoice(0);
    ASSERT_TRUE(editor.Save());
    EXPECT_EQ(StoredRules(), 3);
    EXPECT_TRUE(settings->BoolByPath(TSkuPropReplacement::CaseSensitiveSetting, false));
    // Choice 0 is stored as an empty template, the setting that leaves replacements in place.
    EXPECT_TRUE(settings->ValueByPath(TSkuPropReplacement::OrderSetting).isEmpty());

    prompts.input = QStringLiteral("红色 xl 蓝色");
    editor.Test();
    // Only XL is a key, so with the case rule on the lower-case xl stays. With the rule off it
    // would have become 加大.
    EXPECT_EQ(prompts.Last(), QStringLiteral("替换结果：\n\n红 xl 蓝")) << "the case rule is on now";
}

TEST_P(SkuPropReplacementTest, CsvFilesMadeByHandAreReadAndTheExportReadsBackElsewhere)
{
    TTestPrompts prompts;
    TSkuPropReplacement r(&Db(), settings.get());
    TSkuPropReplaceController editor(r, prompts, settings.get());
    editor.Load();

    // A file as a seller types it in a spreadsheet: GBK without a mark, a quoted key with a comma in it,
    // quotes doubled, blanks around the fields, a blank line.
    const QString hand = dir.filePath("hand.csv");
    {
        // The inner block closes the file, which flushes it to disk before Import opens it.
        QFile f(hand);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QStringEncoder gbk("GB18030");
        f.write(gbk(QStringLiteral("\"a,b\",c\r\n 红色 , 红 \r\n\r\n\"说\"\"明\"\"\",\"x,y\"\r\n颜色分类:,\r\n")));
    }
    ASSERT_TRUE(editor.Import(hand));
    // Rows keep the order of the file, the blank line gives no row, and a line ending in a comma
    // gives a rule with an empty value.
    const std::vector<TSkuPropReplaceController::TRow> expected = {
        {"a,b", "c"}, {"红色", "红"}, {"说\"明\"", "x,y"}, {"颜色分类:", ""}};
    EXPECT_EQ(editor.Rows(), expected);

    // Importing again over rules asks whether to merge: No replaces them.
    const QString more = dir.filePath("more.csv");
    {
        QFile f(more);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\xEF\xBB\xBF\xE7\xBA\xA2\xE8\x89\xB2,\xE5\xA4\xA7\xE7\xBA\xA2\n");  // UTF-8 with a mark: 红色,大红
    }
    prompts.answer = true;
    ASSERT_TRUE(editor.Import(more));
    // The merge updates 红色 where it stands, at index 1, and adds no fifth row.
    EXPECT_EQ(editor.Rows().size(), 4u);
    EXPECT_EQ(editor.Rows()[1].second, QStringLiteral("大红")) << "merged: the key gets the new value";
    EXPECT_EQ(prompts.asked.last(), QStringLiteral("导入规则|是否将导入的内容合并到已有的规则中？"));

    // The name is given without a suffix; the export adds ".csv" itself.
    ASSERT_TRUE(editor.Export(dir.filePath("out")));
    ASSERT_TRUE(QFile::exists(dir.filePath("out.csv")));
    QProcess python;
    // An independent reader checks the quoting. The utf-8-sig codec drops a leading mark if there
    // is one, and newline='' leaves the line ends to the csv module.
    python.start("python3", {"-c",
                             "import csv,sys\n"
                             "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                             "    for row in csv.reader(f): print('|'.join(row))\n",
                             dir.filePath("out.csv")});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // "颜色分类:|" shows that a rule with an empty value is still exported with two columns.
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
              QStringList({"a,b|c", "红色|大红", "说\"明\"|x,y", "颜色分类:|"}));

    prompts.answer = false;
    ASSERT_TRUE(editor.Import(more));
    EXPECT_EQ(editor.Rows().size(), 1u) << "not merged: the editor cleared first";
}

// A source text holding "=" (the marketplace's "尺码=XL") is a rule of its own, saved, loaded back and
// shown whole.
TEST_P(SkuPropReplacementTest, ASourceTextHoldingAnEqualsSignIsSavedWhole)
{
    TTestPrompts prompts;
    TSkuPropReplacement r(&Db(), settings.get());
    TSkuPropReplaceController editor(r, prompts, settings.get());
    editor.Load();
    editor.AddRow();
    ASSERT_TRUE(editor.SetKey(editor.CurrentRow(), QStringLiteral("尺码=XL")));
    // Joined as one line this rule would read 尺码=XL=加大=码, which cannot be split again without
    // knowing where the key ends. Both halves therefore hold an equals sign.
    editor.SetValue(editor.CurrentRow(), QStringLiteral("加大=码"));
    ASSERT_TRUE(editor.Save());
    EXPECT_EQ(Dm().QueryValue("SELECT src_key FROM top_attrs WHERE src_table = 'prop_replaces'").toString(), QStringLiteral("尺码=XL"));
    EXPECT_EQ(Dm().QueryValue("SELECT val FROM top_attrs WHERE src_table = 'prop_replaces'").toString(), QStringLiteral("加大=码"));

    const auto loaded = Replacement();
    EXPECT_EQ(loaded->Replace(QStringLiteral("颜色:红 尺码=XL")), QStringLiteral("颜色:红 加大=码"));
    // This editor works on the loaded object, so what it shows has been through the table and not
    // through the first editor.
    TSkuPropReplaceController again(*loaded, prompts, settings.get());
    again.Load();
    const std::vector<TSkuPropReplaceController::TRow> expected = {{QStringLiteral("尺码=XL"), QStringLiteral("加大=码")}};
    EXPECT_EQ(again.Rows(), expected);
    // Saving unchanged rows is a second chance to split at the wrong sign, for example into the
    // key 尺码. The rule count below stays at one only if the key is kept whole.
    EXPECT_EQ(again.Save(), true);
    EXPECT_EQ(StoredRules(), 1) << "saved again unchanged: the same one rule";
}

TEST(SkuPropCompareTest, AKeyThatIsAPrefixComparesLowerAndCountsItsMatch)
{
    const auto c = TSkuPropReplacement::ComparePrefix(u"红色", u"红色加绒", false);
    EXPECT_LT(c.Difference, 0);
    // Both characters of 红色 match before the key ends, so Matched is 2 although the comparison is
    // not equal.
    EXPECT_EQ(c.Matched, 2);
    // The same pair is compared twice with only the case flag changed, so the difference can come
    // from nothing else.
    EXPECT_EQ(TSkuPropReplacement::ComparePrefix(u"xl", u"XL", false).Difference, 0);
    EXPECT_NE(TSkuPropReplacement::ComparePrefix(u"xl", u"XL", true).Difference, 0);
}
