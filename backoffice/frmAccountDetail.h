#pragma once
// The ledger rows of one card, fixed when the window opens; several such
// windows may be open at once.

#include "data/records/Recordset.h"
#include <QString>
#include <QWidget>

class DataGrid;
class LayoutTable;
class SkinButton;

class frmAccountDetail final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmAccountDetail)

public:
    // `card` as it stands in the member window's card box (not trimmed).
    explicit frmAccountDetail(const QString &card, QWidget *parent = nullptr);
    ~frmAccountDetail() override;

    static const LayoutTable &Layout();

    QString cardNumber() const;
    RecordsetPtr recordset() const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyResizeRules();
    void onPrint();

    QString m_card;
    bool m_fitted = false;
    RecordsetPtr m_records;
    SkinButton *m_print = nullptr;   // skinButton1
    DataGrid *m_grid = nullptr;      // dg
};
