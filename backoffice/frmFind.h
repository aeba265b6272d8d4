#pragma once
// Member search: members whose card number, name or age equals the search text;
// a double-click opens the member in the member records window.

#include "data/records/Recordset.h"
#include <QString>
#include <QVariantList>
#include <QWidget>

class DataGrid;
class LayoutTable;
class QRadioButton;
class SkinButton;
class UsrText;

class frmFind final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmFind)

public:
    explicit frmFind(QWidget *parent = nullptr);
    ~frmFind() override;

    static const LayoutTable &Layout();

    RecordsetPtr recordset() const;
    // Opens the window's current query as its record set and binds the grid.
    void ListViewLoadData();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Load();
    void onFind();
    void onAll();
    void onDoubleClick();
    int selectedOption() const;

    bool m_fitted = false;
    QString m_sql;
    QVariantList m_values;
    RecordsetPtr m_records;

    UsrText *m_text = nullptr;           // UsrText1
    QRadioButton *m_options[3] = {};     // OptOp(0..2)
    SkinButton *m_find = nullptr;        // cmdFind
    SkinButton *m_all = nullptr;         // cmdAll
    DataGrid *m_grid = nullptr;          // dg
};
