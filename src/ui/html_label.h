// html_label.h — a label showing a small HTML text (font colours, bold, links); a click on a link raises
// "System.OpenUrl" with the address unless the window handles links itself.
#pragma once

#include <QLabel>

#include <functional>

class THtmlLabel : public QLabel {
    Q_OBJECT
public:
    explicit THtmlLabel(QWidget *parent = nullptr);
    explicit THtmlLabel(const QString &html, QWidget *parent = nullptr);

    void SetHtmlText(const QString &html) { setText(html); }
    // Replaces the default link handling.
    std::function<void(const QString &link)> OnLink;
};
