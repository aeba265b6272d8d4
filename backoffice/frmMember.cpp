#include "backoffice/frmMember.h"

#include "backoffice/BackOffice.h"
#include "backoffice/ChildFrame.h"
#include "backoffice/rules/MemberRules.h"
#include "data/DbError.h"
#include "data/keys/Password.h"
#include "data/records/RecordsetModel.h"
#include "data/session/SessionState.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ledger/modAccount.h"
#include "ui/Controls.h"
#include "ui/DataGrid.h"
#include "ui/Fonts.h"
#include "ui/Messages.h"
#include "ui/PlatformGui.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/UsrText.h"
#include "ui/WindowPlacement.h"
#include "ui/usrBar.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTimer>

namespace {

constexpr const char16_t *kNothingToSave = u"没有选中的会员记录,无法保存!请先在列表中选择一个会员。";
constexpr const char16_t *kNothingToDelete = u"没有选中的会员记录,无法删除!请先在列表中选择一个会员。";
const QString kPasswordColumn = QStringLiteral("CardPsw");

} // namespace

frmMember::frmMember(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMember"));
    setWindowTitle(QStringLiteral("用户信息录入"));
    resize(TwipsSize(11295, 5415));

    // Level 3 may not see member records, whichever way the window is asked for.
    if (!PassGate(BackOfficeGate::MemberRecords)) {
        // Closing waits for the event loop because the constructor is still running and its caller
        // has yet to receive the window. With this as context, the call is dropped if the window
        // is gone by then. m_loaded stays false and the control pointers stay null.
        QTimer::singleShot(0, this, [this] { CloseChildWindow(this); });
        return;
    }

    buildControls();
    // Must precede openRecords, whose closing LoadData does nothing while the flag is false. It
    // says that the controls exist, not that the records could be opened; m_records may still be
    // null afterwards.
    m_loaded = true;
    RunGuarded([this] { openRecords(); });
}

frmMember::~frmMember() = default;

bool frmMember::isLoaded() const
{
    return m_loaded;
}

RecordsetPtr frmMember::recordset() const
{
    return m_records;
}

QString frmMember::cardNumber() const
{
    // The box is null in a window refused by the gate; the answer is then an empty string.
    return m_card ? m_card->Text() : QString();
}

const LayoutTable &frmMember::Layout()
{
    // Each label stands left of its box, 120 twips lower (as "年  龄" does).
    using Sizing = ControlPlace::Sizing;
    // Positions are relative to the parent, so entries held by a group box count from that box's
    // corner. The size given for dg is only a start; applyResizeRules works it out from the
    // window.
    static const LayoutTable table{
        {"frabaseInfo", -1, 120, 0, 5415, 2535},   // holds the next fourteen
        {"Label1", -1, 120, 360, 0, 0, Sizing::OwnSize},
        {"UsrText1", -1, 960, 240, 4335, 300},
        {"Label2", -1, 120, 720, 0, 0, Sizing::OwnSize},
        {"UsrText6", -1, 960, 600, 4335, 300},
        {"Label3", -1, 120, 1080, 0, 0, Sizing::OwnSize},
        {"UsrText5", -1, 960, 960, 4335, 300},
        {"Label4", -1, 120, 1440, 0, 0, Sizing::OwnSize},
        {"usrCombo4", -1, 960, 1320, 1695, 300},
        {"Label5", -1, 2880, 1440, 0, 0, Sizing::OwnSize},
        {"UsrText2", -1, 3600, 1320, 1695, 300},
        {"Label6", -1, 120, 1800, 0, 0, Sizing::OwnSize},
        {"UsrText3", -1, 960, 1680, 4335, 300},
        {"Label7", -1, 120, 2160, 0, 0, Sizing::OwnSize},
        {"UsrText7", -1, 960, 2040, 4335, 300},
        {"fracomInfo", -1, 5760, 0, 5295, 1335},   // holds the next six
        {"Label8", -1, 120, 360, 0, 0, Sizing::OwnSize},
        {"UsrText10", -1, 1080, 240, 4095, 300},
        {"Label9", -1, 120, 720, 0, 0, Sizing::OwnSize},
        {"UsrText11", -1, 1080, 600, 4095, 300},
        {"Label10", -1, 120, 1080, 0, 0, Sizing::OwnSize},
        {"UsrText4", -1, 1080, 960, 4095, 300},
        {"Label11", -1, 5760, 1440, 0, 0, Sizing::OwnSize},
        {"Text1", -1, 5760, 1680, 3135, 1215},
        {"Label12", -1, 9120, 1440, 0, 0, Sizing::OwnSize},
        {"lblCur", -1, 9120, 1680, 0, 0, Sizing::OwnSize},
        {"skinButton1", -1, 9000, 2040, 2055, 375},
        {"skinButton2", -1, 9000, 2520, 2055, 375},
        {"usrBar1", -1, 120, 2640, 0, 0, Sizing::OwnSize},
        {"dg", -1, 0, 3840, 11175, 1335, Sizing::ByWindow},
    };
    return table;
}

void frmMember::buildControls()
{
    const LayoutTable &at = Layout();
    m_frabaseInfo = new QGroupBox(QStringLiteral("基本信息"), this);
    Place(m_frabaseInfo, at("frabaseInfo"));

    QWidget *f1 = m_frabaseInfo;
    NewLabel(f1, at("Label1"), QStringLiteral("银行卡号"));
    m_card = NewInputBox(f1, at("UsrText1"), {.isNumber = true, .required = true});
    NewLabel(f1, at("Label2"), QStringLiteral("卡密码"));
    m_password = NewInputBox(f1, at("UsrText6"), {.isNumber = true, .required = true});
    m_password->setIsPassword(true);
    NewLabel(f1, at("Label3"), QStringLiteral("姓  名"));
    m_name = NewInputBox(f1, at("UsrText5"), {.required = true});
    NewLabel(f1, at("Label4"), QStringLiteral("性  别"));
    m_sex = new QComboBox(f1);
    // Editable so that a stored value other than the two choices can still be shown;
    // setCurrentText on a fixed list would ignore it.
    m_sex->setEditable(true);
    m_sex->addItems({QStringLiteral("男"), QStringLiteral("女")});
    m_sex->setCurrentText(QStringLiteral("男"));
    m_sex->setFont(SongFont(9));
    Place(m_sex, at("usrCombo4"));
    NewLabel(f1, at("Label5"), QStringLiteral("年  龄"));
    m_age = NewInputBox(f1, at("UsrText2"), {.isNumber = true, .required = true});
    NewLabel(f1, at("Label6"), QStringLiteral("联系电话"));
    m_phone = NewInputBox(f1, at("UsrText3"), {.isNumber = true, .required = true});
    NewLabel(f1, at("Label7"), QStringLiteral("身份证号"));
    m_identity = NewInputBox(f1, at("UsrText7"), {.isNumber = true, .required = true});

    m_fracomInfo = new QGroupBox(QStringLiteral("其  它"), this);
    Place(m_fracomInfo, at("fracomInfo"));

    QWidget *f2 = m_fracomInfo;
    NewLabel(f2, at("Label8"), QStringLiteral("通讯地址"));
    m_address = NewInputBox(f2, at("UsrText10"), {.required = true});
    NewLabel(f2, at("Label9"), QStringLiteral("邮编"));
    m_postcode = NewInputBox(f2, at("UsrText11"), {.isNumber = true, .required = true});
    NewLabel(f2, at("Label10"), QStringLiteral("E-Mail"));
    m_mail = NewInputBox(f2, at("UsrText4"), {.required = true});

    NewLabel(this, at("Label11"), QStringLiteral("备注信息"));
    m_remarks = new QPlainTextEdit(this);
    m_remarks->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next control, as in every form, instead of typing a tab.
    m_remarks->setTabChangesFocus(true);
    m_remarks->setFont(SongFont(9));
    Place(m_remarks, at("Text1"));

    NewLabel(this, at("Label12"), QStringLiteral("账户余额:"));
    m_balance = NewLabel(this, at("lblCur"), QString(), SongFont(15, true));

    m_ledgerButton = NewSkinButton(this, at("skinButton1"), QStringLiteral("查看详细的账目记录"));
    m_printButton = NewSkinButton(this, at("skinButton2"), QStringLiteral("打印明细"));

    m_bar = new usrBar(this);
    Place(m_bar, at("usrBar1"));

    m_grid = new DataGrid(this);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Place(m_grid, at("dg"));

    // Only a password typed by the operator replaces the stored one.
    connect(m_password->lineEdit(), &QLineEdit::textEdited, this, [this] { m_passwordEdited = true; });

    connect(m_bar, &usrBar::AddNew, this, &frmMember::onAddNew);
    connect(m_bar, &usrBar::Edit, this, &frmMember::onEdit);
    connect(m_bar, &usrBar::Cancel, this, &frmMember::onCancel);
    connect(m_bar, &usrBar::DelData, this, &frmMember::onDelData);
    connect(m_bar, &usrBar::Save, this, &frmMember::onSave);
    connect(m_ledgerButton, &SkinButton::Click, this, &frmMember::onShowLedger);
    connect(m_printButton, &SkinButton::Click, this, &frmMember::onPrint);
    // Choosing a row fills the boxes from it, unless LoadData finds the bar in state 2.
    connect(m_grid, &DataGrid::Click, this, [this] { RunGuarded([this] { LoadData(); }); });
    connect(m_grid, &DataGrid::BeforeColEdit, this, [this](int) { RunGuarded([this] { LoadData(); }); });
}

void frmMember::openRecords()
{
    RecordsetPtr records;
    if (!SelectedMemberID.isEmpty()) {
        // Taken and cleared in one step, so a selection serves one opening and the next window
        // lists all members again. The text "17" becomes the number 17; text that is not a number
        // becomes 0.
        const QString id = std::exchange(SelectedMemberID, QString());
        records = CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT * FROM "tblMember" WHERE "ID" = ?)"),
                                            {id.trimmed().toLongLong()});
    } else {
        // Every member, each row read when the grid or the form first needs it.
        records = CurrentDb().OpenTableByKey(QStringLiteral("tblMember"));
    }
    m_records = records;
    m_grid->setRecordset(m_records);
    // The mask belongs to the grid's model and not to the record set, so it is set after the
    // binding, and onPrint needs a mask of its own.
    const int passwordField = m_records->fieldIndex(kPasswordColumn);
    if (passwordField >= 0)
        m_grid->recordsetModel()->setColumnMask(passwordField, RecordsetModel::Mask::Fixed);
    LoadData();
}

void frmMember::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_loaded || m_fitted)
        return;
    // Done once, on the first showing. The frame sets the window's size, the rules then derive the
    // grid's size from it, and the columns are fitted last.
    m_fitted = true;
    FitChildToFrame(this);
    applyResizeRules();
    FitColumnsToContents(m_grid);
    AppendTitleToCaptions();
}

void frmMember::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A refused window gets resize events too, but has neither bar nor grid to arrange.
    if (m_loaded)
        applyResizeRules();
}

void frmMember::closeEvent(QCloseEvent *event)
{
    // Nothing is saved on closing; the record set goes with the window.
    QWidget::closeEvent(event);
}

void frmMember::applyResizeRules()
{
    // The grid starts right under the bar and takes what the window leaves, in twips. With the
    // bar's top at 2640 and an outer size of 11500 by 5900, the grid becomes 11500 - 500 = 11000
    // wide and 5900 - 2640 - 1000 = 2260 high. At an outer height of 3000 the result would be
    // -640, so the height stays as it was.
    const QSize outer = OuterSizeTwips(this);
    const int barTop = int(PixelsToTwips(m_bar->y()));
    const int barHeight = int(PixelsToTwips(m_bar->height()));
    const QRect now = m_grid->geometry();

    // Each step on its own; a size that cannot be (a minimised window) is skipped.
    QRect grid = now;
    grid.moveTop(TwipsToPixels(barTop + barHeight));
    const int width = outer.width() - 500;
    if (width >= 0)
        grid.setWidth(TwipsToPixels(width));
    const int height = outer.height() - barTop - 1000;
    if (height >= 0)
        grid.setHeight(TwipsToPixels(height));
    grid.moveLeft(0);
    if (grid != now)
        m_grid->setGeometry(grid);
}

void frmMember::LoadData()
{
    // In bar state 2 the boxes are left alone, so a click on another row does not overwrite what
    // has been typed.
    if (!m_loaded || m_bar->CurrentSate() == 2)
        return;
    // Without a current row there is nothing to read, and the boxes keep their content.
    if (!m_records || m_records->RecordCount() == 0 || !m_records->hasCurrentRow())
        return;

    const auto text = [this](const char *column) { return m_records->text(QString::fromUtf8(column)); };
    m_card->setText(text("卡号"));
    // A stored member's password is never shown; a new member needs a typed one.
    const bool hasPassword = !text("CardPsw").isEmpty();
    // The placeholder stands for a stored password and tells passwordTyped that nothing was
    // changed. The box is empty when no password is stored or while a member is being added.
    m_password->setText(hasPassword && !m_adding ? QString::fromUtf8(kPasswordPlaceholder) : QString());
    // Reset with each row loaded, so typing done for an earlier row does not count for this one.
    m_passwordEdited = false;
    m_name->setText(text("名字"));
    m_sex->setCurrentText(text("性别"));
    m_age->setText(text("年龄"));
    m_phone->setText(text("联系电话"));
    m_identity->setText(text("身份证号"));
    m_address->setText(text("通信地址"));
    m_postcode->setText(text("邮编"));
    m_mail->setText(text("邮箱"));
    m_remarks->setPlainText(text("备注"));

    if (m_card->Text().isEmpty())
        return;
    showBalance(m_card->Text());
}

void frmMember::showBalance(const QString &card)
{
    // The card number is trimmed for the lookup only; the box keeps it as stored.
    m_balance->setText(GetBalance(card.trimmed()).toString());
    m_balance->adjustSize();
}

bool frmMember::passwordTyped() const
{
    // Decides whether a save replaces the stored password. While adding, the answer is always yes.
    // Otherwise it is no only if nothing was typed and the box still holds the placeholder; an
    // empty box counts as typed.
    if (m_adding || m_passwordEdited)
        return true;
    return m_password->Text() != QString::fromUtf8(kPasswordPlaceholder);
}

void frmMember::onAddNew()
{
    // An edit before this may have left the card box disabled, and a new member needs a card
    // number.
    m_card->setEnabled(true);
    for (UsrText *box : {m_card, m_password, m_name, m_age, m_phone, m_identity, m_address, m_postcode, m_mail})
        box->setText(QString());
    m_remarks->clear();
    m_passwordEdited = false;
    // Only a mark: the record set gets its new row in save, so cancelling has nothing to take back
    // there. The sex box is not cleared and keeps its last choice.
    m_adding = true;
}

void frmMember::onEdit()
{
    // The card number of an existing member cannot be changed.
    m_card->setEnabled(false);
    // The member is remembered by ID and not by row, since the grid's current row can change
    // before the save. Without a current row the value is invalid, and save then refuses with
    // kNothingToSave.
    m_editedId = m_records && m_records->hasCurrentRow() ? m_records->value(QStringLiteral("ID")) : QVariant();
}

void frmMember::onCancel()
{
    // Ends adding or editing by dropping the marks alone; the boxes are not reloaded here.
    m_card->setEnabled(true);
    m_adding = false;
    m_editedId.clear();
}

bool frmMember::moveToEditedMember()
{
    // Makes the member remembered by onEdit the current row again, because save writes to the
    // current row. If ID 17 sits in row 4 and the grid has moved on to row 9, the position goes
    // back to 4. False means that no member was remembered or that its ID is no longer in the
    // record set.
    if (!m_editedId.isValid() || m_editedId.isNull())
        return false;
    const int idField = m_records->fieldIndex(QStringLiteral("ID"));
    if (idField < 0)
        return false;
    const int count = m_records->RecordCount();
    for (int row = 0; row < count; ++row) {
        if (m_records->valueAt(row, idField) == m_editedId) {
            // The position is set only when it differs, which spares a needless move.
            if (m_records->position() != row)
                m_records->setPosition(row);
            return true;
        }
    }
    return false;
}

void frmMember::onDelData()
{
    RunGuarded([this] {
        if (!m_records || !m_records->hasCurrentRow()) {
            ShowMessage(QString::fromUtf16(kNothingToDelete), kMsgInfo);
            return;
        }
        // The question names the member by the text in grid column 2; declining leaves the record
        // set as it is.
        if (!m_bar->DelInfo(QStringLiteral("名称:") + m_grid->currentText(2)))
            return;
        // The member's ledger rows stay.
        m_records->Delete();
        // Shows the row that is current after the deletion, if there is one.
        LoadData();
    });
}

void frmMember::onSave()
{
    // Stays false if save throws inside RunGuarded, so the bar is told of a failure in that case
    // too.
    bool saved = false;
    RunGuarded([this, &saved] { saved = save(); });
    m_bar->SaveStatic(saved);
}

bool frmMember::save()
{
    if (!m_records)
        return false;
    // A new member needs no existing row. In the other case the record set must stand on the
    // edited member before anything is written.
    if (!m_adding && !moveToEditedMember()) {
        ShowMessage(QString::fromUtf16(kNothingToSave), kMsgInfo);
        return false;
    }
    if (!CheckRequiredFields(this))
        return false;

    // Settled once and used for the hash, the check and the write, so the three agree. If it is
    // false, the password column is not written at all and the placeholder never reaches the
    // table.
    const bool newPassword = passwordTyped();
    // Hashed before the write lock is taken: the hash is slow on purpose.
    const QString passwordHash = newPassword ? HashPassword(m_password->Text()) : QString();
    // Passed to SaveMember, which decides whether it runs. On a database error the half-filled row
    // is discarded and the error is thrown on, so that the caller learns of it and does not take
    // the write as done.
    const auto writeRecord = [&] {
        try {
            if (m_adding)
                m_records->AddNew();
            m_records->setValue(QStringLiteral("卡号"), m_card->Text());
            m_records->setValue(QStringLiteral("名字"), m_name->Text());
            m_records->setValue(QStringLiteral("性别"), m_sex->currentText());
            m_records->setValue(QStringLiteral("年龄"), m_age->Text());
            m_records->setValue(QStringLiteral("联系电话"), m_phone->Text());
            m_records->setValue(QStringLiteral("邮箱"), m_mail->Text());
            m_records->setValue(QStringLiteral("通信地址"), m_address->Text());
            m_records->setValue(QStringLiteral("邮编"), m_postcode->Text());
            m_records->setValue(QStringLiteral("备注"), m_remarks->toPlainText());
            m_records->setValue(QStringLiteral("身份证号"), m_identity->Text());
            if (newPassword)
                m_records->setValue(kPasswordColumn, passwordHash);
            m_records->Update();
        } catch (const DbError &) {
            m_records->CancelUpdate();
            throw;
        }
    };
    // The checks against the database and the write in one transaction that
    // holds the card numbers concerned: nothing is written when refused.
    const MemberRules::SaveCheck check =
        MemberRules::SaveMember(m_card->Text(), m_password->Text(), newPassword, m_bar->CurrentSate() == 1,
                                m_adding ? QVariant() : m_editedId, writeRecord);
    // m_adding and m_editedId survive a refusal, so the operator can correct the boxes and save
    // the same member again.
    if (!check.ok) {
        ShowMessage(check.message, kMsgInfo);
        if (check.focus == MemberRules::SaveCheck::Focus::Card)
            m_card->SetFocus();
        return false;
    }

    // Reached only after a successful write; from here on a further save needs a new add or edit.
    m_adding = false;
    m_editedId.clear();
    m_card->setEnabled(true);
    return true;
}

void frmMember::onShowLedger()
{
    RunGuarded([] { OpenAccountDetail(); });
}

void frmMember::onPrint()
{
    RunGuarded([this] {
        if (!m_records)
            return;
        // The grid's own record set, its password column masked as in the grid.
        ExportOptions options;
        options.owner = this;
        // The export reads the record set directly and would bypass the grid's mask, so the
        // placeholder is set here to stand in for the stored hashes.
        const int passwordField = m_records->fieldIndex(kPasswordColumn);
        if (passwordField >= 0)
            options.masked.insert(passwordField, QString::fromUtf8(kPasswordPlaceholder));
        ExportAndReport(*m_records, options);
    });
}
