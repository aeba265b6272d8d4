#include "backoffice/OperatorAccountsWindow.h"

#include "backoffice/ChildFrame.h"
#include "backoffice/rules/OperatorRules.h"
#include "data/DbError.h"
#include "data/records/RecordsetModel.h"
#include "data/session/clsCurrentDb.h"
#include "ui/Controls.h"
#include "ui/DataGrid.h"
#include "ui/Messages.h"
#include "ui/PasswordBox.h"
#include "ui/SkinButton.h"
#include "ui/TightLabel.h"
#include "ui/Twips.h"
#include "ui/UsrText.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace {

const QString kSelectAll = QStringLiteral("Select * from tblUser");

bool isEnter(QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

QString DeleteOperatorQuestion(const QString &name)
{
    return QStringLiteral("您确认要删除 用户:") + name + QStringLiteral("的相关信息?");
}

const LayoutTable &OperatorAccountsWindow::Layout()
{
    using Sizing = ControlPlace::Sizing;
    static const LayoutTable table{
        {"Frame1", -1, 0, 0, 9150, 6405, Sizing::ByWindow},   // the whole window; everything lies in it
        {"Label1", -1, 240, 420, 0, 0, Sizing::OwnSize},
        {"UsrUserName", -1, 1440, 360, 1695, 300},
        {"Label2", -1, 240, 860, 0, 0, Sizing::OwnSize},
        {"txtPws1", 0, 1440, 800, 1695, 300},
        {"Label3", -1, 240, 1300, 0, 0, Sizing::OwnSize},
        {"txtPws1", 1, 1440, 1240, 1695, 300},
        {"Label4", -1, 240, 1740, 0, 0, Sizing::OwnSize},
        {"ComUserLevel", -1, 1440, 1680, 1695, 300},
        {"lblLabel1", -1, 3840, 600, 4815, 1575},
        {"skbAddUser", -1, 240, 2160, 735, 300},
        {"skbDel", -1, 1215, 2160, 735, 300},
        {"skbCancel", -1, 2190, 2160, 735, 300},
        {"Label5", -1, 240, 2520, 0, 0, Sizing::OwnSize},
        {"dgUser", -1, 240, 2880, 8535, 3375},
    };
    return table;
}

OperatorAccountsWindow::OperatorAccountsWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmUser"));
    setWindowTitle(QStringLiteral("系统用户设置"));
    // A fixed border with a caption and a close box, no minimize or maximize.
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    resize(TwipsSize(9150, 6405));

    buildAccountForm();
    buildButtons();
    NewLabel(m_frame, Layout()("Label5"), QStringLiteral("您可以直接修改表格中的密码来更改对应用户的密码!"));
    buildGrid();
    m_focusConnection = connect(qApp, &QApplication::focusChanged, this, &OperatorAccountsWindow::onFocusChanged);
    loadOperators();
}

// The frame over the whole window, and in it the boxes of a new operator and
// the explanation of the levels.
void OperatorAccountsWindow::buildAccountForm()
{
    const LayoutTable &at = Layout();
    m_frame = new QGroupBox(this);
    Place(m_frame, at("Frame1"));
    m_frame->setGeometry(rect());

    NewLabel(m_frame, at("Label1"), QStringLiteral("用户名:"));
    m_userName = NewInputBox(m_frame, at("UsrUserName"), {.required = true});

    const char *passwordLabels[2] = {"Label2", "Label3"};
    const QString passwordCaptions[2] = {QStringLiteral("用户密码:"), QStringLiteral("在输入一次:")};
    for (int i = 0; i < 2; ++i) {
        NewLabel(m_frame, at(passwordLabels[i]), passwordCaptions[i]);
        m_password[i] = NewPasswordBox(m_frame, at("txtPws1", i), true);
        m_password[i]->installEventFilter(this);
    }

    NewLabel(m_frame, at("Label4"), QStringLiteral("用户级别:"));
    m_level = new QComboBox(m_frame);
    m_level->setEditable(true);
    m_level->setInsertPolicy(QComboBox::NoInsert);
    m_level->addItem(QStringLiteral("普通用户"));
    m_level->addItem(QStringLiteral("超级管理员"));
    m_level->setCurrentIndex(0);
    m_level->setEditText(QStringLiteral("普通用户"));
    Place(m_level, at("ComUserLevel"));
    m_level->installEventFilter(this);
    if (QLineEdit *edit = m_level->lineEdit())
        edit->installEventFilter(this);

    m_explanation = new TightLabel(m_frame);
    m_explanation->setTextFormat(Qt::PlainText);
    m_explanation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_explanation->setText(QStringLiteral(
        "简单说明:\r\n  为保证数据的安全性,该系统采用三种用户级别来判定级别.\r\n\r\n  超级管理员 : 添加删除用户,修改删除库中数据,查看数据!\r\n  管理员     : 修改删除数据,查看数据!\r\n  普通用户   : 查看数据!\r\n\r\n(由于系统功能不是很多所以没加入更多的权限设定)\r\n"));
    Place(m_explanation, at("lblLabel1"));
}

void OperatorAccountsWindow::buildButtons()
{
    const LayoutTable &at = Layout();
    // Clicking a button leaves the focus where it is, so that a click does not
    // first run the check of the box that the focus would leave.
    auto makeButton = [this, &at](const char *name, const QString &caption, void (OperatorAccountsWindow::*handler)()) {
        SkinButton *button = NewSkinButton(m_frame, at(name), caption);
        button->setFocusPolicy(Qt::TabFocus);
        connect(button, &SkinButton::Click, this, handler);
        return button;
    };
    m_add = makeButton("skbAddUser", QStringLiteral("添加"), &OperatorAccountsWindow::AddUser);
    m_delete = makeButton("skbDel", QStringLiteral("删除"), &OperatorAccountsWindow::DeleteUser);
    m_cancel = makeButton("skbCancel", QStringLiteral("取消"), &OperatorAccountsWindow::Cancel);
}

void OperatorAccountsWindow::buildGrid()
{
    m_grid = new DataGrid(m_frame);
    m_grid->setCaption(QStringLiteral("系统用户信息设置"));
    m_grid->setAccessibleName(QStringLiteral("系统用户信息设置"));
    Place(m_grid, Layout()("dgUser"));
}

// Loading: fitted to the work area, then every operator in the grid.
void OperatorAccountsWindow::loadOperators()
{
    FitChildToFrame(this);
    m_loaded = RunGuarded([this] { m_records = CurrentDb().OpenRecordset(kSelectAll); });
    if (m_loaded) {
        m_grid->setRecordset(m_records);
        setUpGridColumns();
    }
}

OperatorAccountsWindow::~OperatorAccountsWindow()
{
    // The children go after this part of the object; focus moves while they
    // are destroyed must not reach it.
    m_closing = true;
    disconnect(m_focusConnection);
}

bool OperatorAccountsWindow::isLoaded() const
{
    return m_loaded;
}

RecordsetPtr OperatorAccountsWindow::records() const
{
    return m_records;
}

int OperatorAccountsWindow::levelNumber() const
{
    return m_levelNumber;
}

bool OperatorAccountsWindow::nameIsNew() const
{
    return m_nameIsNew;
}

void OperatorAccountsWindow::setUpGridColumns()
{
    RecordsetModel *model = m_grid->recordsetModel();
    const int name = m_records->fieldIndex(QStringLiteral("UserName"));
    const int password = m_records->fieldIndex(QStringLiteral("Password"));
    const int level = m_records->fieldIndex(QStringLiteral("UserLevel"));
    model->setVisibleColumns({name, password, level});
    model->setHeaderCaption(name, QStringLiteral("用户名"));
    model->setHeaderCaption(password, QStringLiteral("密码"));
    model->setHeaderCaption(level, QStringLiteral("用户级别"));
    // A hash is stored; the cell never shows it, whatever its length.
    model->setColumnMask(password, RecordsetModel::Mask::Fixed);
    // Every cell takes an edit, but only a new password is written.
    model->setEditableColumns({name, password, level});
    model->beforeWrite = [password](int, int field, QVariant &value) {
        return field == password && NewPasswordForGrid(value);
    };
    model->writeFailed = [](const DbError &error) { ReportDatabaseError(error); };
    m_grid->horizontalHeader()->setStretchLastSection(true);
}

void OperatorAccountsWindow::bindGrid()
{
    m_grid->setRecordset(m_records);
}

bool OperatorAccountsWindow::inside(const QWidget *widget, const QWidget *container) const
{
    return widget && container && (widget == container || container->isAncestorOf(widget));
}

void OperatorAccountsWindow::onFocusChanged(QWidget *old, QWidget *now)
{
    // Only moves inside this window count: a message box, another window or
    // the level box's drop-down taking the focus is not leaving a box.
    if (m_closing || !inside(now, this))
        return;
    if (inside(old, m_userName) && !inside(now, m_userName))
        NameCheck();
    else if (inside(old, m_level) && !inside(now, m_level))
        LevelCheck();
}

bool OperatorAccountsWindow::eventFilter(QObject *watched, QEvent *event)
{
    const bool isPassword = watched == m_password[0] || watched == m_password[1];
    const bool isLevel = watched == m_level || (m_level && watched == m_level->lineEdit());
    if ((isPassword || isLevel) && isEnter(event)) {
        focusNextPrevChild(true);
        return true;
    }
    if (isPassword && event->type() == QEvent::FocusIn) {
        auto *box = static_cast<QLineEdit *>(watched);
        box->selectAll();
        QTimer::singleShot(0, box, [guard = QPointer<QLineEdit>(box)] {
            if (guard && guard->hasFocus())
                guard->selectAll();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void OperatorAccountsWindow::NameCheck()
{
    if (m_closing || !m_records)
        return;
    m_nameIsNew = true;
    if (OperatorNameExists(*m_records, m_userName->Text())) {
        ShowMessage(QString::fromUtf16(kNameExists), kMsgInfo);
        m_userName->SetFocus();
        m_nameIsNew = false;
    }
    m_records->MoveFirst();
    bindGrid();
}

void OperatorAccountsWindow::LevelCheck()
{
    if (m_closing)
        return;
    m_levelNumber = LevelNumberFromText(m_level->currentText());
    if (m_levelNumber == 0) {
        ShowMessage(QString::fromUtf16(kInvalidLevel), kMsgInfo);
        m_level->setFocus(Qt::OtherFocusReason);
    }
}

void OperatorAccountsWindow::AddUser()
{
    if (!m_records)
        return;
    if (!PasswordsMatch(m_password[0]->text(), m_password[1]->text())) {
        ShowMessage(QString::fromUtf16(kPasswordsDiffer), kMsgInfo);
        m_password[0]->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!CheckRequiredFields(this))
        return;
    LevelCheck();
    if (m_levelNumber == 0)
        return;
    NameCheck();
    if (!m_nameIsNew)
        return;

    const bool added = RunGuarded([this] {
        AddOperatorRow(*m_records, m_userName->Text(), m_password[0]->text(), m_levelNumber);
    });
    if (!added)
        return;   // reported; the boxes keep what was typed
    m_userName->setText(QString());
    m_password[0]->clear();
    m_password[1]->clear();
    bindGrid();
}

void OperatorAccountsWindow::DeleteUser()
{
    if (!m_records)
        return;
    if (!m_records->hasCurrentRow()) {
        ShowMessage(QString::fromUtf16(kNoOperatorSelected), kMsgInfo);
        return;
    }
    RunGuarded([this] {
        const QString name = m_records->text(QStringLiteral("UserName"));
        if (IsOnlySuperAdministrator(CurrentDb(), name)) {
            ShowMessage(QString::fromUtf16(kLastSuperAdministrator), kMsgInfo);
            return;
        }
        if (ShowMessage(DeleteOperatorQuestion(name), kMsgOkCancelQuestion) == kAnswerCancel)
            return;
        OperatorDeletion outcome = OperatorDeletion::NoCurrentRow;
        try {
            outcome = DeleteCurrentOperator(*m_records, CurrentDb());
        } catch (const DbError &) {
            // Show the table as it is now before the error is reported.
            try {
                m_records = CurrentDb().OpenRecordset(kSelectAll);
                bindGrid();
            } catch (const DbError &) {
            }
            throw;
        }
        switch (outcome) {
        case OperatorDeletion::Deleted:
            break;
        case OperatorDeletion::OnlySuperAdministrator:
            // Another program deleted the other super administrator meanwhile.
            ShowMessage(QString::fromUtf16(kLastSuperAdministrator), kMsgInfo);
            break;
        case OperatorDeletion::NoCurrentRow:
            ShowMessage(QString::fromUtf16(kNoOperatorSelected), kMsgInfo);
            break;
        }
    });
}

void OperatorAccountsWindow::Cancel()
{
    m_closing = true;
    CloseChildWindow(this);
}

void OperatorAccountsWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_frame)
        m_frame->setGeometry(rect());
}

void OperatorAccountsWindow::closeEvent(QCloseEvent *event)
{
    m_closing = true;
    if (m_records)
        m_records->Close();
    event->accept();
}
