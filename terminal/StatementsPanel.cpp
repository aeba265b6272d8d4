#include "terminal/StatementsPanel.h"

#include "data/records/Recordset.h"
#include "data/modFunction.h"
#include "terminal/CardSessionState.h"
#include "terminal/TerminalControls.h"
#include "ui/Controls.h"
#include "ui/Messages.h"
#include "ui/PlatformGui.h"
#include "ui/SkinButton.h"
#include "ui/UsrText.h"

#include <QPointer>

const LayoutTable &StatementsPanel::Layout()
{
    static const LayoutTable table{Frame("frmUser_5", 1800),
                                   {
                                       {"skinButton2", -1, 720, 960, 1695, 495},
                                       {"skinButton1", -1, 720, 1920, 1695, 495},
                                       {"skinButton3", -1, 720, 2880, 1695, 495},
                                       {"UsrM", -1, 2640, 3000, 855, 300},
                                       {"Label1", -1, 3600, 3000, 375, 300},
                                       {"skinButton4", -1, 720, 3840, 1695, 495},
                                   }};
    return table;
}

StatementsPanel::StatementsPanel(QWidget *parent) : TransactionPanel("frmUser_5", Layout(), Ending{true, true}, parent)
{
    const LayoutTable &at = Layout();
    m_skinButton2 = NewSkinButton(this, at("skinButton2"), QStringLiteral("打印本次操作清单"));
    m_skinButton1 = NewSkinButton(this, at("skinButton1"), QStringLiteral("打印本月历史清单"));
    m_skinButton3 = NewSkinButton(this, at("skinButton3"), QStringLiteral("打印指定月份清单"));
    m_UsrM = NewInputBox(this, at("UsrM"), {.isNumber = true, .appearance = 0});
    NewLabel(this, at("Label1"), QStringLiteral("月"));
    m_skinButton4 = NewSkinButton(this, at("skinButton4"), QStringLiteral("全部历史清单"));

    connect(m_skinButton2, &SkinButton::Click, this, [this] { request(StatementKind::ThisSession); });
    connect(m_skinButton1, &SkinButton::Click, this, [this] { request(StatementKind::CurrentMonth); });
    connect(m_skinButton3, &SkinButton::Click, this, &StatementsPanel::onNamedMonth);
    connect(m_skinButton4, &SkinButton::Click, this, [this] { request(StatementKind::All); });
}

StatementsPanel::~StatementsPanel() = default;

void StatementsPanel::request(StatementKind kind)
{
    RunGuarded([this, kind] {
        m_pending = BuildStatementQuery(kind, CurrentCardSession());
        printS();
    });
}

void StatementsPanel::onNamedMonth()
{
    RunGuarded([this] {
        const MonthCheck check = CheckStatementMonth(m_UsrM->Text());
        if (!check.accepted) {
            QPointer<StatementsPanel> guard(this);
            ShowMessage(RefusalText(check.refusal), kMsgInfo);
            if (guard && check.refusal.focus == RefusalFocus::Month)
                m_UsrM->SetFocus();
            return;
        }
        m_pending = BuildStatementQuery(StatementKind::NamedMonth, CurrentCardSession(), check.month);
        printS();
    });
}

void StatementsPanel::printS()
{
    // A statement asked for while one runs does not replace it.
    if (startSequence())
        m_query = m_pending;
}

void StatementsPanel::performOperation()
{
    qint64 rows = -1;
    // Each row goes from the database into the spreadsheet as it comes;
    // none is held, however long the card's history.
    if (!ReportSpreadsheetFailure([this, &rows] { rows = ExportStatement(m_query, this); }))
        return;
    if (rows == 0)
        ShowMessage(QString::fromUtf16(kNoStatementRows), kMsgInfo);
}
