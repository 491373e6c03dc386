// balloon_hint.h — the main window's balloon hint: a title in bold, an icon and a description in a small
// window pointing at a control or a screen point; it goes on a click or after its pause.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStyle>
#include <QWidget>

class QLabel;

class TBalloonHint : public QWidget {
    Q_OBJECT
public:
    enum class TIcon { None, Information, Warning, Error };

    static TBalloonHint &Instance();

    // At the control's bottom centre.
    void ShowAt(QWidget *control, const QString &title, TIcon icon, const QString &description, int hideAfterMs = 5000);
    // At a screen point.
    void ShowAt(const QPoint &screenPoint, const QString &title, TIcon icon, const QString &description,
                int hideAfterMs = 5000);

    QString Title() const;
    QString Description() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    TBalloonHint();
    QLabel *FIcon = nullptr;
    QLabel *FTitle = nullptr;
    QLabel *FText = nullptr;
    int FShowId = 0;
};

// The main window's ForceHint.
void ForceHint(QWidget *control, const QString &title, TBalloonHint::TIcon icon, const QString &description);
void ForceHint(const QPoint &screenPoint, const QString &title, TBalloonHint::TIcon icon, const QString &description);
