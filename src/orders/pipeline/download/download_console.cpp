/*
 * Downloads orders for the chosen shops over a chosen time range and keeps the state the window
 * shows: logs, progress, filters, shop list and times. Start takes the download slot from the
 * order poller, reads the settings, passes each selected shop to DownloadRow, lets FinishRun
 * decide which "last download" times move, and ends with EndStep. The window is reached through
 * the callbacks in FView, which may be unset, so a run also works without one. Start pumps
 * messages while it runs, so FRunning guards against a nested start, and cancelling works through
 * a stop flag checked between steps. Several runs can be joined in a sync batch, which moves the
 * times once at its end.
 */
#include "orders/pipeline/download/download_console.h"

#include "data/query/aq_api.h"
#include "data/query/data_set.h"
#include "data/query/database_provider.h"
#include "data/query/planner_statistics.h"
#include "data/client_dm.h"
#include "data/couriers/logistics_company_api.h"
#include "platform/goods/goods_service.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "platform/helpers/str_api.h"
#include "platform/session/vlm_helper.h"
#include "runtime/command_line.h"
#include "runtime/exception_trace.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "tasks/logistics_company_judgement.h"
#include "tasks/order_poller.h"
#include "tasks/taobao_all_tracer.h"

#include <QCoreApplication>
#include <QThread>
#include <QUrl>

#include <algorithm>

namespace {

// The tables a download fills.
const QStringList &ConsoleDownloadedTables()
{
    // Built at the first call and kept for the program's life, so returning a reference is sound.
    static const QStringList tables = {QStringLiteral("top_trade"), QStringLiteral("top_order"), QStringLiteral("top_attrs")};
    return tables;
}

const QString DownloadTag = QStringLiteral("订单下载");
const QString Nl = QStringLiteral("\n");

// The closing line break matters to Log, which adds one only where the text lacks it: Framed("x")
// is stored as a blank-led line "x" with no second break behind it.
QString Framed(const QString &text)
{
    return Nl + text + Nl;
}

// Only exceptions that also implement IExceptionTrace carry a stack; for others the cross-cast
// gives null and the text is empty.
QString StackText(const std::exception &e)
{
    if (const auto *trace = dynamic_cast<const IExceptionTrace *>(&e))
        return trace->StackTrace().join(Nl);
    return QString();
}

QString RowText(const TDataSet &rows, const char *field)
{
    return rows.FieldByName(QString::fromLatin1(field)).AsString();
}

} // namespace

TDownloadConsole::TDownloadConsole(IDBProvider &provider, TShopDownloaderFactory downloaders, TOrderPoller *poller,
                                   TIniFile *ini, TLocalSettings *settings)
    : FProvider(provider), FDownloaders(std::move(downloaders)), FPoller(poller), FIni(ini), FSettings(settings)
{
    // FIni is borrowed when the caller passes one and points into FOwnIni otherwise. It must be
    // set before the reads further down, since they go through Ini(), which dereferences it
    // unchecked.
    if (!FIni) {
        FOwnIni = std::make_unique<TIniApi>();
        FIni = FOwnIni.get();
    }
    // Closing the main window ends a run at its next check.
    FCloseHandler = AddMainFormCloseHandler([this](QObject *) {
        // The stop flag alone cannot tell a closing program from a stop left by an earlier run, so
        // closing is noted separately for Start's decision on FLastRunCancelled.
        FCloseRequested = true;
        SetStop(true);
    });
    // A shop added, edited or removed while the program runs is in the shop list at once (a run keeps
    // the list it started with; the next show reads it anyway).
    for (const char *signal : {"Shop.Added", "Shop.Changed", "Shop.Removed"})
        Workers().Wait(QString::fromLatin1(signal), [this](TJob &) {
            // An empty list means that no window has asked for the shops yet, so there is nothing
            // to bring up to date.
            if (!FRunning && !FShops.empty())
                LoadShopList();
        }, this, true);
    // Without this platform FAopTypes stays null, and AopTradeTypeTexts then offers only its
    // first, catch-all entry.
    if (const IShopPlatformServicePtr aop = ShopPlatformServices().ByCode(QStringLiteral("Aop")))
        FAopTypes = aop->GetOrderTypes();
    FPddRiskOrders = SettingBool(QStringLiteral("Trade.Pdd.AcceptRiskOrders"), false);
    // One bit for each of the six boxes, bit 0 for the first. A stored 5 (binary 101) ticks boxes
    // 0 and 2; the default -1 has all bits set, so with nothing stored all six are ticked.
    const qint64 pddFlags = FSettings || TLocalSettings::Current()
                                ? (FSettings ? FSettings : TLocalSettings::Current())->IntByPath(QStringLiteral("Trade.Poller.Pdd.Flags"), -1)
                                : -1;
    for (int tag = 0; tag < 6; ++tag)
        FFilters.PddFlags[size_t(tag)] = (pddFlags >> tag) & 1;
    // Creating the console only reads the flag lists; the defaults are written to the ini by Show,
    // which passes true.
    LoadTabSettings(false);
    FDebugOrder = CommandSwitchValue(CurrentArguments(), QStringLiteral("DebugOrder"));
    const TDateTime now = TDateTime::Now();
    FStart = now.AddDays(-30);
    FEnd = now;
}

TDownloadConsole::~TDownloadConsole()
{
    // Both registrations hold callbacks that capture this, so they have to go before the members
    // they use are destroyed.
    Workers().Clear(this);
    RemoveMainFormCloseHandler(FCloseHandler);
}

// The poller given to the constructor wins over the program's current one. The result can be null,
// and callers check for that.
TOrderPoller *TDownloadConsole::Poller() const
{
    return FPoller ? FPoller : TOrderPoller::Current();
}

TIniFile &TDownloadConsole::Ini() const
{
    return *FIni;
}

// With no settings object, neither given nor current, the default is returned, so callers need no
// check of their own.
bool TDownloadConsole::SettingBool(const QString &path, bool def) const
{
    const TLocalSettings *settings = FSettings ? FSettings : TLocalSettings::Current();
    return settings ? settings->BoolByPath(path, def) : def;
}

// Saves at once instead of leaving the change in memory. With no settings object nothing is
// stored, and the choice lasts only as long as the console field that the caller has already set.
void TDownloadConsole::WriteSetting(const QString &path, const TJson &value)
{
    TLocalSettings *settings = FSettings ? FSettings : TLocalSettings::Current();
    if (!settings)
        return;
    settings->SetByPath(path, value);
    settings->SaveNow();
}

// --- What the window shows

void TDownloadConsole::Changed()
{
    if (FView.Changed)
        FView.Changed();
}

void TDownloadConsole::Log(const QString &text)
{
    // FLog is kept so that it ends in a line break and the next text starts on its own line; the
    // view gets the text exactly as passed.
    FLog += text;
    if (!text.endsWith(u'\n'))
        FLog += Nl;
    if (FView.LogAppended)
        FView.LogAppended(text);
}

void TDownloadConsole::ShowErrorLog()
{
    // The view is told only when the error log first appears, not again for each further error.
    if (FErrorsVisible)
        return;
    FErrorsVisible = true;
    Changed();
}

void TDownloadConsole::AddErrorLog(const QString &platform, const QString &shop, const QString &message)
{
    ShowErrorLog();
    QString text;
    // The heading is written when the platform and shop differ from those of the previous error,
    // so consecutive errors of one shop stand under one heading.
    if (platform + shop != FLastErrorShop) {
        FLastErrorShop = platform + shop;
        text += Framed(QStringLiteral("*********开始下载 (%1) 店铺订单*********").arg(shop));
    }
    text += platform + QStringLiteral("------") + shop + QStringLiteral("------") + message + Nl;
    FErrors += text;
    if (FView.ErrorAppended)
        FView.ErrorAppended(text);
}

void TDownloadConsole::ClearLogs()
{
    // FLastErrorShop goes together with the text: if it stayed, the first error after clearing
    // would lack its heading when it came from the same shop as the last one.
    FLog.clear();
    FErrors.clear();
    FLastErrorShop.clear();
    FErrorsVisible = false;
    if (FView.LogsCleared)
        FView.LogsCleared();
    Changed();
}

void TDownloadConsole::SetProgressCaption(const QString &caption)
{
    FProgress.Caption = caption;
    Changed();
}

void TDownloadConsole::SetProgress(const QString &hint, int percent)
{
    // An empty hint or a negative percent means "keep what is shown": after a hint "A" at 40,
    // SetProgress("B") reports "B" at 40. The sink gets the caption and hint joined as one status
    // text.
    if (FStatusSink)
        FStatusSink(FProgress.Caption + QStringLiteral(" | ") + (hint.isEmpty() ? FProgress.Hint : hint),
                    percent >= 0 ? percent : FProgress.Percent);
    if (!hint.isEmpty())
        FProgress.Hint = hint;
    // Values outside 0 to 100 leave the bar as it is. Exactly 0 switches to the running marquee,
    // used while the amount of work is not known.
    if (percent >= 0 && percent <= 100) {
        FProgress.Percent = percent;
        FProgress.Marquee = percent == 0;
    }
    Changed();
}

void TDownloadConsole::HideProgress()
{
    FProgress.Visible = false;
    Changed();
}

void TDownloadConsole::SetStartEnabled(bool enabled)
{
    FStartEnabled = enabled;
    Changed();
}

void TDownloadConsole::ProcessMessages()
{
    // Window events belong to the main thread, so a call from any other thread returns at once.
    // Work queued for the main thread is run before the Qt events. User actions, including a
    // cancel, can arrive inside this call.
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    TMainThread::ProcessPending();
    QCoreApplication::processEvents();
}

void TDownloadConsole::ShowMessage(const QString &text)
{
    // Logged before the view is asked, so a message also leaves a trace when no window is
    // attached.
    TLog::Info(DownloadTag, text);
    if (FView.ShowMessage)
        FView.ShowMessage(text);
}

bool TDownloadConsole::ConsoleVisible() const
{
    return FView.IsVisible && FView.IsVisible();
}

// --- The window's life cycle

void TDownloadConsole::Show()
{
    // One calendar month back at the same time of day. A day the earlier month lacks becomes its
    // last day: 31 March gives 28 or 29 February.
    const TDateTime now = TDateTime::Now();
    FEnd = now;
    FStart = TDateTime::FromQDateTime(QDateTime(now.ToQDateTime().date().addMonths(-1), now.ToQDateTime().time()));
    ClearLogs();
    // Must be read before SetTimeType, which passes it to DownloadTimeRange.
    FLastSyncTime = TDateTime(StoredLastSyncEnd());
    FFilters.PddSmartDown = SettingBool(QStringLiteral("Trade.Pdd.SmartDown"), true);
    FUseJdGoodsCache = SettingBool(QStringLiteral("Trade.Jd.UseGoodsCache"), false);
    SetTimeType(TDownloadTimeType::LastMonth);
    LoadTabSettings(true);
    FFilters.JdDetectTruncatedProps = SettingBool(QStringLiteral("Trade.Jd.DetectTruncatedProps"), false);
    Changed();
}

double TDownloadConsole::StoredLastSyncEnd() const
{
    // Until a first time is stored, the last download counts as seven days ago, measured from the
    // moment of the call.
    return Ini().ReadFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), TDateTime::Now().AddDays(-7).Value());
}

// The kind keeps equal nicks on different platforms apart. A nick "a=b" of kind "Jop" gives the
// key "LastSyncEnd.Jop.a%3Db".
QString TDownloadConsole::ShopSyncKey(const QString &kind, const QString &nick) const
{
    // A nick may hold what a key cannot ("=", "[", line breaks).
    return QStringLiteral("LastSyncEnd.") + kind + u'.' + QString::fromLatin1(QUrl::toPercentEncoding(nick));
}

// A shop without a time of its own falls back to the console's common one. DownloadRow caps the
// result at the end of the range, so a stored time later than that end gives an empty range, not a
// reversed one.
TDateTime TDownloadConsole::ShopSyncTime(const QString &kind, const QString &nick) const
{
    return TDateTime(Ini().ReadFloat(QStringLiteral("Orders"), ShopSyncKey(kind, nick), StoredLastSyncEnd()));
}

// Between this call and EndSyncBatch, Start counts its runs and FinishRun collects the times they
// would store, without writing them. A shop that fails in one run stays in FHeldShops for the
// following ones.
void TDownloadConsole::BeginSyncBatch()
{
    FBatch = true;
    FHeldShops.clear();
    FBatchStarted = 0;
    FBatchMoves.clear();
}

void TDownloadConsole::EndSyncBatch()
{
    FBatch = false;
    // A run that did not end (cancelled, refused, taken over) left its states' range partly downloaded.
    if (FBatchStarted > 0 && int(FBatchMoves.size()) == FBatchStarted) {
        // Starts from the first run and narrows it by the others. A shop stays only when every run
        // has it, with the earliest of its times. If run one has A=100 and B=100 and run two has
        // A=105, B is erased and A stays at 100.
        TSyncMoves batch = FBatchMoves.front();
        for (const TSyncMoves &run : FBatchMoves) {
            batch.Global = batch.Global && run.Global;
            batch.End = std::min(batch.End, run.End);
            batch.TimeType = run.TimeType;
            for (auto it = batch.Shops.begin(); it != batch.Shops.end();) {
                const auto own = run.Shops.constFind(it.key());
                if (own == run.Shops.constEnd() || FHeldShops.contains(it.key())) {
                    // erase already returns the next position, so only the other branch advances
                    // the iterator.
                    it = batch.Shops.erase(it);
                } else {
                    it.value() = std::min(it.value(), own.value());
                    ++it;
                }
            }
        }
        // The common time moves only if every run was complete and no shop was held back in
        // between; the times of the single shops can still move without it.
        batch.Global = batch.Global && FHeldShops.isEmpty();
        ApplySyncMoves(batch);
    }
    FHeldShops.clear();
    FBatchStarted = 0;
    FBatchMoves.clear();
}

// Writes the shops' own times first and the common time only when moves.Global is set. A partly
// failed run therefore lets the good shops go on while LastSyncEnd stays where it was.
void TDownloadConsole::ApplySyncMoves(const TSyncMoves &moves)
{
    const QString orders = QStringLiteral("Orders");
    for (auto it = moves.Shops.constBegin(); it != moves.Shops.constEnd(); ++it)
        Ini().WriteFloat(orders, it.key(), it.value());
    if (!moves.Global)
        return;
    // Every other shop (failed before, not chosen, Yihaodian) keeps as its own what the console's time says
    // of it now, before that moves past it.
    const double lastEnd = StoredLastSyncEnd();
    // Example: the common time is 100, shop C has no key of its own and the run ends at 200. C
    // gets 100 written here; without that, ShopSyncTime would fall back to 200 for it and the
    // orders between would be passed over.
    TDataSetPtr all = FProvider.NewDataSet(QStringLiteral("SELECT top_shop_kind,top_seller_nick FROM top_shop "
                                                          "WHERE top_shop_kind <> 'NoShop'"));
    for (all->First(); !all->Eof(); all->Next()) {
        const QString key = ShopSyncKey(RowText(*all, "top_shop_kind"), RowText(*all, "top_seller_nick"));
        if (!moves.Shops.contains(key) && !Ini().ValueExists(orders, key))
            Ini().WriteFloat(orders, key, lastEnd);
    }
    // The copy in memory follows the ini, so a later SetTimeType in the same window works from the
    // new time.
    FLastSyncTime = TDateTime(moves.End);
    Ini().WriteFloat(orders, QStringLiteral("LastSyncEnd"), moves.End);
    Ini().WriteInteger(orders, QStringLiteral("LastSyncType"), moves.TimeType);
}

void TDownloadConsole::LoadTabSettings(bool storeDefaults)
{
    const QString section = QStringLiteral("Velmora");
    // Taobao, JD and 1688 check all their boxes when nothing is stored yet, and store that: a new seller
    // would otherwise download no Taobao order at all (each skipped as outside the flag colours). A list
    // the seller saved, even with no box checked, stays as saved.
    const QString topKey = QStringLiteral("TongBuSellerFlagFilter");
    // Tests whether the key exists, not whether it is empty, so that a saved list without a ticked
    // box is told apart from one never saved.
    if (!Ini().ValueExists(section, topKey)) {
        FFilters.TopFlags.fill(true);
        if (storeDefaults)
            SaveTaobaoFlags();
    } else {
        FFilters.TopFlags = FlagBoxesOf<6>(Ini().ReadString(section, topKey));
    }
    const QString jdKey = QStringLiteral("TongBuJopSellerFlagFilter");
    // The default is written before the key is read, so a fresh default and a list saved earlier
    // pass through the same parsing. Without storeDefaults and with nothing stored, JdFlags keeps
    // its present value.
    if (storeDefaults && Ini().ReadString(section, jdKey).isEmpty())
        Ini().WriteString(section, jdKey, QStringLiteral("0,1,2,3,4,5"));
    if (!Ini().ReadString(section, jdKey).isEmpty())
        FFilters.JdFlags = FlagBoxesOf<6>(Ini().ReadString(section, jdKey));
    const QString aopKey = QStringLiteral("TongBuAopSellerFlagFilter");
    if (storeDefaults && Ini().ReadString(section, aopKey).isEmpty())
        Ini().WriteString(section, aopKey, QStringLiteral("0,1,2,3,4"));
    if (!Ini().ReadString(section, aopKey).isEmpty())
        FFilters.AopFlags = FlagBoxesOf<5>(Ini().ReadString(section, aopKey));
    FFilters.AopBuyer.clear();
    FAopNeedOuter = Ini().ReadBool(section, QStringLiteral("TongBuAopNeedOuterEnabled"), true);
    FIgnoreAliStore = Ini().ReadBool(QStringLiteral("Alibaba"), QStringLiteral("IgnoreStoreOrders"), true);
    FFilters.SunFlagMask = Ini().ReadInteger(section, QStringLiteral("TongBuSunSellerFlagFilter"), -1);
    FFilters.KsStatus = KsDefaultStatusIndex(FFilters.KsType);
}

void TDownloadConsole::SaveTaobaoFlags()
{
    Ini().WriteString(QStringLiteral("Velmora"), QStringLiteral("TongBuSellerFlagFilter"), FlagListOf(FFilters.TopFlags));
}

// --- Time range

void TDownloadConsole::SetStartTime(const TDateTime &value)
{
    // Leaves FTimeType alone, unlike PickerChanged, which turns a changed range into a custom one.
    FStart = value;
    Changed();
}

void TDownloadConsole::SetEndTime(const TDateTime &value)
{
    FEnd = value;
    Changed();
}

void TDownloadConsole::SetTimeType(TDownloadTimeType type)
{
    FTimeType = type;
    // A type for which DownloadTimeRange gives no range leaves the present start and end in place.
    if (const auto range = DownloadTimeRange(type, TDateTime::Now(), FLastSyncTime)) {
        FStart = range->Start;
        FEnd = range->End;
    }
    Changed();
}

void TDownloadConsole::PickerChanged(const TDateTime &start, const TDateTime &end)
{
    // Lets the window hand back the times it was just given. Without this test, such an echo after
    // SetTimeType would turn the chosen type into Custom.
    if (start == FStart && end == FEnd)
        return;
    FStart = start;
    FEnd = end;
    FTimeType = TDownloadTimeType::Custom;
    Changed();
}

// Both ends move by the same number of days, so the length of the range stays: -1 turns the 5th to
// the 8th into the 4th to the 7th. The type becomes Custom through PickerChanged.
void TDownloadConsole::ShiftDays(int days)
{
    PickerChanged(FStart.AddDays(days), FEnd.AddDays(days));
}

// --- Shop choice

void TDownloadConsole::LoadShopList()
{
    // The choice is found again by nick, because an index can point to another shop after a
    // reload. If the nick is gone, FShopText stays and only the index is dropped; ShopQuery then
    // works from the text.
    const QString previous = FShopText;
    TDataSetPtr rows = FProvider.NewDataSet(QString::fromLatin1(DownloadShopListSql));
    FShops = BuildDownloadShopList(*rows);
    FShopIndex = -1;
    for (int i = 0; i < int(FShops.size()); ++i)
        if (FShops[size_t(i)].Nick == previous) {
            FShopIndex = i;
            break;
        }
    Changed();
}

void TDownloadConsole::SelectShop(int index)
{
    if (index < 0 || index >= int(FShops.size()))
        return;
    FShopIndex = index;
    FShopText = FShops[size_t(index)].Nick;
    // Only entries for a single shop set the kind hint. Entries that stand for a group of shops
    // have another Value and leave the hint as it was.
    if (FShops[size_t(index)].Value == 0)
        FShopKindHint = FShops[size_t(index)].Kind;
    Changed();
}

void TDownloadConsole::SetShopText(const QString &text)
{
    FShopText = text;
    // Index and text must agree, since ShopQuery looks at the index first. Typing something else
    // drops the index; setting the selected entry's own nick keeps it.
    if (FShopIndex >= 0 && FShopIndex < int(FShops.size()) && FShops[size_t(FShopIndex)].Nick != text)
        FShopIndex = -1;
}

int TDownloadConsole::FindShop(const QString &part) const
{
    // The first entry containing the part wins, so an empty part finds the first entry of a filled
    // list.
    for (int i = 0; i < int(FShops.size()); ++i)
        if (FShops[size_t(i)].Nick.contains(part))
            return i;
    return -1;
}

// Turns the choice into the two values that Start builds its shop query from. A nick with a kind
// selects one shop, a kind alone selects that platform's shops, and both empty selects the whole
// table.
void TDownloadConsole::ShopQuery(QString &nick, QString &kind) const
{
    const TDownloadShopEntry *entry = nullptr;
    if (FShopIndex >= 0 && FShopIndex < int(FShops.size()))
        entry = &FShops[size_t(FShopIndex)];
    else
        for (const TDownloadShopEntry &shop : FShops)
            if (shop.Nick == FShopText) {
                entry = &shop;
                break;
            }
    nick.clear();
    kind.clear();
    if (entry && entry->Value != 0) {
        kind = DownloadAllEntryKind(entry->Value);
        return;
    }
    // A typed nick that matches no entry is taken as a seller nick of the last chosen shop's kind.
    nick = FShopText;
    // An empty text leaves the kind empty too, even if a hint is remembered, so the hint cannot
    // narrow a run over all shops.
    if (!nick.isEmpty())
        kind = FShopKindHint;
}

// --- Filters

void TDownloadConsole::SetPddSmartDown(bool value)
{
    FFilters.PddSmartDown = value;
    WriteSetting(QStringLiteral("Trade.Pdd.SmartDown"), TJson(value));
}

void TDownloadConsole::SetPddRiskOrders(bool value)
{
    FPddRiskOrders = value;
    WriteSetting(QStringLiteral("Trade.Pdd.AcceptRiskOrders"), TJson(value));
}

void TDownloadConsole::SetPddFlag(int tag, bool checked)
{
    // The tag indexes a fixed array of six. The setting is stored as one mask, so each change
    // writes all six boxes, not just this one.
    if (tag < 0 || tag >= 6)
        return;
    FFilters.PddFlags[size_t(tag)] = checked;
    WriteSetting(QStringLiteral("Trade.Poller.Pdd.Flags"), TJson(qint64(FlagMaskOf(FFilters.PddFlags))));
}

void TDownloadConsole::SetUseJdGoodsCache(bool value)
{
    FUseJdGoodsCache = value;
    WriteSetting(QStringLiteral("Trade.Jd.UseGoodsCache"), TJson(value));
}

QStringList TDownloadConsole::AopTradeTypeTexts() const
{
    QStringList texts{QStringLiteral("兼容全部类型")};
    for (int i = 0; FAopTypes && i < FAopTypes->GetCount(); ++i)
        if (const IShopIdentPtr type = FAopTypes->GetItems(i))
            texts << type->GetDisplayName();
    return texts;
}

void TDownloadConsole::SetAopNeedOuter(bool value)
{
    FAopNeedOuter = value;
    Ini().WriteBool(QStringLiteral("Velmora"), QStringLiteral("TongBuAopNeedOuterEnabled"), value);
}

void TDownloadConsole::SetIgnoreAliStore(bool value)
{
    FIgnoreAliStore = value;
    Ini().WriteBool(QStringLiteral("Alibaba"), QStringLiteral("IgnoreStoreOrders"), value);
}

void TDownloadConsole::SetTaobaoType(const QString &type)
{
    // Picking a type replaces the status with the one that belongs to it, so a status wanted
    // together with a type has to be set after this call.
    FFilters.TopType = type;
    FFilters.TopStatus = TaobaoStatusForType(type);
    Changed();
}

// --- The run

bool TDownloadSwitches::ReadGetShortTitle(const TIniFile &ini)
{
    return ini.ReadBool(QStringLiteral("TradeCaiJi"), QStringLiteral("CaiJiShiGetShortTitleEnabled"), true);
}

bool TDownloadSwitches::ReadCaptureInvoice(const TIniFile &ini, const TLocalSettings *settings)
{
    // The ini value says "no invoice" and is inverted to serve as the default for the local
    // setting, which wins when present. With NoTaobaoInvoice true and no local value, the result
    // is false.
    const bool noInvoice = ini.ReadBool(QStringLiteral("TradCaiJi"), QStringLiteral("NoTaobaoInvoice"), false);
    return settings ? settings->BoolByPath(QStringLiteral("Trade.Poller.CaptureInvoice"), !noInvoice) : !noInvoice;
}

void TDownloadConsole::StartStep()
{
    // The stop flag may still be set from an earlier run and would end this one at its first
    // check. Start calls this only once the slot is taken, so a refused run keeps the flag and the
    // old logs.
    SetStop(false);
    ClearLogs();
    SetStartEnabled(false);
    // Must happen before ReadSwitches, which copies this value into the run, and before
    // DownloadRow builds its filters from FFilters.
    FFilters.CaptureInvoice = TDownloadSwitches::ReadCaptureInvoice(Ini(), FSettings ? FSettings : TLocalSettings::Current());
    SetProgress(QStringLiteral("正在准备下载订单..."), 0);
    // The background tasks pause until "Orders.Downloaded".
    Workers().Signal(QStringLiteral("Orders.Downloading"));
    // A failed refresh of the courier list is only logged: the orders are still downloaded.
    try {
        TLogisticsCompanyApi::GetJsonAll(true);
    } catch (const std::exception &e) {
        TLog::Warning(DownloadTag, QStringLiteral("刷新快递公司缓存失败：%1").arg(ExceptionMessage(e)));
    }
}

// Read anew for each run, so settings changed between two runs count in the next one. The values
// lie in the run, and a change during the download does not reach them.
void TDownloadConsole::ReadSwitches(TDownloadRun &run)
{
    TDownloadSwitches &s = run.Switches;
    const QString caiJi = QStringLiteral("TradeCaiJi");
    s.GetShortTitle = TDownloadSwitches::ReadGetShortTitle(Ini());
    s.GetBarCode = Ini().ReadBool(caiJi, QStringLiteral("CaiJiShiGetBarCodeEnabled"), false);
    s.PayMerge = Ini().ReadBool(caiJi, QStringLiteral("PayHeDanEnabled"), true);
    s.CodMerge = Ini().ReadBool(caiJi, QStringLiteral("CodHeDanEnabled"), false);
    s.ReplacePropNames = SettingBool(QStringLiteral("Trade.Poller.ReplacePropNames"), false);
    s.UseLocalSkuImage = SettingBool(QStringLiteral("Trade.UseLocalSkuImage"), false);
    s.DownloadRefundGoods = SettingBool(QStringLiteral("Trade.Poller.DownloadRefundGoods"), false);
    s.AcceptPddRiskOrders = FPddRiskOrders;
    s.CaptureInvoice = FFilters.CaptureInvoice;
    const QString velmora = QStringLiteral("Velmora");
    run.ReceiverStateFilter = Ini().ReadString(velmora, QStringLiteral("TongBuReceiverStateFilter"));
    s.AutoFlag = Ini().ReadBool(velmora, QStringLiteral("TongBuHouChaQiEnabled"), false);
    s.AutoFlagValue = Ini().ReadString(velmora, QStringLiteral("TongBuHouChaQiFlag"));
}

void TDownloadConsole::Start()
{
    // Events are pumped during a run, so the start button or another caller can get here again;
    // the second call is dropped without a trace in the state.
    if (FRunning)
        return;
    FRunning = true;
    FLastRunStatus.clear();
    FLastRunCancelled = false;
    FCloseRequested = false;
    // Kept for the whole run: the time type in the window can be changed while shops are still
    // being downloaded, and DownloadRow must treat them all alike.
    FSinceLastSync = FTimeType == TDownloadTimeType::SinceLastSync;
    // Counted before the slot is asked for. A refused run thus counts as started but leaves no
    // entry in FBatchMoves, and this difference keeps EndSyncBatch from moving any time.
    if (FBatch)
        ++FBatchStarted;
    else
        FHeldShops.clear();
    // Declared outside the try block because the decision on FLastRunCancelled below needs it on
    // the failure paths as well.
    bool claimedRun = false;
    TDownloadRun run;
    run.Console = this;
    run.CreateJobs();
    // Disabling the poller keeps it from beginning a new background round. This and the tracer's
    // BeginUpdate are undone after the try block, whichever way the run ends.
    TOrderPoller *poller = Poller();
    if (poller)
        poller->Disable();
    TTaobaoAllTracer *tracer = TTaobaoAllTracer::Current();
    if (tracer)
        tracer->BeginUpdate();

    try {
        run.Switches.UsePlatformIdOnEmpty = SettingBool(QStringLiteral("Trade.Poller.UsePlatformIdOnEmpty"), false);
        FForceUpdateTrade = false;
        FProgress.Visible = true;
        FProgress.Cancelable = true;
        FProgress.Caption = QStringLiteral("正在准备下载");
        SetProgress(QStringLiteral("正在初始化下载操作..."));
        // A background round already under way is waited for, with messages pumped in between. A
        // closing application ends the wait.
        if (poller && poller->Processing()) {
            SetProgress(QStringLiteral("正在等待后台同步操作结束..."));
            while (poller->Processing() && !QCoreApplication::closingDown())
                SleepPumpingMessages(PollerWaitStepMs);
        }
        // A slot that cannot be taken is reported by an exception. It is caught here, apart from
        // the outer handler, so that its own text becomes the run's status and the common clean-up
        // still follows. With no poller the run counts as claimed.
        bool claimed = true;
        try {
            if (poller)
                poller->StartPoller(&FProvider, nullptr, StartTimeoutMs);
        } catch (const std::exception &e) {
            claimed = false;
            TLog::Error(DownloadTag, QStringLiteral("启动下载订单失败，异常信息:%1\n堆栈:%2").arg(ExceptionMessage(e), StackText(e)));
            if (IVlmHelper *helper = IVlmHelper::Current())
                helper->ReportException(e);
            ShowMessage(ExceptionMessage(e));
            FLastRunStatus = ExceptionMessage(e);
        }
        if (claimed) {
            claimedRun = true;
            if (poller) {
                // Lets the run ask whether this client still leads, in general or on a given
                // connection. Without a poller both callbacks stay unset.
                run.HoldsLead = [poller, this] { return poller->HoldsLead(&FProvider); };
                run.ConfirmLead = [poller](TDbConnection &connection) { return poller->ConfirmLead(connection); };
            }
            StartStep();
            // At this point the run holds only UsePlatformIdOnEmpty of its switches; ReadSwitches
            // fills the others next, so the factory cannot go by them. Without a factory
            // FDownloader is null and DownloadRow skips the shops.
            FDownloader = FDownloaders ? FDownloaders(run) : nullptr;
            ReadSwitches(run);
            QString nick, kind;
            ShopQuery(nick, kind);
            QString sql = QStringLiteral("SELECT top_shop_kind,top_seller_nick FROM top_shop");
            TDbParams params;
            // Nick and kind are bound as parameters, so a quote inside a nick cannot break the
            // statement. With neither set, the query has no condition and returns all shops.
            if (!nick.isEmpty()) {
                sql += QStringLiteral(" WHERE top_seller_nick = :nick AND top_shop_kind = :kind");
                params = {{QStringLiteral(":nick"), nick}, {QStringLiteral(":kind"), kind}};
            } else if (!kind.isEmpty()) {
                sql += QStringLiteral(" where top_shop_kind=:kind");
                params = {{QStringLiteral(":kind"), kind}};
            }
            if (FHideAfterStart && FView.Hide)
                FView.Hide();
            // The shops in their polling order (the shop list's "上移" and "下移").
            sql += QStringLiteral(" ORDER BY top_poll_order, top_shop_id");
            TDataSetPtr rows = FProvider.NewDataSet(sql, params);
            // FinishRun is not called here, so a run without any shop leaves the last download
            // times unmoved.
            if (rows->RecordCount() == 0) {
                ShowMessage(QStringLiteral("数据库中没有授权店铺,请先增加授权店铺"));
            } else {
                std::vector<TShopOutcome> shops;
                for (rows->First(); !rows->Eof(); rows->Next()) {
                    // Checked before each shop. Leaving the loop early is no error: FinishRun
                    // looks at the same stop and lead state and stores nothing for the range.
                    if (IsStop() || !run.KeepsLead())
                        break;
                    shops.push_back(DownloadRow(run, RowText(*rows, "top_shop_kind"), RowText(*rows, "top_seller_nick")));
                    ProcessMessages();
                }
                FinishRun(run, shops);
            }
        }
    } catch (const std::exception &e) {
        TLog::Error(DownloadTag, QStringLiteral("下载订单失败：%1").arg(ExceptionMessage(e)));
        ShowMessage(ExceptionMessage(e));
        FLastRunStatus = QStringLiteral("下载订单失败：") + ExceptionMessage(e);
    }

    // On every path: the jobs, the trace batch, the slot and the poller.
    FDownloader.reset();
    // Released after the downloader, which was created for this run.
    run.Jobs.reset();
    if (tracer)
        tracer->EndUpdate();
    if (poller) {
        // A failure to give the slot back is caught so that Enable still follows; otherwise
        // background polling would stay off.
        try {
            poller->StopPoller(&FProvider);
        } catch (const std::exception &e) {
            TLog::Error(DownloadTag, QStringLiteral("释放订单下载失败：%1").arg(ExceptionMessage(e)));
        }
        poller->Enable();
    }
    if (IsStop())
        Log(Framed(TStrApi::LogGuiFan(QStringLiteral("*"), QStringLiteral("程序停止"), 76)));
    // The cancelled state has to be settled before EndStep, because RecognizeCouriers in there
    // clears the stop flag. PullRecentTaobaoOrders relies on it to leave out its second run.
    FLastRunTotal = run.Imported;
    // A refused slot leaves the stop flag as it was: only a run that started, or the program closing, was
    // cancelled.
    FLastRunCancelled = IsStop() && (claimedRun || FCloseRequested);
    EndStep(run.Imported);
    // The status line ends on how the run ended, not on the last page it was at.
    if (FLastRunStatus.isEmpty())
        FLastRunStatus = IsStop() ? QStringLiteral("程序停止") : QStringLiteral("共成功下载 【%1】 单").arg(run.Imported);
    FProgress.Hint = FLastRunStatus;
    if (FStatusSink)
        FStatusSink(FLastRunStatus, 100);
    Changed();
    // Cleared last: EndStep raises signals and pumps messages, and a start coming from there must
    // still find the run active.
    FRunning = false;
}

void TDownloadConsole::FinishRun(TDownloadRun &run, const std::vector<TShopOutcome> &shops)
{
    if (run.LeadLost.load()) {
        // Another client took the lead over: it downloads now, and the range stays to be downloaded here.
        TOrderPoller *poller = Poller();
        const QString holder = poller ? poller->ActiveClientId() : QString();
        const QString line = QStringLiteral("当前正在由 %1 负责摘取订单，放弃拉取").arg(holder);
        Log(Framed(line));
        FLastRunStatus = line;
        return;
    }
    // A cancel, also during the last shop, leaves that shop's range partly downloaded.
    if (IsStop())
        return;
    // The time stored is the end of the requested range, not the present moment, since orders
    // after that end were not asked for.
    TSyncMoves moves;
    moves.End = EndTime().Value();
    moves.TimeType = int(FTimeType);
    QStringList failed;  // "nick：why" of each shop not downloaded whole
    // With A downloaded and B failed, A gets the new time, B goes to failed and FHeldShops, and
    // Global becomes false. A shop that was merely skipped goes to neither; ApplySyncMoves
    // preserves its old time if the common one moves.
    for (const TShopOutcome &shop : shops) {
        const QString key = ShopSyncKey(shop.Kind, shop.Nick);
        if (!shop.Why.isEmpty()) {
            failed << shop.Nick + QStringLiteral("：") + shop.Why;
            // In a batch the held shops outlive the run, so a shop that failed in the first run
            // gets no time from a good second one. Outside a batch Start empties the list each
            // time.
            if (!FHeldShops.contains(key))
                FHeldShops << key;
        } else if (shop.Downloaded && !FHeldShops.contains(key)) {
            moves.Shops.insert(key, moves.End);
        }
    }
    moves.Global = failed.isEmpty() && FHeldShops.isEmpty();
    // The batch moves the times at its end, from what all of its runs stored.
    if (FBatch)
        FBatchMoves.push_back(moves);
    else
        ApplySyncMoves(moves);
    if (!failed.isEmpty()) {
        // The failed shops keep their last download time: the next "since the last download" run asks for
        // their orders again, and the others' go on from where they are.
        Log(Framed(TStrApi::LogGuiFan(QStringLiteral("="), QStringLiteral("任务失败"), 60)));
        Log(QStringLiteral("以下店铺未能完整下载，最后下载时间未更新：") + Nl + failed.join(Nl));
        TLog::Error(DownloadTag, QStringLiteral("任务失败：") + failed.join(QStringLiteral("；")));
        FLastRunStatus = QStringLiteral("下载订单失败：") + failed.join(QStringLiteral("；"));
        ShowMessage(QStringLiteral("下载订单失败：") + Nl + failed.join(Nl));
        return;
    }
    Log(Framed(TStrApi::LogGuiFan(QStringLiteral("="), QStringLiteral("任务完成"), 60)));
    TLog::Info(DownloadTag, QStringLiteral("任务完成"));
}

TDownloadConsole::TShopOutcome TDownloadConsole::DownloadRow(TDownloadRun &run, const QString &kind, const QString &nick)
{
    // The outcome has three states: Why filled means failed, Downloaded means complete, and
    // neither means skipped. The early returns without a reason are skips: they hold back no other
    // shop's time and move none of their own.
    TShopOutcome outcome{kind, nick, false, QString()};
    if (kind == QLatin1String("NoShop"))
        return outcome;
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    QString key = TGlobalApi::GetShopKey(nick, kind);
    if (key.isEmpty()) {
        // With no key at hand, a new one is fetched only if the shop has a refresh token. A
        // failure there is logged and leaves the key empty, which the next check turns into the
        // shop's failure.
        const IShopItemPtr shop = shops ? shops->ByPlatformAccount(nick) : nullptr;
        if (shop && !shop->GetRefreshToken().isEmpty()) {
            try {
                shop->RetrieveToken();
                key = shop->GetAccessToken();
            } catch (const std::exception &e) {
                TLog::Warning(DownloadTag, QStringLiteral("店铺 %1 刷新授权失败：%2").arg(nick, ExceptionMessage(e)));
            }
        }
    }
    if (key.isEmpty()) {
        Log(Framed(nick + QStringLiteral("..........此店铺授权过期，请重新增加店铺授权。")));
        outcome.Why = QStringLiteral("此店铺授权过期，请重新增加店铺授权。");
        return outcome;
    }
    SetProgressCaption(QStringLiteral("下载 %1 的订单").arg(nick));
    SetProgress(QStringLiteral("正在下载，请稍候..."));
    Log(Framed(QStringLiteral("*********开始下载 (%1) 店铺订单*********").arg(nick)));
    TLog::Info(DownloadTag, QStringLiteral("开始下载 (%1) 店铺订单").arg(nick));
    // run.Inserted runs on over all shops, so the shop's share is a difference: 12 before and 20
    // after adds 8 to the poller's count.
    const int insertedBefore = run.Inserted;
    // The new orders of the shop count in the poller's completion text, also when it failed half-way.
    struct TCountInserted {
        TDownloadRun &run;
        TOrderPoller *poller;
        int before;
        ~TCountInserted()
        {
            if (poller && run.Inserted > before)
                poller->AddInserted(run.Inserted - before);
        }
    } countInserted{run, Poller(), insertedBefore};
    try {
        const IShopItemPtr shop = shops ? shops->ByPlatformAccount(nick) : nullptr;
        // Push is an addition to polling: if it cannot be enabled, the error is reported and the
        // orders are still fetched below.
        if (platform && shop && platform->SupportsPush()) {
            try {
                shop->EnablePush();
            } catch (const std::exception &e) {
                TLog::Error(DownloadTag, QStringLiteral("启用店铺推送失败，店铺 %1，异常信息:%2\n堆栈:%3").arg(nick, ExceptionMessage(e), StackText(e)));
                if (IVlmHelper *helper = IVlmHelper::Current())
                    helper->ReportException(e);
            }
        }
        if (!shop) {
            TLog::Error(DownloadTag, QStringLiteral("店铺 %1 无法下载订单：店铺授权信息不存在").arg(nick));
            AddErrorLog(kind, nick, QStringLiteral("店铺授权信息失效，请重新授权"));
            outcome.Why = QStringLiteral("店铺授权信息失效，请重新授权");
            return outcome;
        }
        // "最后下载时间到现在": each shop from the end of its own last whole download.
        const TDateTime start = FSinceLastSync ? std::min(ShopSyncTime(kind, nick), EndTime()) : StartTime();
        TShopDownloadFilter filter = BuildShopDownloadFilter(kind, FFilters, start, EndTime(), FAopTypes.get());
        // An error in the filter counts as a failure and holds the shop's time, whereas Download
        // being false is a plain skip without a message.
        if (!filter.Error.isEmpty()) {
            AddErrorLog(PlatformCnName(kind), nick, filter.Error);
            outcome.Why = filter.Error;
            return outcome;
        }
        if (!filter.Download)
            return outcome;
        // Unless the seller chose to use the goods cache, it is reset once for each JD shop,
        // before its orders are polled.
        if (kind == QLatin1String("Jop") && !FUseJdGoodsCache)
            if (const IGoodsServicePtr goods = shop->GetGoodsService())
                goods->ResetGoodsCache();
        // These fields describe the current shop and are overwritten for each one, so they must
        // all be set before PollOrders sees the run.
        run.Platform = platform;
        run.Shop = shop;
        run.ShopKind = kind;
        run.SellerNick = nick;
        run.ShopKey = key;
        run.Status = filter.Status;
        run.FlagMask = filter.Mask;
        run.ShopStart = start;
        if (!FDownloader)
            return outcome;
        // The parameters live in the local filter, so the pointer is good only during this call.
        // It is null when the platform's filter has none.
        FDownloader->PollOrders(run, shop, filter.Status, filter.Mask, filter.HasParams ? &filter.Params : nullptr);
    } catch (const std::exception &e) {
        // A page rolled back because another client leads now is no failure of the shop: the run stops.
        if (run.LeadLost.load())
            return outcome;
        // The failure ends this shop only: it is reported, put in the error log and returned as
        // the reason, and Start goes on with the next shop.
        ReportOperationFailure(QStringLiteral("下载店铺 %1 订单").arg(nick), e);
        AddErrorLog(PlatformCnName(kind), nick, QStringLiteral("下载订单失败：") + Nl + ExceptionMessage(e) + Nl);
        outcome.Why = ExceptionMessage(e);
        return outcome;
    }
    // Orders that failed on their own (held by the marketplace, a detail that did not load) are in the
    // error log; they do not make the shop's download fail.
    outcome.Downloaded = !IsStop() && !run.LeadLost.load();
    return outcome;
}

// Reached on every path of Start after its first check, also for a failed or refused run, where it
// still enables the start button and signals the end. The total then decides whether the database
// statistics are refreshed.
void TDownloadConsole::EndStep(int total)
{
    // Couriers are worked out only if at least one of the rules is switched on.
    TLogisticsCompanyJudgement judgement;
    judgement.LoadSettings(Ini());
    const TLogisticsCompanyJudgeSettings &s = judgement.Settings;
    if (s.BySellerRemark || s.ByBuyerRemark || s.ByShippingType || s.AnyDatabaseRule())
        RecognizeCouriers();
    Log(Framed(QString(50, u'/') + QStringLiteral("   共成功下载 【%1】 单   ").arg(total) + QString(50, u'\\')));
    TLog::Info(DownloadTag, QStringLiteral("共成功下载 【%1】 单").arg(total));
    Ini().WriteString(QStringLiteral("RefreshTid"), QStringLiteral("LastUpdateTidTime"),
                      TDateTime::Now().ToString(QString::fromLatin1(DateTimeTextFormat)));
    HideProgress();
    // A large download leaves the order tables bigger than the database's planning statistics say; the
    // check-up and the grids that follow read them whole.
    if (total > 0) {
        // Done before the check-up because that reads the grown tables. A failure costs only
        // speed, so it is logged and the step goes on.
        try {
            TPlannerStatistics::RefreshStale(TfrmClientDm::Instance().MainConnection(), ConsoleDownloadedTables());
        } catch (const std::exception &e) {
            TLog::Warning(DownloadTag, QStringLiteral("更新统计信息失败：%1").arg(QString::fromUtf8(e.what())));
        }
    }
    // The order check-up (its window is the audit run's).
    if (FAfterDownloadCheck && FAfterDownloadCheck(ConsoleVisible()) && SettingBool(QStringLiteral("AutoCloseAfterDownloaded"), false)
        && FView.Hide)
        FView.Hide();
    // The button is enabled before the signal, so handlers of "Orders.Downloaded" already find the
    // console ready.
    SetStartEnabled(true);
    Workers().Signal(QStringLiteral("Orders.Downloaded"));
    // The main window's refresh raises "Orders.Changed" itself: the tabs reload once per run.
    if (FRefreshOrders)
        FRefreshOrders();
    else
        Workers().Signal(QStringLiteral("Orders.Changed"));
    // The run's lines reach the log file now, not with the next batch.
    TLog::Flush();
    try {
        TLogisticsCompanyApi::GetJsonAll(true);
    } catch (const std::exception &e) {
        TLog::Warning(DownloadTag, QStringLiteral("刷新快递公司缓存失败：%1").arg(ExceptionMessage(e)));
    }
}

int ICourierAssigner::AssignAll(const std::vector<TCourierCandidate> &orders, const TAssignReport &report)
{
    // Counts the orders handled, including the one at which the report asked to stop: if it
    // returns false on the third of five, the result is 3. Without a report all are handled.
    int done = 0;
    for (const TCourierCandidate &order : orders) {
        const QString result = Assign(order);
        ++done;
        if (report && !report(order, result))
            break;
    }
    return done;
}

namespace {

// A static inside a function is created at first use, so a registration made while other statics
// are still being set up already finds it.
std::shared_ptr<ICourierAssigner> &ConsoleCourierAssigner()
{
    static std::shared_ptr<ICourierAssigner> assigner;
    return assigner;
}

} // namespace

void RegisterCourierAssigner(std::shared_ptr<ICourierAssigner> assigner)
{
    // Replaces the assigner registered before. The plain pointer from RegisteredCourierAssigner
    // does not share ownership, so it should not be kept across a new registration.
    ConsoleCourierAssigner() = std::move(assigner);
}

ICourierAssigner *RegisteredCourierAssigner()
{
    return ConsoleCourierAssigner().get();
}

int TDownloadConsole::RecognizeCouriers()
{
    // The console's own assigner wins over the registered one. With neither, nothing is recognised
    // and the progress display stays untouched.
    ICourierAssigner *assigner = FCourierAssigner ? FCourierAssigner : RegisteredCourierAssigner();
    if (!assigner)
        return 0;
    SetProgressCaption(QStringLiteral("正在识别快递范围"));
    SetProgress(QStringLiteral("正在自动识别快递派送范围..."), 0);
    // The 0 percent just set turned the marquee on; here the number of orders is known, so the bar
    // goes back to showing a share.
    FProgress.Marquee = false;
    // After a cancelled download the flag is still set and would end the recognition at its first
    // check. Start has stored FLastRunCancelled by then.
    SetStop(false);
    Log(Framed(TStrApi::LogGuiFan(QStringLiteral("*"), QStringLiteral("开始自动识别快递派送范围"), 76)));
    // Takes every order that awaits sending and has neither a courier nor a stored reason, so
    // orders left over from earlier runs are tried again along with the new ones.
    TDataSetPtr rows = FProvider.NewDataSet(QStringLiteral(
        "SELECT top_trade_id,top_shop_kind,top_type,top_buyer_nick,top_shipping_type,top_seller_memo,top_buyer_message,"
        "top_receiver_state,top_receiver_city,top_receiver_district,top_plain_recv_addr FROM top_trade "
        "WHERE top_status = 'WAIT_SELLER_SEND_GOODS' AND top_print_logistics_status = 0 AND top_company_code = '' "
        "and top_company_reason=''"));
    const int count = rows->RecordCount();
    std::vector<TCourierCandidate> orders;
    // A negative count cast to size_t would become a huge reservation, hence the lower bound of 0.
    orders.reserve(size_t(std::max(count, 0)));
    for (rows->First(); !rows->Eof(); rows->Next()) {
        TCourierCandidate order;
        order.TradeId = RowText(*rows, "top_trade_id");
        order.ShopKind = RowText(*rows, "top_shop_kind");
        order.Type = RowText(*rows, "top_type");
        order.BuyerNick = RowText(*rows, "top_buyer_nick");
        order.ShippingType = RowText(*rows, "top_shipping_type");
        order.SellerMemo = RowText(*rows, "top_seller_memo");
        order.BuyerMessage = RowText(*rows, "top_buyer_message");
        order.State = RowText(*rows, "top_receiver_state");
        order.City = RowText(*rows, "top_receiver_city");
        order.District = RowText(*rows, "top_receiver_district");
        order.Address = RowText(*rows, "top_plain_recv_addr");
        orders.push_back(std::move(order));
    }
    if (QCoreApplication::closingDown() || IsStop())
        return 0;
    int row = 0;
    assigner->AssignAll(orders, [&](const TCourierCandidate &order, const QString &result) {
        // The result is a comma-separated text whose first two parts are logged. value() gives an
        // empty string for a missing part, where plain indexing would be out of range.
        const QStringList parts = result.split(u',');
        ++row;
        const QString sep = QStringLiteral("----------");
        Log(QString::number(row) + sep + order.BuyerNick + sep + parts.value(0) + sep + parts.value(1));
        SetProgress(QString(), count > 0 ? std::min(100, (row + 1) * 100 / count) : 100);
        ProcessMessages();
        // Events have just been pumped, so a cancel pressed meanwhile takes effect here. The order
        // already assigned keeps its result and is counted in row.
        return !QCoreApplication::closingDown() && !IsStop();
    });
    return row;
}

// Runs two downloads for all Taobao shops over the last days, each with another status, as one
// batch. True says that the pulls were attempted, not that they succeeded; false means that the
// setting is off or the entry for all Taobao shops was not found.
bool PullRecentTaobaoOrders(TDownloadConsole &console, const TLocalSettings *settings)
{
    if (!settings || !settings->BoolByPath(QStringLiteral("Trade.Push.Top.Accept"), false))
        return false;
    // The user's choices come back at the end, also on failure.
    struct TRestore {
        // The member defaults read the console when the object is created, so it has to stand
        // before the first change made below.
        TDownloadConsole &console;
        QString status = console.Filters().TopStatus;
        TDownloadTimeType type = console.TimeType();
        TDateTime start = console.StartTime();
        TDateTime end = console.EndTime();
        QString shopText = console.ShopText();
        int shopIndex = console.ShopIndex();
        ~TRestore()
        {
            console.Filters().TopStatus = status;
            // The times come back first, because changing them makes the type Custom; SetTimeType
            // then restores a named type and recalculates its range from the present moment.
            console.PickerChanged(start, end);
            if (type != TDownloadTimeType::Custom)
                console.SetTimeType(type);
            if (shopIndex >= 0)
                console.SelectShop(shopIndex);
            // Comes after SelectShop, which overwrites the text. If the reloaded list holds
            // another shop at the old index, the differing text drops that index again.
            console.SetShopText(shopText);
        }
    } restore{console};
    const TDateTime now = TDateTime::Now();
    // The setting counts days back from now; without it the range is the last 24 hours.
    const TDateTime start = now.AddDays(-double(settings->IntByPath(QStringLiteral("Trade.Push.PullRange"), 1)));
    console.Filters().TopStatus = QStringLiteral("买家已付款");
    console.PickerChanged(start, now);
    console.LoadShopList();
    const int entry = console.FindShop(QStringLiteral("一键下载所有淘宝店铺"));
    if (entry < 0)
        return false;
    console.SelectShop(entry);
    // A shop whose paid orders failed keeps its range through the second pull.
    console.BeginSyncBatch();
    // Ends the batch also when a run throws. After a cancelled first run one start stands against
    // no stored moves, so no time is moved.
    struct TBatchEnd {
        TDownloadConsole &console;
        ~TBatchEnd() { console.EndSyncBatch(); }
    } batchEnd{console};
    console.Start();
    // Only a cancel stops the second pull; shops that failed in the first are tried again with the
    // other status.
    if (!console.LastRunCancelled()) {
        console.Filters().TopStatus = QStringLiteral("付款以后用户退款成功,交易自动关闭");
        console.SetForceUpdateTrade(true);
        // The first run pumped messages, so the range or shop may have been changed in the window
        // meanwhile. Both are set again so that the two runs cover the same orders.
        console.PickerChanged(start, now);
        console.SelectShop(entry);
        console.Start();
    }
    return true;
}
