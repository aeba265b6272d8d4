#include "backoffice/frmUserChangeWsp.h"

#include "backoffice/CardPicker.h"
#include "backoffice/ChildFrame.h"
#include "backoffice/rules/MemberRules.h"
#include "data/modFunction.h"
#include "ui/Fonts.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/modFrmConfig.h"
#include "ui/modFunction.h"

#include <QLabel>
#include <QLineEdit>

namespace {

QLineEdit *makePasswordBox(QWidget *parent, const QString &name, int y)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setProperty("Tag", QStringLiteral("1"));
    box->setEchoMode(QLineEdit::Password);
    // One "*" per character, as the design shows it.
    box->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    box->setFont(SongFont(9));
    PlaceTwips(box, 5640, y, 2775, 300);
    return box;
}

void makeLabel(QWidget *parent, const QString &name, const QString &text, int y)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    PlaceTwips(label, 4080, y, 1440, 300);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

SkinButton *makeButton(QWidget *parent, const QString &name, const QString &caption, int x)
{
    auto *button = new SkinButton(caption, parent);
    button->setObjectName(name);
    button->setStyle(9);
    button->setFont(MakeFont(QStringLiteral("Verdana"), 8.25));
    button->setIconAlign(1);
    PlaceTwips(button, x, 1680, 1215, 375);
    return button;
}

} // namespace

frmUserChangeWsp::frmUserChangeWsp(QWidget *parent) : CardPickerWindow(parent)
{
    setObjectName(QStringLiteral("frmUserChangeWsp"));
    setWindowTitle(QStringLiteral("用户修改密码"));
    UseDialogFrame(this);
    resize(TwipsSize(8655, 2220));

    // The required check walks the children in the order they were made: the
    // boxes are made in the order txtPsw2, txtPsw1, txtOldPsw, then the picker's
    // Text1, whatever their places on the window.
    makeLabel(this, QStringLiteral("Label4"), QStringLiteral("再次输入新密码"), 1200);
    m_repeatPassword = makePasswordBox(this, QStringLiteral("txtPsw2"), 1200);
    makeLabel(this, QStringLiteral("Label3"), QStringLiteral("新密码"), 840);
    m_newPassword = makePasswordBox(this, QStringLiteral("txtPsw1"), 840);
    makeLabel(this, QStringLiteral("Label2"), QStringLiteral("输入原来密码"), 480);
    m_oldPassword = makePasswordBox(this, QStringLiteral("txtOldPsw"), 480);

    m_picker = new CardPicker(this, CardPicker::DoubleClick::FillTextThenOpenMember, QRect(1440, 120, 2415, 300),
                              QRect(240, 600, 3615, 1575));

    m_change = makeButton(this, QStringLiteral("cmdChange"), QStringLiteral("修改"), 5640);
    m_close = makeButton(this, QStringLiteral("skinButton1"), QStringLiteral("关闭"), 7200);

    // Tab follows the places on screen.
    QWidget::setTabOrder(m_picker->text(), m_oldPassword);
    QWidget::setTabOrder(m_oldPassword, m_newPassword);
    QWidget::setTabOrder(m_newPassword, m_repeatPassword);
    QWidget::setTabOrder(m_repeatPassword, m_change);
    QWidget::setTabOrder(m_change, m_close);

    connect(m_change, &SkinButton::Click, this, &frmUserChangeWsp::onChange);
    connect(m_close, &SkinButton::Click, this, [this] { CloseChildWindow(this); });
    RunGuarded([this] { m_picker->Load(); });
}

frmUserChangeWsp::~frmUserChangeWsp() = default;

void frmUserChangeWsp::onChange()
{
    if (!CheckRequiredFields(this))
        return;
    const QString card = m_picker->cardNumber();
    // Any answer but OK stops here, with the boxes left as typed.
    if (ShowMessageBox(QStringLiteral("您确认修改") + card + QStringLiteral("对应的密码?"), kMsgOkCancelQuestion,
                       GetAppTitle()) != kAnswerOk)
        return;
    RunGuarded([this, &card] {
        // The two entries of the new password are not compared in this window; the rule gets both.
        // Its answer is shown in the same way whatever the result, and the boxes keep their text.
        ShowMessage(MemberRules::ChangeCardPassword(card, m_oldPassword->text(), m_newPassword->text(),
                                                    m_repeatPassword->text()),
                    kMsgInfo);
    });
}
