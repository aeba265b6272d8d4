#include "terminal/frmUser_5.h"

#include "data/Recordset.h"
#include "data/SessionState.h"
#include "data/modFunction.h"
#include "terminal/TerminalControls.h"
#include "ui/PlatformGui.h"
#include "ui/SkinButton.h"
#include "ui/UsrText.h"
#include "ui/modFunction.h"

#include <QPointer>

frmUser_5::frmUser_5(QWidget *parent)
    : TransactionPanel(QStringLiteral("frmUser_5"), 1800, Ending{true, true}, parent)
{
    m_skinButton2 = NewSkinButton(this, QStringLiteral("skinButton2"), QStringLiteral("打印本次操作清单"), 720, 960,
                                  1695, 495);
    m_skinButton1 = NewSkinButton(this, QStringLiteral("skinButton1"), QStringLiteral("打印本月历史清单"), 720, 1920,
                                  1695, 495);
    m_skinButton3 = NewSkinButton(this, QStringLiteral("skinButton3"), QStringLiteral("打印指定月份清单"), 720, 2880,
                                  1695, 495);
    m_UsrM = NewInputBox(this, QStringLiteral("UsrM"), true, 0, 0, false, 2640, 3000, 855, 300);
    NewLabel(this, QStringLiteral("Label1"), QStringLiteral("月"), 3600, 3000, 375, 300);
    m_skinButton4 = NewSkinButton(this, QStringLiteral("skinButton4"), QStringLiteral("全部历史清单"), 720, 3840,
                                  1695, 495);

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
    // The count decides between exporting and the message, so an empty statement does not reach
    // the export. Both branches go on to Close().
    if (records->RecordCount() > 0) {
        ExportAndReport(*records, ExportOptions{{}, this});
    } else {
        ShowMessage(QString::fromUtf16(kNoStatementRows), kMsgInfo);
    }
    records->Close();
}
