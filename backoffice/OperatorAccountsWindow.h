#pragma once
// The operator accounts window: all operators in a grid, adding one (name,
// password twice, level), deleting the one selected (never the last super
// administrator) and changing a password by typing over its cell.

#include "data/records/Recordset.h"
#include <QWidget>

class DataGrid;
class LayoutTable;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class SkinButton;
class UsrText;

class OperatorAccountsWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OperatorAccountsWindow)

public:
    explicit OperatorAccountsWindow(QWidget *parent = nullptr);
    ~OperatorAccountsWindow() override;

    static const LayoutTable &Layout();

    // False when the record set could not be opened (the error was reported).
    bool isLoaded() const;
    RecordsetPtr records() const;
    int levelNumber() const;      // result of the last level check
    bool nameIsNew() const;       // result of the last name check

    // The handlers, also reached through the buttons and the focus moves.
    void NameCheck();
    void LevelCheck();
    void AddUser();
    void DeleteUser();
    void Cancel();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The constructor's parts, in the order of the layout table.
    void buildAccountForm();
    void buildButtons();
    void buildGrid();
    void loadOperators();

    void onFocusChanged(QWidget *old, QWidget *now);
    void bindGrid();
    void setUpGridColumns();
    bool inside(const QWidget *widget, const QWidget *container) const;

    QGroupBox *m_frame = nullptr;
    UsrText *m_userName = nullptr;
    QLineEdit *m_password[2] = {nullptr, nullptr};
    QComboBox *m_level = nullptr;
    QLabel *m_explanation = nullptr;
    SkinButton *m_add = nullptr;
    SkinButton *m_delete = nullptr;
    SkinButton *m_cancel = nullptr;
    DataGrid *m_grid = nullptr;

    QMetaObject::Connection m_focusConnection;
    RecordsetPtr m_records;
    int m_levelNumber = 0;
    bool m_nameIsNew = false;
    bool m_closing = false;
    bool m_loaded = false;
};

// "您确认要删除 用户:" + name + "的相关信息?"
QString DeleteOperatorQuestion(const QString &name);
// Told when 删除 finds no operator selected in the grid.
inline constexpr const char16_t *kNoOperatorSelected = u"请先在表格中选中要删除的用户!";
