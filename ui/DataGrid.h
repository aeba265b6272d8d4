#pragma once
// The data grid of the back-office windows: a QTableView bound to a Recordset
// through a RecordsetModel. A clicked row becomes the record set's current row
// and the record set's current row is shown as the grid's current row.

#include "data/records/Recordset.h"
#include "data/records/RecordsetModel.h"
#include <QTableView>

class DataGrid : public QTableView
{
    Q_OBJECT

public:
    explicit DataGrid(QWidget *parent = nullptr);
    ~DataGrid() override;

    // Binds the grid to `records` and shows its rows from the first one.
    void setRecordset(RecordsetPtr records);
    RecordsetPtr recordset() const;
    RecordsetModel *recordsetModel() const;

    // Text of visible column `column` in the current row ("" without one).
    QString currentText(int column) const;

    // A caption bar across the top of the grid, above the column headers
    // (none while the text is empty).
    void setCaption(const QString &caption);
    QString caption() const;

Q_SIGNALS:
    void Click();      // a row was clicked (it is now the current row)
    void DblClick();   // a row was double-clicked
    void BeforeColEdit(int column);   // an edit of a cell starts

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void updateGeometries() override;

private:
    void showRecordsetRow();

    struct Private;
    Private *d;
};
