// grid_find_dialog.h — the find dialog of a data grid (Ctrl+F): the text, the column to look in, how it
// must match, case and direction; each "查找下一个" makes the next matching row current.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class TDBGrid;

class TGridFindDialog : public QDialog {
    Q_OBJECT
public:
    explicit TGridFindDialog(TDBGrid &grid);

    QLineEdit *TextEdit() const { return FText; }
    QComboBox *ColumnBox() const { return FColumn; }
    QLabel *StatusLabel() const { return FStatus; }
    // Searches from the grid's current row with the dialog's choices; false (and the status says so) when
    // nothing more matches.
    bool FindNext();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FillColumns();

    TDBGrid &FGrid;
    QLineEdit *FText = nullptr;
    QComboBox *FColumn = nullptr;
    QComboBox *FMatch = nullptr;
    QCheckBox *FCase = nullptr;
    QRadioButton *FUp = nullptr;
    QRadioButton *FDown = nullptr;
    QLabel *FStatus = nullptr;
    QList<int> FColumnIndexes;
};
