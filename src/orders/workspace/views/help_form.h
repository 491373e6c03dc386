// help_form.h — the help window "问题中心" (TfrmHelp): the vendor's support forum in the embedded browser,
// signed in with the seller's account once per run, with a search of its threads. Made on first use and
// kept, so its page and its sign-in stay between openings.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class TLocalSettings;
class TWebView;

// The forum's addresses and the steps of its sign-in, apart from the window.
class THelpForum {
public:
    static inline const QString Caption = QStringLiteral("问题中心");
    static inline const QString LinkFailed = QStringLiteral("连通论坛登录失败，不影响查询问题。");
    static inline const QString DefaultForumUrl = QStringLiteral("https://bbs.velmora.net/");

    explicit THelpForum(const TLocalSettings *settings = nullptr);

    // The forum's home page ("Help.ForumUrl").
    QString HomeUrl() const { return FHome; }
    // Its search of threads for the trimmed text; empty for an empty text.
    QString SearchUrl(const QString &text) const;
    // Whether the legacy server's answer to the forum link says it failed (the search works all the same).
    static bool LinkRefused(const QString &answer);
    // The script that signs the account in on the forum's page: the user id and the password travel as
    // script string literals, so no value can end them.
    static QString SignInScript(const QString &userId, const QString &password);

private:
    QString FHome;
};

class TfrmHelp : public QDialog {
    Q_OBJECT
public:
    // link: asks the legacy server to link the account to the forum and returns its answer.
    TfrmHelp(std::function<QString()> link, std::function<void(const QString &)> inform, QWidget *parent = nullptr);

    TWebView *View() const { return FView; }
    QLineEdit *SearchEdit() const { return FSearch; }
    // "搜 索 问 题" (Enter in the search box too).
    void Search();
    bool SignInPending() const { return FSignInPending; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void PageLoaded(bool ok);

    THelpForum FForum;
    std::function<QString()> FLink;
    std::function<void(const QString &)> FInform;
    TWebView *FView = nullptr;
    QLineEdit *FSearch = nullptr;
    QPushButton *FSearchButton = nullptr;
    QLabel *FNote = nullptr;
    bool FLoaded = false;
    bool FSignInPending = false;
};
