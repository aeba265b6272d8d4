#include "terminal/frmUser_3.h"

#include "ui/Fonts.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/UsrText.h"
#include "ui/modFunction.h"

#include <QLabel>
#include <QPointer>

namespace {

UsrText *makeBox(QWidget *parent, const QString &name, int alignment, int x, int y, int w)
{
    auto *box = new UsrText(parent);
    box->setObjectName(name);
    box->setText(QString());
    box->setFont(SongFont(9));
    box->setIsNumber(true);
    box->setAppearance(0);
    box->setAlignment(alignment);
    box->setProperty("Tag", QStringLiteral("1"));
    PlaceTwips(box, x, y, w, 300);
    return box;
}

void makeLabel(QWidget *parent, const QString &name, const QString &text, int x, int y)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(SongFont(9));
    PlaceTwips(label, x, y, 1455, 300);
}

} // namespace

frmUser_3::frmUser_3(QWidget *parent) : TransactionPanel(QStringLiteral("frmUser_3"), 2160, {}, parent)
{
    makeLabel(this, QStringLiteral("Label1"), QStringLiteral("输入转账号"), 480, 960);
    m_UsrText1 = makeBox(this, QStringLiteral("UsrText1"), 0, 1920, 960, 3015);
    makeLabel(this, QStringLiteral("Label2"), QStringLiteral("输入转账金额"), 480, 1560);
    m_UsrCur = makeBox(this, QStringLiteral("UsrCur"), 1, 1920, 1560, 3015);

    m_skinButton2 = new SkinButton(QStringLiteral("确认"), this);
    m_skinButton2->setObjectName(QStringLiteral("skinButton2"));
    m_skinButton2->setStyle(9);
    m_skinButton2->setFont(MakeFont(QStringLiteral("Verdana"), 8.25));
    PlaceTwips(m_skinButton2, 3480, 4080, 1455, 495);
    connect(m_skinButton2, &SkinButton::Click, this, &frmUser_3::onConfirm);
}

frmUser_3::~frmUser_3() = default;

void frmUser_3::onConfirm()
{
    RunGuarded([this] {
        if (!CheckRequiredFields(this))
            return;
        const TransferCheck check = CheckTransfer(m_UsrText1->Text(), m_UsrCur->Text());
        if (!check.accepted) {
            QPointer<frmUser_3> guard(this);
            ShowMessage(check.message, kMsgInfo);
            if (guard && check.focus == TransferCheck::Focus::Amount)
                m_UsrCur->SetFocus();
            return;
        }
        if (startSequence())
            m_request = check.request;
    });
}

void frmUser_3::performOperation()
{
    const TransferOutcome outcome = PostTransfer(m_request);
    QPointer<frmUser_3> guard(this);
    if (!outcome.posted) {
        resetSequence();
        ShowMessage(outcome.message, kMsgInfo);
        if (guard)
            m_UsrCur->SetFocus();
        return;
    }
    ShowMessage(outcome.message, kMsgInfo);
    if (guard)
        close();
}
