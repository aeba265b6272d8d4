#include "backoffice/frmFind.h"

#include "backoffice/BackOffice.h"
#include "backoffice/ChildFrame.h"
#include "data/records/RecordsetModel.h"
#include "data/session/SessionState.h"
#include "data/session/clsCurrentDb.h"
#include "ui/Controls.h"
#include "ui/DataGrid.h"
#include "ui/Messages.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/UsrText.h"
#include "ui/WindowPlacement.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QLabel>
#include <QRadioButton>

namespace {

const QString kAllMembers = QStringLiteral(R"(SELECT * FROM "tblMember")");
// The column searched by each option: 卡号, 姓名 (the column 名字), 年龄.
const char *const kOptionColumns[3] = {"卡号", "名字", "年龄"};
const char *const kOptionCaptions[3] = {"卡号", "姓名", "年龄"};

} // namespace

const LayoutTable &frmFind::Layout()
{
    using Sizing = ControlPlace::Sizing;
    // Twips throughout. The second value is the index within a control group, -1 for a control
    // that stands alone; a zero size goes with OwnSize.
    static const LayoutTable table{
        {"Label1", -1, 120, 195, 0, 0, Sizing::OwnSize},
        {"UsrText1", -1, 720, 75, 3495, 300},
        {"OptOp", 0, 4320, 120, 855, 255},
        {"OptOp", 1, 5280, 120, 855, 255},
        {"OptOp", 2, 6240, 120, 855, 255},
        {"cmdFind", -1, 7200, 75, 1095, 300},
        {"cmdAll", -1, 8520, 75, 1095, 300},
        {"Label2", -1, 120, 480, 0, 0, Sizing::OwnSize},
        {"dg", -1, 120, 720, 9495, 5415},
    };
    return table;
}

frmFind::frmFind(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmFind"));
    setWindowTitle(QStringLiteral("会员信息查找"));
    resize(TwipsSize(9675, 6210));

    const LayoutTable &at = Layout();
    NewLabel(this, at("Label1"), QStringLiteral("信息"));
    m_text = NewInputBox(this, at("UsrText1"), {.required = true});

    // The ids 0 to 2 are also the indexes into kOptionCaptions and kOptionColumns, so the three
    // orders must stay the same.
    auto *group = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        m_options[i] = new QRadioButton(QString::fromUtf8(kOptionCaptions[i]), this);
        Place(m_options[i], at("OptOp", i));
        group->addButton(m_options[i], i);
    }
    m_options[0]->setChecked(true);

    m_find = NewSkinButton(this, at("cmdFind"), QStringLiteral("查找"));
    m_all = NewSkinButton(this, at("cmdAll"), QStringLiteral("全部"));

    NewLabel(this, at("Label2"), QStringLiteral("双击显示会员对应信息"));

    m_grid = new DataGrid(this);
    m_grid->setToolTip(QStringLiteral("双击显示会员对应信息"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Place(m_grid, at("dg"));

    connect(m_find, &SkinButton::Click, this, &frmFind::onFind);
    connect(m_all, &SkinButton::Click, this, &frmFind::onAll);
    connect(m_grid, &DataGrid::DblClick, this, &frmFind::onDoubleClick);

    // The first load comes before the window is shown, so m_fitted is still false and fitting the
    // columns is left to showEvent.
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
    // Fitted on the first showing only; showing the window again keeps the size it has by then.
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
    // Opened before m_records is touched: if the query throws, the grid stays bound to the earlier
    // record set.
    RecordsetPtr records = CurrentDb().OpenRecordset(m_sql, m_values);
    RecordsetPtr previous = std::exchange(m_records, records);
    m_grid->setRecordset(m_records);
    // Both queries select all columns, so the password column comes along and is masked after each
    // binding. A negative index means the result has no such column.
    const int passwordField = m_records->fieldIndex(QStringLiteral("CardPsw"));
    if (passwordField >= 0)
        m_grid->recordsetModel()->setColumnMask(passwordField, RecordsetModel::Mask::Fixed);
    // Closed only now that the grid has moved to the new set, and not when both pointers name the
    // same set.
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
    // Only a name from the fixed column table goes into the SQL text. With option 1 and the text
    // 张三 the query ends in WHERE "名字" = ? and m_values holds 张三.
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
    // Set before the member window is opened, because frmMember reads and clears it while opening
    // its records.
    SelectedMemberID = id;
    RunGuarded([] { OpenMemberWindow(); });
}

void frmFind::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    // The grid lets go of the record set before it is closed, so it is never bound to a closed
    // one.
    if (m_records) {
        m_grid->setRecordset(nullptr);
        if (m_records->isOpen())
            m_records->Close();
        m_records.reset();
    }
}
