#include "terminal/frmUser_4.h"

#include "data/SessionState.h"
#include "ledger/PinChange.h"
#include "terminal/TerminalArt.h"
#include "ui/Fonts.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/modFunction.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace {

QLineEdit *makePasswordBox(QWidget *parent, const QString &name, int x, int y)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setFont(SongFont(9));
    SetStarPasswordEcho(box);
    box->setProperty("Tag", QStringLiteral("1"));
    PlaceTwips(box, x, y, 2415, 300);
    return box;
}

void makeLabel(QWidget *parent, const QString &name, const QString &text, int x, int y)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(SongFont(9));
    PlaceTwips(label, x, y, 1695, 300);
}

} // namespace

frmUser_4::frmUser_4(QWidget *parent)
    : TransactionPanel(QStringLiteral("frmUser_4"), 1320, Ending{true, false}, parent)
{
    makeLabel(this, QStringLiteral("Label1"), QStringLiteral("新密码"), 600, 480);
    m_txtPsw1 = makePasswordBox(this, QStringLiteral("txtPsw1"), 2400, 480);
    makeLabel(this, QStringLiteral("Label2"), QStringLiteral("再次输入新密码"), 600, 960);
    m_txtPsw2 = makePasswordBox(this, QStringLiteral("txtPsw2"), 2400, 960);

    m_skinButton2 = new SkinButton(QStringLiteral("确认"), this);
    m_skinButton2->setObjectName(QStringLiteral("skinButton2"));
    m_skinButton2->setStyle(9);
    m_skinButton2->setFont(MakeFont(QStringLiteral("Verdana"), 8.25));
    PlaceTwips(m_skinButton2, 3360, 3240, 1455, 495);
    connect(m_skinButton2, &SkinButton::Click, this, &frmUser_4::onConfirm);
}

frmUser_4::~frmUser_4() = default;

void frmUser_4::onConfirm()
{
    RunGuarded([this] {
        const QString refusal = CheckPinChange(m_txtPsw1->text(), m_txtPsw2->text());
        if (!refusal.isEmpty()) {
            ShowMessage(refusal, kMsgInfo);
            return;
        }
        if (startSequence()) {
            m_cardID = CurrentCardID;
            m_newPin = m_txtPsw1->text();
        }
    });
}

void frmUser_4::performOperation()
{
    ChangeCardPin(m_cardID, m_newPin);
    m_newPin.clear();
    QPointer<frmUser_4> guard(this);
    ShowMessage(QString::fromUtf16(kPinChanged), kMsgInfo);
    if (guard)
        close();
}
