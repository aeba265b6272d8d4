#include "terminal/frmUser_1.h"

#include "data/SessionState.h"
#include "ledger/modAccount.h"
#include "ui/Fonts.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/UsrText.h"
#include "ui/modFunction.h"

#include <QLabel>
#include <QPointer>

namespace {

constexpr int kQuickAmounts[8] = {50, 100, 200, 300, 400, 500, 1000, 2000};

QLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, int x, int y, int w, int h)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(SongFont(9));
    PlaceTwips(label, x, y, w, h);
    return label;
}

} // namespace

frmUser_1::frmUser_1(QWidget *parent) : TransactionPanel(QStringLiteral("frmUser_1"), 1920, {}, parent)
{
    QLabel *title = makeLabel(this, QStringLiteral("Label1"), QStringLiteral("快捷选择钱数"), 480, 240, 2400, 300);
    title->setFont(SongFont(10.5, true));

    for (int i = 0; i < 8; ++i) {
        auto *button = new SkinButton(QString::number(kQuickAmounts[i]) + QStringLiteral("元"), this);
        button->setObjectName(QStringLiteral("skbIsLb"));
        button->setIndex(i);
        button->setStyle(4);
        button->setFont(MakeFont(QStringLiteral("Verdana"), 8.25));
        const int column = i / 4;
        const int row = i % 4;
        PlaceTwips(button, column == 0 ? 720 : 3360, 720 + row * 420, 1095, 300);
        connect(button, &SkinButton::ClickIndex, this, &frmUser_1::onQuickAmount);
    }

    m_UsrCur = new UsrText(this);
    m_UsrCur->setObjectName(QStringLiteral("UsrCur"));
    m_UsrCur->setText(QString());
    m_UsrCur->setFont(SongFont(9));
    m_UsrCur->setIsNumber(true);
    m_UsrCur->setAppearance(0);
    m_UsrCur->setAlignment(1);
    m_UsrCur->setProperty("Tag", QStringLiteral("1"));
    PlaceTwips(m_UsrCur, 720, 3690, 2295, 300);

    m_skinButton1 = new SkinButton(QStringLiteral("交易"), this);
    m_skinButton1->setObjectName(QStringLiteral("skinButton1"));
    m_skinButton1->setStyle(9);
    m_skinButton1->setFont(MakeFont(QStringLiteral("Verdana"), 8.25));
    PlaceTwips(m_skinButton1, 3360, 3600, 1095, 495);
    connect(m_skinButton1, &SkinButton::Click, this, &frmUser_1::onTrade);

    QLabel *caption = makeLabel(this, QStringLiteral("Label3"), QStringLiteral("当然账户余额:"), 720, 4440, 1455, 300);
    caption->hide();
    m_lblCur = makeLabel(this, QStringLiteral("lblCur"), QString(), 2280, 4440, 1815, 300);
    m_lblCur->hide();

    RunGuarded([this] { m_lblCur->setText(GetBalance(CurrentCardID).toString()); });
}

frmUser_1::~frmUser_1() = default;

void frmUser_1::onQuickAmount(int index)
{
    if (index >= 0 && index < 8)
        m_UsrCur->setText(QString::number(kQuickAmounts[index]));
}

void frmUser_1::onTrade()
{
    RunGuarded([this] {
        if (!CheckRequiredFields(this))
            return;
        const WithdrawalCheck check = CheckWithdrawal(m_UsrCur->Text());
        if (!check.accepted) {
            QPointer<frmUser_1> guard(this);
            ShowMessage(check.message, kMsgInfo);
            if (guard)
                m_UsrCur->SetFocus();
            return;
        }
        // A second press while the sequence runs changes nothing: the first
        // request is the one posted.
        if (startSequence())
            m_request = check.request;
    });
}

void frmUser_1::performOperation()
{
    const WithdrawalOutcome outcome = PostWithdrawal(m_request);
    QPointer<frmUser_1> guard(this);
    if (!outcome.posted) {
        // Something changed during the sequence: nothing was posted.
        resetSequence();
        ShowMessage(outcome.message, kMsgInfo);
        if (guard)
            m_UsrCur->SetFocus();
        return;
    }
    m_lblCur->setText(outcome.newBalance.toString());
    ShowMessage(QString::fromUtf16(kOperationDone) + m_lblCur->text(), kMsgInfo);
    if (guard)
        close();
}
