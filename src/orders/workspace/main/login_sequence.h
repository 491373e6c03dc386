// login_sequence.h — what runs once the main window is shown, in this order: a database to work on (the
// embedded one built on a first run), the repair of the switch "DBFix", the first run's settings, the
// sign-in window, the start-up backup, the rights of the account on the order pages, the count of orders
// waiting for review, the refresh of the active tab, the environment check, the area table, the push
// client, the one-off conversion of 1688 buyer nicks, duplicate attribute rows, then "System.Login.Ok" and
// login stage 3. Settings that did not load and a damaged database section are told first. Every step
// writes its "[启动]" line. The windows of other folders come in as hooks.
#pragma once

#include <QString>

#include <functional>

class IProgressView;
class TMainController;

// How the sequence ended.
struct TLoginOutcome {
    bool Finished = false;  // signed in and initialised
    int ExitCode = 0;       // otherwise the program ends with this code
    bool Restart = false;   // and starts again without "DBFix" (a repaired database)
};

struct TLoginSequenceHooks {
    // A database to work on: true when one is open or configured to be opened by the sign-in; the
    // default builds the embedded database on a first run.
    std::function<bool()> EnsureDatabase;
    // The database connection dialog, modally (the default EnsureDatabase opens it when the settings
    // file's database section is damaged).
    std::function<void()> ConnectionDialog;
    // "DBFix": the repair runs and the sequence ends with its outcome.
    std::function<TLoginOutcome()> RepairDatabase;
    // The sign-in window, modally: true when the user signed in (it opened the database, loaded the shops).
    std::function<bool()> SignIn;
    // Backs the database up at most once a day; true when it ran.
    std::function<bool(IProgressView &progress)> AutoBackup;
    std::function<void()> EnvironmentCheck;
    // The area table is empty: the areas are downloaded into it ("对接快递公司更新地址库>>").
    std::function<int(IProgressView &progress)> DownloadAreas;
    // Configures and connects the push client for the signed-in user.
    std::function<bool(const QString &userId)> StartPush;
};

class TLoginSequence {
public:
    static inline const QString FirstRunSignal = QStringLiteral("System.FirstRun");
    static inline const QString LoginOkSignal = QStringLiteral("System.Login.Ok");
    static inline const QString AttrsCheckedStamp = QStringLiteral("202209171530");
    static inline const QString DamagedSettingsTitle = QStringLiteral("本地配置文件已损坏");
    static inline const QString DamagedConnectionTitle = QStringLiteral("数据库连接设置已损坏");
    static inline const QString DamagedConnectionText = QStringLiteral(
        "setup.ini 中的数据库连接设置（[SqlServer]）已损坏，找不到数据库服务器名。\n"
        "为免连接到一个新的空数据库，请在接下来的窗口中重新设置数据库连接。");

    explicit TLoginSequence(TMainController &main);

    TLoginSequenceHooks &Hooks() { return FHooks; }
    // Runs every step; the outcome says whether the program goes on.
    TLoginOutcome Run();
    bool HasRun() const { return FRan; }

    // The steps that work on the database, also run on their own by tests.
    // The area tree from "top_area" (downloaded first when the table is empty); the number of rows.
    int LoadAreaTable(IProgressView *progress = nullptr);
    // Duplicate (src_table, src_key, type_id, val) rows of "top_attrs" removed; the rows deleted.
    int RemoveDuplicateAttrs(IProgressView *progress = nullptr);
    // The 1688 buyer nicks converted to the buyer ids the marketplace asks for; the orders updated.
    int ConvertAli1688BuyerNicks(IProgressView *progress = nullptr);

    // On the first start of this data folder (no settings file when the window was made): the settings
    // saved, "System.FirstRun" raised and the video tutorial opened. Whether it ran.
    bool FirstRun();

private:
    void Step(const QString &text) const;

    TMainController &FMain;
    TLoginSequenceHooks FHooks;
    bool FRan = false;
};
