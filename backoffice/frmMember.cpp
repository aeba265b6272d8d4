#include "backoffice/frmMember.h"

#include "backoffice/BackOffice.h"
#include "backoffice/ChildFrame.h"
#include "backoffice/rules/MemberRules.h"
#include "data/DbError.h"
#include "data/Password.h"
#include "data/RecordsetModel.h"
#include "data/SessionState.h"
#include "data/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ledger/modAccount.h"
#include "ui/DataGrid.h"
#include "ui/Fonts.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/UsrText.h"
#include "ui/modFrmConfig.h"
#include "ui/modFunction.h"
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

QLabel *makeLabel(QWidget *parent, const QString &text, int x, int y, int width = 780)
{
    auto *label = new QLabel(text, parent);
    PlaceTwips(label, x, y, width, 300);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

UsrText *makeBox(QWidget *parent, const QString &name, bool required, bool digits, int x, int y, int width)
{
    auto *box = new UsrText(parent);
    box->setObjectName(name);
    box->setFont(SongFont(9));
    box->setText(QString());
    box->setIsNumber(digits);
    if (required)
        box->setProperty("Tag", QStringLiteral("1"));
    PlaceTwips(box, x, y, width, 300);
    return box;
}

SkinButton *makeButton(QWidget *parent, const QString &name, const QString &caption, int x, int y, int width,
                       int height)
{
    auto *button = new SkinButton(caption, parent);
    button->setObjectName(name);
    button->setStyle(9);
    button->setFont(MakeFont(QStringLiteral("Verdana"), 8.25));
    button->setIconAlign(1);
    PlaceTwips(button, x, y, width, height);
    return button;
}

} // namespace

frmMember::frmMember(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMember"));
    setWindowTitle(QStringLiteral("用户信息录入"));
    resize(TwipsSize(11295, 5415));

    // Level 3 may not see member records, whichever way the window is asked for.
    if (!PassGate(BackOfficeGate::MemberRecords)) {
        QTimer::singleShot(0, this, [this] { CloseChildWindow(this); });
        return;
    }

    buildControls();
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
    return m_card ? m_card->Text() : QString();
}

void frmMember::buildControls()
{
    m_frabaseInfo = new QGroupBox(QStringLiteral("基本信息"), this);
    m_frabaseInfo->setObjectName(QStringLiteral("frabaseInfo"));
    PlaceTwips(m_frabaseInfo, 120, 0, 5415, 2535);

    QWidget *f1 = m_frabaseInfo;
    makeLabel(f1, QStringLiteral("银行卡号"), 120, 240);
    m_card = makeBox(f1, QStringLiteral("UsrText1"), true, true, 960, 240, 4335);
    makeLabel(f1, QStringLiteral("卡密码"), 120, 600);
    m_password = makeBox(f1, QStringLiteral("UsrText6"), true, true, 960, 600, 4335);
    m_password->setIsPassword(true);
    makeLabel(f1, QStringLiteral("姓  名"), 120, 960);
    m_name = makeBox(f1, QStringLiteral("UsrText5"), true, false, 960, 960, 4335);
    makeLabel(f1, QStringLiteral("性  别"), 120, 1320);
    m_sex = new QComboBox(f1);
    m_sex->setObjectName(QStringLiteral("usrCombo4"));
    m_sex->setEditable(true);
    m_sex->addItems({QStringLiteral("男"), QStringLiteral("女")});
    m_sex->setCurrentText(QStringLiteral("男"));
    m_sex->setFont(SongFont(9));
    PlaceTwips(m_sex, 960, 1320, 1695, 300);
    makeLabel(f1, QStringLiteral("年  龄"), 2880, 1320, 660);
    m_age = makeBox(f1, QStringLiteral("UsrText2"), true, true, 3600, 1320, 1695);
    makeLabel(f1, QStringLiteral("联系电话"), 120, 1680);
    m_phone = makeBox(f1, QStringLiteral("UsrText3"), true, true, 960, 1680, 4335);
    makeLabel(f1, QStringLiteral("身份证号"), 120, 2040);
    m_identity = makeBox(f1, QStringLiteral("UsrText7"), true, true, 960, 2040, 4335);

    m_fracomInfo = new QGroupBox(QStringLiteral("其  它"), this);
    m_fracomInfo->setObjectName(QStringLiteral("fracomInfo"));
    PlaceTwips(m_fracomInfo, 5760, 0, 5295, 1335);

    QWidget *f2 = m_fracomInfo;
    makeLabel(f2, QStringLiteral("通讯地址"), 120, 240, 960);
    m_address = makeBox(f2, QStringLiteral("UsrText10"), true, false, 1080, 240, 4095);
    makeLabel(f2, QStringLiteral("邮编"), 120, 600, 960);
    m_postcode = makeBox(f2, QStringLiteral("UsrText11"), true, true, 1080, 600, 4095);
    makeLabel(f2, QStringLiteral("E-Mail"), 120, 960, 960);
    m_mail = makeBox(f2, QStringLiteral("UsrText4"), true, false, 1080, 960, 4095);

    makeLabel(this, QStringLiteral("备注信息"), 5760, 1440, 1200);
    m_remarks = new QPlainTextEdit(this);
    m_remarks->setObjectName(QStringLiteral("Text1"));
    m_remarks->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_remarks->setFont(SongFont(9));
    PlaceTwips(m_remarks, 5760, 1680, 3135, 1215);

    makeLabel(this, QStringLiteral("账户余额:"), 9120, 1440, 1500);
    m_balance = new QLabel(this);
    m_balance->setObjectName(QStringLiteral("lblCur"));
    m_balance->setFont(SongFont(15, true));
    MoveTwips(m_balance, 9120, 1680);
    m_balance->adjustSize();

    m_ledgerButton = makeButton(this, QStringLiteral("skinButton1"), QStringLiteral("查看详细的账目记录"), 9000, 2040,
                                2055, 375);
    m_printButton = makeButton(this, QStringLiteral("skinButton2"), QStringLiteral("打印明细"), 9000, 2520, 2055, 375);

    m_bar = new usrBar(this);
    m_bar->setObjectName(QStringLiteral("usrBar1"));
    MoveTwips(m_bar, 120, 2640);

    m_grid = new DataGrid(this);
    m_grid->setObjectName(QStringLiteral("dg"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PlaceTwips(m_grid, 0, 3840, 11175, 1335);

    // Only a password typed by the operator replaces the stored one.
    connect(m_password->lineEdit(), &QLineEdit::textEdited, this, [this] { m_passwordEdited = true; });

    connect(m_bar, &usrBar::AddNew, this, &frmMember::onAddNew);
    connect(m_bar, &usrBar::Edit, this, &frmMember::onEdit);
    connect(m_bar, &usrBar::Cancel, this, &frmMember::onCancel);
    connect(m_bar, &usrBar::DelData, this, &frmMember::onDelData);
    connect(m_bar, &usrBar::Save, this, &frmMember::onSave);
    connect(m_ledgerButton, &SkinButton::Click, this, &frmMember::onShowLedger);
    connect(m_printButton, &SkinButton::Click, this, &frmMember::onPrint);
    connect(m_grid, &DataGrid::Click, this, [this] { RunGuarded([this] { LoadData(); }); });
    connect(m_grid, &DataGrid::BeforeColEdit, this, [this](int) { RunGuarded([this] { LoadData(); }); });
}

void frmMember::openRecords()
{
    RecordsetPtr records;
    if (!SelectedMemberID.isEmpty()) {
        const QString id = std::exchange(SelectedMemberID, QString());
        records = CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT * FROM "tblMember" WHERE "ID" = ?)"),
                                            {id.trimmed().toLongLong()});
    } else {
        records = CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT * FROM "tblMember")"));
    }
    m_records = records;
    m_grid->setRecordset(m_records);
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
    m_fitted = true;
    FitChildToFrame(this);
    applyResizeRules();
    FitColumnsToContents(m_grid);
    AppendTitleToCaptions();
}

void frmMember::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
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
    if (!m_loaded || m_bar->CurrentSate() == 2)
        return;
    if (!m_records || m_records->RecordCount() == 0 || !m_records->hasCurrentRow())
        return;

    const auto text = [this](const char *column) { return m_records->text(QString::fromUtf8(column)); };
    m_card->setText(text("卡号"));
    // A stored member's password is never shown; a new member needs a typed one.
    const bool hasPassword = !text("CardPsw").isEmpty();
    m_password->setText(hasPassword && !m_adding ? QString::fromUtf8(kPasswordPlaceholder) : QString());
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
    m_balance->setText(GetBalance(card.trimmed()).toString());
    m_balance->adjustSize();
}

bool frmMember::passwordTyped() const
{
    if (m_adding || m_passwordEdited)
        return true;
    return m_password->Text() != QString::fromUtf8(kPasswordPlaceholder);
}

void frmMember::onAddNew()
{
    m_card->setEnabled(true);
    for (UsrText *box : {m_card, m_password, m_name, m_age, m_phone, m_identity, m_address, m_postcode, m_mail})
        box->setText(QString());
    m_remarks->clear();
    m_passwordEdited = false;
    m_adding = true;
}

void frmMember::onEdit()
{
    // The card number of an existing member cannot be changed.
    m_card->setEnabled(false);
    m_editedId = m_records && m_records->hasCurrentRow() ? m_records->value(QStringLiteral("ID")) : QVariant();
}

void frmMember::onCancel()
{
    m_card->setEnabled(true);
    m_adding = false;
    m_editedId.clear();
}

bool frmMember::moveToEditedMember()
{
    if (!m_editedId.isValid() || m_editedId.isNull())
        return false;
    const int idField = m_records->fieldIndex(QStringLiteral("ID"));
    if (idField < 0)
        return false;
    const int count = m_records->RecordCount();
    for (int row = 0; row < count; ++row) {
        if (m_records->valueAt(row, idField) == m_editedId) {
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
        if (!m_bar->DelInfo(QStringLiteral("名称:") + m_grid->currentText(2)))
            return;
        // The member's ledger rows stay.
        m_records->Delete();
        LoadData();
    });
}

void frmMember::onSave()
{
    bool saved = false;
    RunGuarded([this, &saved] { saved = save(); });
    m_bar->SaveStatic(saved);
}

bool frmMember::save()
{
    if (!m_records)
        return false;
    if (!m_adding && !moveToEditedMember()) {
        ShowMessage(QString::fromUtf16(kNothingToSave), kMsgInfo);
        return false;
    }
    if (!CheckRequiredFields(this))
        return false;

    const bool newPassword = passwordTyped();
    // Hashed before the write lock is taken: the hash is slow on purpose.
    const QString passwordHash = newPassword ? HashPassword(m_password->Text()) : QString();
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
    if (!check.ok) {
        ShowMessage(check.message, kMsgInfo);
        if (check.focus == MemberRules::SaveCheck::Focus::Card)
            m_card->SetFocus();
        return false;
    }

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
        // The printout gets a copy whose password column is masked as in the grid.
        QStringList fields;
        for (int i = 0; i < m_records->fieldCount(); ++i)
            fields.append(m_records->fieldName(i));
        const int passwordField = m_records->fieldIndex(kPasswordColumn);
        QList<QVariantList> rows = m_records->rows();
        if (passwordField >= 0) {
            for (QVariantList &row : rows) {
                if (passwordField < row.size() && !row[passwordField].toString().isEmpty())
                    row[passwordField] = QString::fromUtf8(kPasswordPlaceholder);
            }
        }
        Recordset masked(nullptr, QString(), fields, rows);
        ExportToExcel(masked);
    });
}
