// The refresh of the active tab behind "Orders.Changed" as a table of scenarios: each a sequence of
// events (signals with their payloads, the main window losing and regaining the front, the user's refresh
// and tab change, a window's RefreshActiveTab) and what the refresh did: the reloads with their actions
// and the order kept, the pending mode, the manual hint, the bracket signals.
#include "orders/workspace/tabs/trade_refresh.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

enum class TEvent { Signal, Plain, Leave, Return, User, Tab, Refresh, Select, NoHandler, Handler };

struct TStep {
    TEvent event;
    const char *payload = "";  // Signal: the JSON object; Refresh: the tid
    TTradeRefreshActions actions = 0;  // Refresh
};

constexpr TTradeRefreshActions Sel = unsigned(TTradeRefreshAction::raClearSelection);
constexpr TTradeRefreshActions Fil = unsigned(TTradeRefreshAction::raClearFilters);
constexpr TTradeRefreshActions Both = AllTradeRefreshActions;

struct TScenario {
    const char *name;
    std::vector<TStep> steps;
    QStringList reloads;  // one per reload: the actions it applied ("ClearSelection,ClearFilters") + "|" + tid kept
    TRequeryMode mode;    // pending afterwards
    int manualHints;
};
void PrintTo(const TScenario &c, std::ostream *os) { *os << c.name; }

// The window: a list of orders with a current one, in front or behind a dialog.
class TFakeWindow {
public:
    TFakeWindow()
    {
        TTradeRefresh::THost host;
        host.MainActive = [this] { return active; };
        host.HasShowHandler = [this] { return hasHandler; };
        host.Show = [this](TTradeRefreshActions actions) {
            ++frozenDuringShow;
            EXPECT_TRUE(frozen);
            shownActions = RefreshActionsText(actions);
            current = listed.isEmpty() ? QString() : listed.first();  // a reload leaves the first row current
            if (onShow)
                onShow();
        };
        host.CurrentTid = [this] { return current; };
        host.Locate = [this](const QString &tid) {
            if (!listed.contains(tid))
                return false;
            current = tid;
            return true;
        };
        host.FreezeControls = [this](bool value) { frozen = value; };
        host.ShowManualHint = [this] { ++manualHints; };
        host.Raise = [this](const QString &signal) { raised << signal; };
        refresh = std::make_unique<TTradeRefresh>(std::move(host));
        // The window's own signal reaches the same handler (the pool would deliver it).
        refresh->RaiseOrdersChanged = [this] { refresh->OrdersChanged(TJson()); };
    }

    void Apply(const TStep &step)
    {
        const int runsBefore = refresh->RunCount();
        switch (step.event) {
        case TEvent::Signal: refresh->OrdersChanged(TJson::Parse(QByteArray(step.payload))); break;
        case TEvent::Plain: refresh->OrdersChanged(TJson()); break;
        case TEvent::Leave: active = false; break;
        case TEvent::Return: active = true; refresh->MainActivated(); break;
        case TEvent::User: refresh->UserRefresh(); break;
        case TEvent::Tab: refresh->TabChanging(); refresh->UserRefresh(); break;
        case TEvent::Refresh: refresh->RefreshActiveTab(step.actions, QString::fromUtf8(step.payload)); break;
        case TEvent::Select: current = QString::fromUtf8(step.payload); break;
        case TEvent::NoHandler: hasHandler = false; break;
        case TEvent::Handler: hasHandler = true; break;
        }
        if (refresh->RunCount() > runsBefore)
            reloads << shownActions + u'|' + current;
    }

    std::unique_ptr<TTradeRefresh> refresh;
    bool active = true;
    bool hasHandler = true;
    bool frozen = false;
    int frozenDuringShow = 0;
    int manualHints = 0;
    QString current = QStringLiteral("T1");
    QStringList listed{QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("T3")};
    QString shownActions;
    QStringList reloads, raised;
    std::function<void()> onShow;
};

const TScenario Scenarios[] = {
    // The first reload carries both actions of the window's creation; it keeps the current order.
    {"PlainSignalWhileInFront", {{TEvent::Plain}}, {"ClearSelection,ClearFilters|T1"}, TRequeryMode::rmNone, 0},
    {"ManualWhileInFront", {{TEvent::Signal, R"({"mode":"manual","clearSelection":false,"clearFilters":false})"}},
     {}, TRequeryMode::rmManual, 1},
    // The manual request waits for the user's click, which drops filters and selection.
    {"ManualThenUserRefresh", {{TEvent::Signal, R"({"mode":"manual"})"}, {TEvent::User}},
     {"ClearSelection,ClearFilters|T1"}, TRequeryMode::rmNone, 1},
    {"ManualIsNotRunOnReturn", {{TEvent::Leave}, {TEvent::Signal, R"({"mode":"manual"})"}, {TEvent::Return}},
     {}, TRequeryMode::rmManual, 1},
    // A plain request after a manual one lifts it.
    {"PlainAfterManual", {{TEvent::Signal, R"({"mode":"manual"})"}, {TEvent::Plain}},
     {"ClearSelection,ClearFilters|T1"}, TRequeryMode::rmNone, 1},
    {"ForceBehindADialog", {{TEvent::Leave}, {TEvent::Signal, R"({"mode":"force"})"}}, {}, TRequeryMode::rmForce, 0},
    {"ForceRunsOnceOnReturn", {{TEvent::Leave}, {TEvent::Signal, R"({"mode":"force"})"}, {TEvent::Return}},
     {"ClearSelection,ClearFilters|T1"}, TRequeryMode::rmNone, 0},
    // While the mode is force, further signals change nothing: not the mode, not the tid.
    {"ForceIsNeverLowered",
     {{TEvent::Leave}, {TEvent::Signal, R"({"mode":"force","tid":"T2"})"}, {TEvent::Signal, R"({"mode":"manual","tid":"T3"})"},
      {TEvent::Return}},
     {"ClearSelection,ClearFilters|T2"}, TRequeryMode::rmNone, 0},
    {"TwoSignalsBehindADialogOneReload", {{TEvent::Leave}, {TEvent::Plain}, {TEvent::Signal, R"({"tid":"T3"})"}, {TEvent::Return}},
     {"ClearSelection,ClearFilters|T3"}, TRequeryMode::rmNone, 0},
    // Both flags add only the filters; the actions are spent by the first reload.
    {"BothFlagsAddOnlyClearFilters",
     {{TEvent::Plain}, {TEvent::Leave}, {TEvent::Signal, R"({"clearSelection":true,"clearFilters":true})"}, {TEvent::Return}},
     {"ClearSelection,ClearFilters|T1", "ClearFilters|T1"}, TRequeryMode::rmNone, 0},
    {"ClearSelectionAlone", {{TEvent::Plain}, {TEvent::Signal, R"({"clearSelection":true})"}},
     {"ClearSelection,ClearFilters|T1", "ClearSelection|T1"}, TRequeryMode::rmNone, 0},
    {"NoFlagsNoActions", {{TEvent::Plain}, {TEvent::Signal, R"({})"}}, {"ClearSelection,ClearFilters|T1", "|T1"},
     TRequeryMode::rmNone, 0},
    // The tid is kept current; one not listed leaves the row the reload made current.
    {"TidIsKept", {{TEvent::Plain}, {TEvent::Signal, R"({"tid":"T3"})"}}, {"ClearSelection,ClearFilters|T1", "|T3"},
     TRequeryMode::rmNone, 0},
    {"TidNotListed", {{TEvent::Plain}, {TEvent::Signal, R"({"tid":"T9"})"}}, {"ClearSelection,ClearFilters|T1", "|T1"},
     TRequeryMode::rmNone, 0},
    // Without a tid the order current before the reload stays current.
    {"CurrentOrderStays", {{TEvent::Plain}, {TEvent::Select, "T2"}, {TEvent::Refresh, "", 0}},
     {"ClearSelection,ClearFilters|T1", "|T2"},
     TRequeryMode::rmNone, 0},
    // A window's RefreshActiveTab adds its actions and keeps its tid.
    {"RefreshActiveTabAddsItsActions", {{TEvent::Plain}, {TEvent::Refresh, "T2", Sel}},
     {"ClearSelection,ClearFilters|T1", "ClearSelection|T2"}, TRequeryMode::rmNone, 0},
    {"RefreshActiveTabBehindADialog", {{TEvent::Plain}, {TEvent::Leave}, {TEvent::Refresh, "T3", Fil}, {TEvent::Return}},
     {"ClearSelection,ClearFilters|T1", "ClearFilters|T3"}, TRequeryMode::rmNone, 0},
    // A tab without a show routine waits; the request is kept.
    {"NoShowHandlerWaits", {{TEvent::NoHandler}, {TEvent::Plain}}, {}, TRequeryMode::rmNeeded, 0},
    {"NoShowHandlerThenReturn", {{TEvent::NoHandler}, {TEvent::Plain}, {TEvent::Handler}, {TEvent::Leave}, {TEvent::Return}},
     {"ClearSelection,ClearFilters|T1"}, TRequeryMode::rmNone, 0},
    // A tab change and the user's click drop filters and selection and reload now.
    {"TabChange", {{TEvent::Plain}, {TEvent::Tab}}, {"ClearSelection,ClearFilters|T1", "ClearSelection,ClearFilters|T1"},
     TRequeryMode::rmNone, 0},
    // Returning to the window with nothing pending reloads nothing.
    {"ReturnWithNothingPending", {{TEvent::Plain}, {TEvent::Leave}, {TEvent::Return}}, {"ClearSelection,ClearFilters|T1"},
     TRequeryMode::rmNone, 0},
};

class TradeRefreshScenarioTest : public testing::TestWithParam<TScenario> {};

TEST_P(TradeRefreshScenarioTest, TheRefreshFollowsTheProtocol)
{
    const TScenario &scenario = GetParam();
    TFakeWindow window;
    for (const TStep &step : scenario.steps)
        window.Apply(step);
    EXPECT_EQ(window.reloads, scenario.reloads);
    EXPECT_EQ(RequeryModeName(window.refresh->Mode()), RequeryModeName(scenario.mode));
    EXPECT_EQ(window.manualHints, scenario.manualHints);
    // Every reload is bracketed; the controls come back.
    QStringList brackets;
    for (int i = 0; i < scenario.reloads.size(); ++i)
        brackets << QStringLiteral("Trade.Refreshing") << QStringLiteral("Trade.Refreshed");
    EXPECT_EQ(window.raised, brackets);
    EXPECT_FALSE(window.frozen);
    if (window.refresh->Mode() == TRequeryMode::rmNone && !scenario.reloads.isEmpty()) {
        EXPECT_EQ(window.refresh->Actions(), 0u);
        EXPECT_TRUE(window.refresh->Tid().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, TradeRefreshScenarioTest, testing::ValuesIn(Scenarios),
                         [](const testing::TestParamInfo<TScenario> &i) { return std::string(i.param.name); });

TEST(TradeRefreshTest, AFailedReloadStillSpendsTheStateAndUnfreezes)
{
    TFakeWindow window;
    window.onShow = [] { throw std::runtime_error("重新加载失败"); };
    // The error reaches the caller (the signal table hands it to the application's error handler).
    EXPECT_THROW(window.refresh->OrdersChanged(TJson::Parse(QByteArray(R"({"tid":"T2","clearFilters":true})"))),
                 std::runtime_error);
    EXPECT_EQ(window.refresh->Mode(), TRequeryMode::rmNone);
    EXPECT_EQ(window.refresh->Actions(), 0u);
    EXPECT_TRUE(window.refresh->Tid().isEmpty());
    EXPECT_FALSE(window.frozen);
    EXPECT_EQ(window.raised, (QStringList{"Trade.Refreshing", "Trade.Refreshed"}));
    // The next request reloads again.
    window.onShow = nullptr;
    window.refresh->OrdersChanged(TJson());
    EXPECT_EQ(window.refresh->RunCount(), 2);
}

TEST(TradeRefreshTest, ASignalDuringAReloadCountsAfterIt)
{
    TFakeWindow window;
    int shows = 0;
    window.onShow = [&] {
        // The reload lets the event loop run: another window's change arrives meanwhile.
        if (++shows == 1)
            window.refresh->OrdersChanged(TJson::Parse(QByteArray(R"({"tid":"T3"})")));
    };
    window.refresh->OrdersChanged(TJson());
    EXPECT_EQ(shows, 2);
    EXPECT_EQ(window.refresh->RunCount(), 2);
    EXPECT_EQ(window.current, QStringLiteral("T3"));
    EXPECT_EQ(window.refresh->Mode(), TRequeryMode::rmNone);
}

TEST(TradeRefreshTest, ActionsAreNamedAsTheLogLineWritesThem)
{
    EXPECT_EQ(RefreshActionsText(Both), QStringLiteral("ClearSelection,ClearFilters"));
    EXPECT_EQ(RefreshActionsText(Fil), QStringLiteral("ClearFilters"));
    EXPECT_EQ(RefreshActionsText(0), QString());
    EXPECT_EQ(RequeryModeName(TRequeryMode::rmManual), QStringLiteral("rmManual"));
}

} // namespace
