// column_combo_box.h — a drop-down whose list shows several columns per entry (shop nick, platform and
// shop name), one of which is the box's text; each entry carries a value of its own.
#pragma once

#include <QComboBox>
#include <QStringList>
#include <QVariant>

class QStandardItemModel;
class QTreeView;

class TColumnComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TColumnComboBox(QWidget *parent = nullptr);

    // Column titles of the list; the text column is the one the box shows.
    void SetColumns(const QStringList &titles, int textColumn = 0);
    int TextColumn() const { return FTextColumn; }
    void ClearRows();
    void AddRow(const QStringList &cells, const QVariant &value = QVariant());
    int RowCount() const;
    QString Cell(int row, int column) const;
    QVariant RowValue(int row) const;
    // The first row whose cell in column equals text; -1 when none.
    int FindRow(const QString &text, int column = -1) const;
    QVariant CurrentValue() const { return RowValue(currentIndex()); }
    QString CurrentCell(int column) const { return Cell(currentIndex(), column); }

    QTreeView *ListView() const { return FView; }

private:
    QStandardItemModel *FModel = nullptr;
    QTreeView *FView = nullptr;
    int FTextColumn = 0;
};
