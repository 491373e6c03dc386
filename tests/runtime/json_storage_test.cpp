// Parsed values keep their strings in the document's shared buffer and their nodes in a block owned by
// the parsed root: these cases check that writing, copying, moving and threads never see that storage.
#include "runtime/json.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace {

const char kOrders[] = R"({"trades":[{"tid":1,"status":"WAIT","buyer":"买家1","orders":[{"oid":11,"title":"连衣裙"}]},)"
                       R"({"tid":2,"status":"SENT","buyer":"买家2","orders":[{"oid":21,"title":"T恤"},{"oid":22}]}],)"
                       R"("total":2,"note":"x"})";

// The same value rebuilt from QStrings, so it is held the way values built by code are.
TJson Rebuilt(const TJson &value)
{
    if (value.IsString())
        return TJson(value.AsString());
    if (value.IsArray()) {
        TJson array = TJson::Array();
        for (int i = 0; i < value.Count(); ++i)
            array.Add(Rebuilt(value[i]));
        return array;
    }
    if (value.IsObject()) {
        TJson object = TJson::Object();
        for (int i = 0; i < value.Count(); ++i)
            object.Add(value.NameAt(i), Rebuilt(value[i]));
        return object;
    }
    return value;
}

struct StorageCase {
    const char *name;
    const char *input;
    bool reparses = true;  // QString drops a leading byte order mark, so such text loses one per pass
};

void PrintTo(const StorageCase &c, std::ostream *os) { *os << c.name; }

const StorageCase kStorage[] = {
    {"Escapes", R"({"a\"b":"q\"\\\/\b\f\n\r\t\u0001\u001f\u007f"})"},
    {"NonAscii", R"({"颜色分类":"黑色","尺码":"XL😀é"})"},
    {"EscapedNonAscii", R"({"\u5f20":"\u4e09\ud83d\ude00\u00e9"})"},
    {"ByteOrderMarks", "{\"\xEF\xBB\xBFk\":[\"\xEF\xBB\xBF\xEF\xBB\xBFv\",\"a\xEF\xBB\xBF\"]}", false},
    {"EmbeddedNul", R"(["a\u0000b",""])"},
    {"Orders", kOrders},
};

class JsonStorage : public testing::TestWithParam<StorageCase> {};

TEST_P(JsonStorage, ParsedWritesAndComparesLikeBuilt)
{
    const TJson parsed = TJson::Parse(QByteArray(GetParam().input));
    ASSERT_FALSE(parsed.IsNull());
    const TJson built = Rebuilt(parsed);
    for (const bool indent : {false, true}) {
        for (const bool escape : {false, true})
            EXPECT_EQ(parsed.ToUtf8(indent, escape).toStdString(), built.ToUtf8(indent, escape).toStdString());
    }
    EXPECT_EQ(parsed, built);
    EXPECT_EQ(built, parsed);
    if (GetParam().reparses) {
        EXPECT_EQ(parsed, TJson::Parse(parsed.ToUtf8(false, true)));
    }
    for (int i = 0; i < parsed.Count(); ++i) {
        if (parsed.IsObject()) {
            EXPECT_EQ(parsed.IndexOf(built.NameAt(i)), built.IndexOf(built.NameAt(i)));
        }
        EXPECT_EQ(parsed[i].AsString(), built[i].AsString());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, JsonStorage, testing::ValuesIn(kStorage),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(JsonStorage, NonAsciiNamesAreFound)
{
    const TJson json = TJson::Parse(QByteArray(R"({"尺码":"XL","颜色":"黑","é":1,"e":2})"));
    EXPECT_EQ(json.ValueByName(QStringLiteral("颜色")), QStringLiteral("黑"));
    EXPECT_EQ(json.IntByName(QStringLiteral("é")), 1);
    EXPECT_EQ(json.IntByName("e"), 2);
    EXPECT_FALSE(json.Contains(QStringLiteral("颜")));
    EXPECT_FALSE(json.Contains(QStringLiteral("尺码x")));
}

TEST(JsonStorage, CopiesOfParsedValuesAreIndependentBothWays)
{
    TJson original = TJson::Parse(QByteArray(kOrders));
    const QByteArray text = original.ToUtf8();
    TJson copy = original;
    copy.ForcePath("trades[0].orders[0].title") = QStringLiteral("改");
    copy.ItemAt(0).ItemAt(1).Set("status", TJson::Object()).Add("k", 1);
    copy.Remove("note");
    EXPECT_EQ(original.ToUtf8(), text);

    TJson second = original;
    original.ForcePath("trades[1].orders[1].oid") = 99;
    original.ItemAt(0).Add(TJson(3));
    EXPECT_EQ(second.ToUtf8(), text);
    EXPECT_EQ(second.IntByPath("trades[1].orders[1].oid"), 22);
    EXPECT_EQ(original.IntByPath("trades[1].orders[1].oid"), 99);
    EXPECT_EQ(copy.ValueByPath("trades[0].orders[0].title"), QStringLiteral("改"));
    EXPECT_EQ(copy.IntByPath("trades[1].status.k"), 1);

    // A copy of a changed tree carries the changes and stays apart from it.
    TJson third = original;
    EXPECT_EQ(third, original);
    third.ForcePath("trades[2]") = 4;
    EXPECT_EQ(original["trades"].Count(), 3);
    EXPECT_EQ(original.ToUtf8(), TJson::Parse(original.ToUtf8()).ToUtf8());
}

QString Upper(const QString &name)
{
    return name.toUpper();
}

// Renaming in place: the parsed tree, its copies and the strings behind the names stay what they were.
TEST(JsonStorage, MembersAreRenamedWhereTheyAre)
{
    const char text[] = R"({"a_b":1,"c":{"d_e":[{"f_g":"x","h":null}],"i":{"j":2}},"k":[[{"l_m":true}]],"a_b":"again",)"
                        R"("名_字":"中"})";
    TJson parsed = TJson::Parse(QByteArray(text));
    const TJson copy = parsed;
    const TJson inner = parsed["c"];
    parsed.RenameMembers('_', Upper);
    EXPECT_EQ(parsed.ToUtf8(), QByteArray(R"({"A_B":1,"c":{"D_E":[{"F_G":"x","h":null}],"i":{"j":2}},"k":[[{"L_M":true}]],)"
                                          R"("A_B":"again","名_字":"中"})"));
    EXPECT_EQ(parsed.ValueByPath("c.D_E[0].F_G"), "x");
    EXPECT_EQ(parsed.IntByPath("c.i.j"), 2);
    EXPECT_EQ(parsed.NameAt(3), "A_B");
    EXPECT_EQ(copy.ToUtf8(), QByteArray(text));
    EXPECT_EQ(inner.ToUtf8(), TJson::Parse(QByteArray(text))["c"].ToUtf8());
    // A built tree and a tree renamed twice read alike.
    TJson built = TJson::Object();
    built.Add("x_y", TJson::Object()).Add("z_w", 1);
    built.RenameMembers('_', Upper);
    built.RenameMembers('_', Upper);
    EXPECT_EQ(built.ToUtf8(), QByteArray(R"({"X_Y":{"Z_W":1}})"));
    // A copy of the renamed tree is its own.
    TJson second = parsed;
    second.RenameMembers('_', [](const QString &) { return QStringLiteral("n"); });
    EXPECT_EQ(parsed.NameAt(0), "A_B");
    EXPECT_EQ(second.NameAt(0), "n");
    // Names of other lengths than the one looked for, beyond ASCII too, neither match nor convert wrongly.
    EXPECT_EQ(parsed.ValueByName(QString::fromUtf8("名_字")), QString::fromUtf8("中"));
    for (const char *missing : {"名", "名_字_", "A", "A_B_", "ｃ", "名字"})
        EXPECT_EQ(parsed.Find(QString::fromUtf8(missing)), nullptr) << missing;
    // Long names, and names alike in length and first character, are told apart by their whole text.
    const QString longName(70, u'n'), longOther = QString(69, u'n') + u'm';
    const TJson names = TJson::Parse(QStringLiteral("{\"%1\":1,\"%2\":2,\"ab\":3,\"ac\":4,\"\":5}").arg(longOther, longName));
    EXPECT_EQ(names.IntByName(longName), 2);
    EXPECT_EQ(names.IntByName(longOther), 1);
    EXPECT_EQ(names.IntByName(QString(63, u'n')), 0);
    EXPECT_EQ(names.IntByName("ac"), 4);
    EXPECT_EQ(names.IntByName(""), 5);
    EXPECT_EQ(names.Find("a"), nullptr);
    // A renamed tree changed afterwards keeps its new names, and a copy of it has them too.
    parsed.Set("z", 1);
    EXPECT_EQ(parsed.NameAt(0), "A_B");
    EXPECT_EQ(TJson(parsed).ValueByPath("c.D_E[0].F_G"), "x");
    // Renamed where it is, a parsed tree reads as the same tree built member by member and renamed.
    const char plain[] = R"({"a_b":1,"c":{"d_e":[{"f_g":"x"}],"名_字":"中"}})";
    TJson inPlace = TJson::Parse(QByteArray(plain));
    TJson rebuilt = TJson::FromQJsonValue(TJson::Parse(QByteArray(plain)).ToQJsonValue());
    inPlace.RenameMembers('_', Upper);
    rebuilt.RenameMembers('_', Upper);
    EXPECT_EQ(inPlace, rebuilt);
    EXPECT_EQ(inPlace.ToUtf8(), rebuilt.ToUtf8());
}

// Objects renamed in turn that share their names, or differ from the one before in one name only (a
// byte, a length, a name without the marker, the order), each read as the same object built member by
// member and renamed, under two renamings and two markers.
TEST(JsonStorage, ObjectsOfTheSameNamesRenameAlike)
{
    const char *texts[] = {
        R"({"tid":1,"a_b":2,"c_d":{"e_f":3},"g":4})", R"({"tid":5,"a_b":6,"c_d":{"e_f":7},"g":8})",
        R"({"tid":1,"a_c":2,"c_d":{"e_f":3},"g":4})", R"({"tid":1,"a_b":2,"c_d":{"e_f":3},"gg":4})",
        R"({"tid":1,"ab":2,"c_d":{"e_f":3},"g_":4})", R"({"tid":1,"c_d":{"e_f":3},"a_b":2,"g":4})",
        R"({"tid":1,"a_b":2,"c_d":{"e_f":3},"h":4})", R"({"tid":1,"a_b":2,"c_d":{"e_g":3},"g":4})",
        R"({"tid":1,"a_bc":2,"c_d":{"e_f":3},"g":4})", R"({"tid":1,"a_b":2,"c_d":{"e_f":3},"g":4})",
        R"({"tid":1,"a-b":2,"c-d":{"e_f":3},"g":4})", R"({"t_id":1,"a-b":2,"c-d":{"e-f":3},"g":4})"};
    QString (*const renames[])(const QString &) = {
        Upper, [](const QString &name) { return QString(name).remove(u'_').remove(u'-'); }};
    for (int round = 0; round < 2; ++round)
        for (char marker : {'_', '-'})
            for (QString (*rename)(const QString &) : renames)
                for (const char *text : texts) {
                    TJson inPlace = TJson::Parse(QByteArray(text));
                    TJson rebuilt = Rebuilt(TJson::Parse(QByteArray(text)));
                    inPlace.RenameMembers(marker, rename);
                    rebuilt.RenameMembers(marker, rename);
                    EXPECT_EQ(inPlace.ToUtf8(), rebuilt.ToUtf8()) << text << ' ' << marker;
                    EXPECT_EQ(inPlace, rebuilt) << text;
                }
}

TEST(JsonStorage, PathsAndStringsReadInPlace)
{
    const TJson parsed = TJson::Parse(QByteArray(kOrders));
    EXPECT_EQ(parsed.ValueByPath("trades[1].orders[0].title"), QStringLiteral("T恤"));
    EXPECT_EQ(parsed.IntByPath(".trades.[1]..orders[ 1 ].oid"), 22);
    for (const char *missing : {"trades[2]", "trades[-1]", "trades[x]", "trades[1", "total.x", "trades.tid", "nope"})
        EXPECT_EQ(parsed.ItemByPath(QString::fromLatin1(missing)), nullptr) << missing;
    EXPECT_EQ(parsed.ItemByPath(QString()), &parsed);
    EXPECT_EQ(parsed.ValueByPath("trades[0].buyer"), QStringLiteral("买家1"));
    EXPECT_EQ(parsed["trades"][0]["buyer"].StringUtf8(), QStringLiteral("买家1").toUtf8());
    EXPECT_EQ(TJson(QStringLiteral("买家")).StringUtf8(), QStringLiteral("买家").toUtf8());
    EXPECT_EQ(TJson(3).StringUtf8(), QByteArray());
    // A parsed string can be read where it lies; strings built by code and other values cannot.
    QByteArrayView utf8;
    ASSERT_TRUE(parsed["trades"][0]["buyer"].PeekUtf8(utf8));
    EXPECT_EQ(utf8, QStringLiteral("买家1").toUtf8());
    EXPECT_FALSE(TJson(QStringLiteral("买家")).PeekUtf8(utf8));
    EXPECT_FALSE(parsed["total"].PeekUtf8(utf8));
    EXPECT_FALSE(parsed["trades"].PeekUtf8(utf8));
}

// FindEach is Find for every name at once: the same member, or none, for each name of the set, on parsed
// objects (renamed in place or not, names repeated, beyond ASCII, long, alike in length and first
// character), on objects built by code and on values that are no objects.
TEST(JsonStorage, FindEachFindsWhatFindFinds)
{
    const QString longName(70, u'n'), longOther = QString(69, u'n') + u'm';
    const TJsonNames names{QStringLiteral("a"),      QStringLiteral("ab"),     QStringLiteral("ac"),
                           QStringLiteral("AB"),     QStringLiteral("ab"),     QString(),
                           QStringLiteral("颜色"),   QStringLiteral("é"),      QStringLiteral("e"),
                           longName,                 longOther,                QString(63, u'n'),
                           QStringLiteral("dE"),     QStringLiteral("d_e"),    QStringLiteral("名_字"),
                           QStringLiteral("missing"), QChar(0xFEFF) + QStringLiteral("k"), QStringLiteral("tid"),
                           QStringLiteral("abcdefgh颜"), QStringLiteral("abcdefghijklmnop颜"), QStringLiteral("颜abcdefghijklmnop"),
                           QStringLiteral("abcdefghijklmnop"), QStringLiteral("abcdefgh")};
    std::vector<TJson> objects;
    for (const QString &text :
         {QStringLiteral(R"({"ab":1,"ac":2,"ab":3,"a":4,"":5,"AB":6,"颜色":7,"é":8,"e":9,"ac":10})"),
          QStringLiteral("{\"%1\":1,\"%2\":2,\"%3\":3}").arg(longOther, longName, QString(63, u'n')),
          QStringLiteral(R"({"d_e":1,"dE":2,"名_字":3,"d_e":4,"x":{"ab":5}})"), QString::fromUtf8("{\"\xEF\xBB\xBFk\":1,\"k\":2}"),
          QStringLiteral(R"({"abcdefgh颜":1,"abcdefghijklmnop颜":2,"颜abcdefghijklmnop":3,"abcdefghijklmnop":4})"),
          QString::fromUtf8(kOrders), QStringLiteral(R"({})"), QStringLiteral(R"([{"ab":1}])"), QStringLiteral(R"("ab")")}) {
        objects.push_back(TJson::Parse(text));
        TJson renamed = TJson::Parse(text);
        renamed.RenameMembers('_', [](const QString &name) { return QString(name).remove(u'_').replace(u'e', u'E'); });
        objects.push_back(renamed);
        objects.push_back(TJson::FromQJsonValue(TJson::Parse(text).ToQJsonValue()));
    }
    TJson built = TJson::Object();
    built.Add("ab", 1).Add("ab", 2);
    built.Add("颜色", 3);
    objects.push_back(built);
    objects.push_back(TJson::Parse(QByteArray(kOrders))["trades"][1]);
    objects.push_back(TJson());
    for (size_t o = 0; o < objects.size(); ++o) {
        std::vector<const TJson *> found(size_t(names.Count()), &objects[o]);
        objects[o].FindEach(names, found.data());
        for (int k = 0; k < names.Count(); ++k)
            EXPECT_EQ(found[size_t(k)], objects[o].Find(names.Name(k))) << o << ' ' << names.Name(k).toStdString();
    }
}

// The objects read before do not change what is found: objects of random members (names of one shape
// with the wanted ones, repeated names, the same layout again and again, layouts that shift by one),
// read in turn for two sets of names.
TEST(JsonStorage, FindEachFindsWhatFindFindsWhateverCameBefore)
{
    const TJsonNames first{QStringLiteral("tid"), QStringLiteral("tie"), QStringLiteral("status"), QStringLiteral("num"),
                           QStringLiteral("num_iid"), QStringLiteral("ab"), QStringLiteral("ab"), QStringLiteral("颜色")};
    const TJsonNames second{QStringLiteral("tix"), QStringLiteral("status"), QStringLiteral("b")};
    const QStringList pool{QStringLiteral("tid"), QStringLiteral("tie"), QStringLiteral("tix"), QStringLiteral("status"),
                           QStringLiteral("stutus"), QStringLiteral("num"), QStringLiteral("nux"), QStringLiteral("num_iid"),
                           QStringLiteral("ab"), QStringLiteral("b"), QStringLiteral("颜色"), QStringLiteral("zz")};
    std::mt19937 random(7);
    QStringList layout;
    for (int round = 0; round < 400; ++round) {
        if (round % 3 == 0) {
            layout.clear();
            for (int n = int(random() % 11); n > 0; --n)
                layout << pool[int(random() % pool.size())];
        } else if (round % 3 == 1 && !layout.isEmpty()) {
            layout.removeFirst();
        }
        QStringList members;
        for (int i = 0; i < layout.size(); ++i)
            members << QStringLiteral("\"%1\":%2").arg(layout[i]).arg(i);
        const TJson object = TJson::Parse(u'{' + members.join(u',') + u'}');
        for (const TJsonNames *names : {&first, &second}) {
            std::vector<const TJson *> found(size_t(names->Count()));
            object.FindEach(*names, found.data());
            for (int k = 0; k < names->Count(); ++k)
                ASSERT_EQ(found[size_t(k)], object.Find(names->Name(k))) << round << ' ' << names->Name(k).toStdString();
        }
    }
}

// Members whose names have the wanted name's shape (length and first byte) but differ from it in one
// byte, at every position of every length up to past two words, are told apart from it.
TEST(JsonStorage, FindEachTellsNamesApartByEveryByte)
{
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwx");
    for (int size = 1; size <= 20; ++size) {
        const QString wanted = letters.left(size);
        QStringList members;
        // The same with a letter beyond ASCII there, which no ASCII name can be.
        for (const QChar letter : {QChar(u'Z'), QChar(u'é')}) {
            for (int at = 0; at < size; ++at) {
                QString other = wanted;
                other[at] = letter;
                members << QStringLiteral("\"%1\":%2").arg(other).arg(at);
            }
        }
        members << QStringLiteral("\"%1\":99").arg(wanted);
        const TJson object = TJson::Parse(u'{' + members.join(u',') + u'}');
        for (const QChar letter : {QChar(u'Z'), QChar(u'é')}) {
            for (int at = -1; at < size; ++at) {
                QString name = wanted;
                if (at >= 0)
                    name[at] = letter;
                const TJsonNames names{name};
                const TJson *found = nullptr;
                object.FindEach(names, &found);
                ASSERT_NE(found, nullptr) << size << ' ' << at;
                EXPECT_EQ(found, object.Find(name)) << size << ' ' << at;
                EXPECT_EQ(found->AsInt(), at < 0 ? 99 : at) << size << ' ' << at;
            }
        }
    }
}

// Integers read as text give QString::number's digits, parsed or built, at both ends of their range.
TEST(JsonStorage, IntegersReadAsTheirDigits)
{
    const qint64 values[] = {0, 1, -1, 9, 10, -10, 99, 4000000011000000000LL, 5000000011000000002LL,
                             std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(),
                             std::numeric_limits<qint64>::min() + 1};
    TJson array = TJson::Array();
    for (const qint64 value : values) {
        EXPECT_EQ(TJson(value).AsString(), QString::number(value));
        array.Add(TJson(value));
    }
    const TJson parsed = TJson::Parse(array.ToUtf8());
    for (int i = 0; i < parsed.Count(); ++i)
        EXPECT_EQ(parsed[i].AsString(), QString::number(values[i]));
}

TEST(JsonStorage, ValuesOutliveTheirDocument)
{
    TJson trade;
    TJson title;
    TJson moved;
    {
        TJson root = TJson::Parse(QByteArray(kOrders));
        trade = root["trades"][1];
        title = *root.ItemByPath("trades[0].orders[0].title");
        moved = std::move(root.ItemAt(0).ItemAt(0));
        root.ForcePath("trades[0].buyer") = QStringLiteral("changed");
    }
    EXPECT_EQ(trade.ValueByPath("orders[0].title"), QStringLiteral("T恤"));
    EXPECT_EQ(title.AsString(), QStringLiteral("连衣裙"));
    EXPECT_EQ(moved.ValueByName("buyer"), QStringLiteral("买家1"));
    trade.ForcePath("orders[1].title") = "new";
    EXPECT_EQ(trade.ToUtf8().toStdString(),
              R"({"tid":2,"status":"SENT","buyer":"买家2","orders":[{"oid":21,"title":"T恤"},{"oid":22,"title":"new"}]})");
}

TEST(JsonStorage, ReferencesSeeChangesMadeThroughTheirTree)
{
    TJson json = TJson::Parse(QByteArray(R"({"a":{"b":1},"c":"x","d":[1,2]})"));
    const TJson &a = json["a"];
    const TJson &c = json["c"];
    json.ForcePath("a.b") = 5;
    json.Set("c", QStringLiteral("y"));
    EXPECT_EQ(a.IntByName("b"), 5);
    EXPECT_EQ(c.AsString(), "y");
    // A member may be added from a value of the same tree.
    json.Add("e", json["d"]);
    json.Add("f", std::move(json.ItemAt(0)));
    EXPECT_EQ(json.ToUtf8().toStdString(), R"({"a":null,"c":"y","d":[1,2],"e":[1,2],"f":{"b":5}})");
    json.Clear();
    EXPECT_TRUE(json.IsObject());
    EXPECT_EQ(json.Count(), 0);
}

TEST(JsonStorage, CopiesMoveAcrossThreads)
{
    const TJson source = TJson::Parse(QByteArray(kOrders));
    const QByteArray text = source.ToUtf8();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, copy = TJson(source), part = source["trades"][t % 2], t]() mutable {
            for (int round = 0; round < 200; ++round) {
                TJson local = copy;
                TJson title = part.ItemByPath("orders[0].title") ? *part.ItemByPath("orders[0].title") : TJson();
                local.ForcePath("trades[0].tid") = t * 1000 + round;
                part.ForcePath("orders[0].num") = round;
                if (local.IntByPath("trades[0].tid") != t * 1000 + round || copy.ToUtf8() != text
                    || title.AsString().isEmpty() || part.IntByPath("orders[0].num") != round) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(source.ToUtf8(), text);
}

} // namespace
