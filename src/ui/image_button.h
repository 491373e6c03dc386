// image_button.h — a flat button drawn from pictures (normal, hover, pressed) with a fixed "selected" look
// that stays on until switched off; flashing an image button toggles that look.
#pragma once

#include <QIcon>
#include <QToolButton>

class TImageButton : public QToolButton {
    Q_OBJECT
public:
    explicit TImageButton(QWidget *parent = nullptr);
    TImageButton(const QIcon &icon, const QString &text, QWidget *parent = nullptr);

    void SetFixedSelected(bool selected);
    bool FixedSelected() const { return FSelected; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool FSelected = false;
};
