#pragma once
// Member records (tblMember): a form of entry boxes for the current member, the
// grid of all members (or of the one member picked in the search or the card
// picker), the record toolbar that switches between browsing, adding and
// editing, the member's balance, the card ledger view and the printout.
// Operators of level 3 never see it: it refuses to load for them.

#include "data/records/Recordset.h"
#include <QWidget>

class DataGrid;
class LayoutTable;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class SkinButton;
class UsrText;
class usrBar;

class frmMember final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmMember)

public:
    // What the card-password box shows for a stored member: the password itself
    // is never shown (it is only kept as a hash).
    static constexpr const char *kPasswordPlaceholder = "******";

    explicit frmMember(QWidget *parent = nullptr);
    ~frmMember() override;

    static const LayoutTable &Layout();

    // False when the operator's level refused the window (it then closes itself).
    bool isLoaded() const;
    RecordsetPtr recordset() const;
    // The text of the card-number box UsrText1.
    QString cardNumber() const;

    // Copies the current row into the boxes (not while editing).
    void LoadData();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void openRecords();
    void applyResizeRules();
    void showBalance(const QString &card);
    bool passwordTyped() const;
    bool moveToEditedMember();

    void onAddNew();
    void onEdit();
    void onCancel();
    void onDelData();
    void onSave();
    bool save();
    void onShowLedger();
    void onPrint();

    bool m_loaded = false;
    bool m_fitted = false;
    bool m_adding = false;
    bool m_passwordEdited = false;
    // The ID of the member whose data "编辑" left in the boxes: the grid may be
    // clicked to another row while editing, the save still belongs to this one.
    QVariant m_editedId;
    RecordsetPtr m_records;

    QGroupBox *m_frabaseInfo = nullptr;
    QGroupBox *m_fracomInfo = nullptr;
    UsrText *m_card = nullptr;        // UsrText1
    UsrText *m_password = nullptr;    // UsrText6
    UsrText *m_name = nullptr;        // UsrText5
    QComboBox *m_sex = nullptr;       // usrCombo4
    UsrText *m_age = nullptr;         // UsrText2
    UsrText *m_phone = nullptr;       // UsrText3
    UsrText *m_identity = nullptr;    // UsrText7
    UsrText *m_address = nullptr;     // UsrText10
    UsrText *m_postcode = nullptr;    // UsrText11
    UsrText *m_mail = nullptr;        // UsrText4
    QPlainTextEdit *m_remarks = nullptr;  // Text1
    QLabel *m_balance = nullptr;      // lblCur
    SkinButton *m_ledgerButton = nullptr;  // skinButton1
    SkinButton *m_printButton = nullptr;   // skinButton2
    usrBar *m_bar = nullptr;          // usrBar1
    DataGrid *m_grid = nullptr;       // dg
};
