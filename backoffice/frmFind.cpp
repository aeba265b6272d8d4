#include "backoffice/frmFind.h"

#include "backoffice/BackOffice.h"
#include "backoffice/ChildFrame.h"
#include "data/RecordsetModel.h"
#include "data/SessionState.h"
#include "data/clsCurrentDb.h"
#include "ui/DataGrid.h"
#include "ui/Fonts.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/UsrText.h"
#include "ui/modFrmConfig.h"
#include "ui/modFunction.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QLabel>
#include <QRadioButton>

namespace {

const QString kAllMembers = QStringLiteral(R"(SELECT * FROM "tblMember")");
// The column searched by each option: 卡号, 姓名 (the column 名字), 年龄.
const char *const kOptionColumns[3] = {"卡号", "名字", "年龄"};
const char *const kOptionCaptions[3] = {"卡号", "姓名", "年龄"};

SkinButton *makeButton(QWidget *parent, const QString &name, const QString &caption, int x, int y)
{
    auto *button = new SkinButton(caption, parent);
    button->setObjectName(name);
    button->setStyle(9);
    button->setFont(MakeFont(QStringLiteral("Verdana"), 8.25));
    button->setIconAlign(1);
    PlaceTwips(button, x, y, 1095, 300);
    return button;
}

} // namespace

frmFind::frmFind(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmFind"));
    setWindowTitle(QStringLiteral("会员信息查找"));
    resize(TwipsSize(9675, 6210));

    auto *label = new QLabel(QStringLiteral("信息"), this);
    label->setObjectName(QStringLiteral("Label1"));
    MoveTwips(label, 120, 195);
    label->adjustSize();

    m_text = new UsrText(this);
    m_text->setObjectName(QStringLiteral("UsrText1"));
    m_text->setFont(SongFont(9));
    m_text->setText(QString());
    m_text->setProperty("Tag", QStringLiteral("1"));
    PlaceTwips(m_text, 720, 75, 3495, 300);

    auto *group = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        m_options[i] = new QRadioButton(QString::fromUtf8(kOptionCaptions[i]), this);
        m_options[i]->setObjectName(QStringLiteral("OptOp"));
        m_options[i]->setProperty("Index", i);
        PlaceTwips(m_options[i], 4320 + 960 * i, 120, 855, 255);
        group->addButton(m_options[i], i);
    }
    m_options[0]->setChecked(true);

    m_find = makeButton(this, QStringLiteral("cmdFind"), QStringLiteral("查找"), 7200, 75);
    m_all = makeButton(this, QStringLiteral("cmdAll"), QStringLiteral("全部"), 8520, 75);

    auto *hint = new QLabel(QStringLiteral("双击显示会员对应信息"), this);
    hint->setObjectName(QStringLiteral("Label2"));
    MoveTwips(hint, 120, 480);
    hint->adjustSize();

    m_grid = new DataGrid(this);
    m_grid->setObjectName(QStringLiteral("dg"));
    m_grid->setToolTip(QStringLiteral("双击显示会员对应信息"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PlaceTwips(m_grid, 120, 720, 9495, 5415);

    connect(m_find, &SkinButton::Click, this, &frmFind::onFind);
    connect(m_all, &SkinButton::Click, this, &frmFind::onAll);
    connect(m_grid, &DataGrid::DblClick, this, &frmFind::onDoubleClick);

    m_sql = kAllMembers;
    RunGuarded([this] { ListViewLoadData(); });
}

frmFind::~frmFind() = default;

RecordsetPtr frmFind::recordset() const
{
    return m_records;
}

void frmFind::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_fitted)
        return;
    m_fitted = true;
    FitChildToFrame(this);
    FitColumnsToContents(m_grid);
}

void frmFind::Load()
{
    FitChildToFrame(this);
    m_sql = kAllMembers;
    m_values.clear();
    ListViewLoadData();
}

void frmFind::ListViewLoadData()
{
    RecordsetPtr records = CurrentDb().OpenRecordset(m_sql, m_values);
    RecordsetPtr previous = std::exchange(m_records, records);
    m_grid->setRecordset(m_records);
    const int passwordField = m_records->fieldIndex(QStringLiteral("CardPsw"));
    if (passwordField >= 0)
        m_grid->recordsetModel()->setColumnMask(passwordField, RecordsetModel::Mask::Fixed);
    if (previous && previous != m_records)
        previous->Close();
    if (m_fitted)
        FitColumnsToContents(m_grid);
}

int frmFind::selectedOption() const
{
    for (int i = 0; i < 3; ++i) {
        if (m_options[i]->isChecked())
            return i;
    }
    return 0;
}

void frmFind::onFind()
{
    if (!CheckRequiredFields(this))
        return;
    const QString column = QString::fromUtf8(kOptionColumns[selectedOption()]);
    // Equality of the whole text, as typed; the text is a parameter.
    m_sql = QStringLiteral(R"(SELECT * FROM "tblMember" WHERE "%1" = ?)").arg(column);
    m_values = {m_text->Text()};
    RunGuarded([this] { ListViewLoadData(); });
}

void frmFind::onAll()
{
    RunGuarded([this] { Load(); });
}

void frmFind::onDoubleClick()
{
    const QString id = m_grid->currentText(0);
    m_text->setText(id);
    SelectedMemberID = id;
    RunGuarded([] { OpenMemberWindow(); });
}

void frmFind::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    if (m_records) {
        m_grid->setRecordset(nullptr);
        if (m_records->isOpen())
            m_records->Close();
        m_records.reset();
    }
}
