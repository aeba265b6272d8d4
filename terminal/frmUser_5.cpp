#include "terminal/frmUser_5.h"

#include "data/Recordset.h"
#include "data/SessionState.h"
#include "data/modFunction.h"
#include "ui/Fonts.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/UsrText.h"
#include "ui/modFunction.h"

#include <QLabel>
#include <QPointer>

namespace {

SkinButton *makeButton(QWidget *parent, const QString &name, const QString &caption, int y)
{
    auto *button = new SkinButton(caption, parent);
    button->setObjectName(name);
    button->setStyle(9);
    button->setFont(MakeFont(QStringLiteral("Verdana"), 8.25));
    PlaceTwips(button, 720, y, 1695, 495);
    return button;
}

} // namespace

frmUser_5::frmUser_5(QWidget *parent)
    : TransactionPanel(QStringLiteral("frmUser_5"), 1800, Ending{true, true}, parent)
{
    m_skinButton2 = makeButton(this, QStringLiteral("skinButton2"), QStringLiteral("打印本次操作清单"), 960);
    m_skinButton1 = makeButton(this, QStringLiteral("skinButton1"), QStringLiteral("打印本月历史清单"), 1920);
    m_skinButton3 = makeButton(this, QStringLiteral("skinButton3"), QStringLiteral("打印指定月份清单"), 2880);

    m_UsrM = new UsrText(this);
    m_UsrM->setObjectName(QStringLiteral("UsrM"));
    m_UsrM->setText(QString());
    m_UsrM->setFont(SongFont(9));
    m_UsrM->setIsNumber(true);
    m_UsrM->setAppearance(0);
    PlaceTwips(m_UsrM, 2640, 3000, 855, 300);
    auto *month = new QLabel(QStringLiteral("月"), this);
    month->setObjectName(QStringLiteral("Label1"));
    month->setFont(SongFont(9));
    PlaceTwips(month, 3600, 3000, 375, 300);

    m_skinButton4 = makeButton(this, QStringLiteral("skinButton4"), QStringLiteral("全部历史清单"), 3840);

    connect(m_skinButton2, &SkinButton::Click, this, [this] { request(StatementKind::ThisSession); });
    connect(m_skinButton1, &SkinButton::Click, this, [this] { request(StatementKind::CurrentMonth); });
    connect(m_skinButton3, &SkinButton::Click, this, &frmUser_5::onNamedMonth);
    connect(m_skinButton4, &SkinButton::Click, this, [this] { request(StatementKind::All); });
}

frmUser_5::~frmUser_5() = default;

void frmUser_5::request(StatementKind kind)
{
    RunGuarded([this, kind] {
        m_pending = BuildStatementQuery(kind, CurrentCardID, CurrentLogInCount);
        printS();
    });
}

void frmUser_5::onNamedMonth()
{
    RunGuarded([this] {
        const MonthCheck check = CheckStatementMonth(m_UsrM->Text());
        if (!check.accepted) {
            QPointer<frmUser_5> guard(this);
            ShowMessage(check.message, kMsgInfo);
            if (guard)
                m_UsrM->SetFocus();
            return;
        }
        m_pending = BuildStatementQuery(StatementKind::NamedMonth, CurrentCardID, CurrentLogInCount, check.month);
        printS();
    });
}

void frmUser_5::printS()
{
    // A statement asked for while one runs does not replace it.
    if (startSequence())
        m_query = m_pending;
}

void frmUser_5::performOperation()
{
    RecordsetPtr records = OpenStatement(m_query);
    if (records->RecordCount() > 0) {
        ExportToExcel(*records);
    } else {
        ShowMessage(QString::fromUtf16(kNoStatementRows), kMsgInfo);
    }
    records->Close();
}
