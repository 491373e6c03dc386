// company_judge_setup.h — the settings centre's page "快递自动识别": the seven switches of the automatic
// courier recognition (setup.ini [DoTopCompanyJudge], written at every click) and the address-library
// update "对接快递公司更新地址库>>": the area table rebuilt from the vendor's area data (the seller's
// per-area courier settings kept) and every courier's delivery coverage imported again, with the
// background order download held off meanwhile.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

class IProgressView;
class TDbConnection;
class TIniFile;
class TOrderPoller;

class TCompanyJudgeSetupController {
public:
    // (key, caption) in the page's order.
    static const QList<QPair<QString, QString>> &Switches();
    static inline const QString Heading = QStringLiteral("快 递 自 动 识 别 共 分 7 层 深 入 识 别");

    explicit TCompanyJudgeSetupController(TIniFile *ini = nullptr);
    ~TCompanyJudgeSetupController();
    QList<bool> Load() const;
    void SetSwitch(int index, bool on);

private:
    TIniFile *FIni;
    TIniFile *FOwnIni = nullptr;
};

// The update; the settings window runs it from its button, at sign-in when the area table is empty and
// after a template of a new courier was added.
class TCloudDockUpdate {
public:
    static constexpr int AreaPageSize = 500;
    static constexpr int CoverPageSize = 100;

    struct TResult {
        int Areas = 0;         // area rows written (0: the table was left as it was)
        int Couriers = 0;      // couriers whose coverage was imported
        int CoverRows = 0;
        bool Canceled = false;
    };

    // connection null: the data module's main connection; poller null: the program's.
    explicit TCloudDockUpdate(TDbConnection *connection = nullptr, TOrderPoller *poller = nullptr);

    // Both steps under one progress view; the poller is re-enabled afterwards, also after a failure,
    // which is raised to the caller.
    TResult Run(IProgressView &view);

private:
    int UpdateAreas(IProgressView &view);
    void ImportCoverage(IProgressView &view, TResult &result);
    TDbConnection &Conn() const;

    TDbConnection *FConnection;
    TOrderPoller *FPoller;
};
