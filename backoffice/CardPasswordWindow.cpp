#include "backoffice/CardPasswordWindow.h"

#include "backoffice/CardPicker.h"
#include "backoffice/ChildFrame.h"
#include "backoffice/rules/MemberRules.h"
#include "data/modFunction.h"
#include "ui/Controls.h"
#include "ui/Messages.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/WindowPlacement.h"

#include <QLabel>
#include <QLineEdit>

const LayoutTable &CardPasswordWindow::Layout()
{
    // The required check walks the children in the order they were made: the
    // boxes are made in the order txtPsw2, txtPsw1, txtOldPsw, then the
    // picker's Text1, whatever their places on the window. Tab follows the
    // places: the card and its list on the left, then the passwords and the
    // buttons on the right.
    static const LayoutTable table{
        {
            {"Label4", -1, 4080, 1200, 1440, 300},
            {"txtPsw2", -1, 5640, 1200, 2775, 300},
            {"Label3", -1, 4080, 840, 1440, 300},
            {"txtPsw1", -1, 5640, 840, 2775, 300},
            {"Label2", -1, 4080, 480, 1440, 300},
            {"txtOldPsw", -1, 5640, 480, 2775, 300},
            {"lblCardNumber", -1, 120, 120, 1200, 300},
            {"Text1", -1, 1440, 120, 2415, 300},
            {"DG", -1, 240, 600, 3615, 1575},
            {"cmdChange", -1, 5640, 1680, 1215, 375},
            {"skinButton1", -1, 7200, 1680, 1215, 375},
        },
        {"Text1", "DG", "txtOldPsw", "txtPsw1", "txtPsw2", "cmdChange", "skinButton1"}};
    return table;
}

CardPasswordWindow::CardPasswordWindow(QWidget *parent) : CardPickerWindow(parent)
{
    setObjectName(QStringLiteral("frmUserChangeWsp"));
    setWindowTitle(QStringLiteral("用户修改密码"));
    UseDialogFrame(this);
    resize(TwipsSize(8655, 2220));

    const LayoutTable &at = Layout();
    const auto label = [this, &at](const char *name, const QString &text) {
        NewLabel(this, at(name), text)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    };
    label("Label4", QStringLiteral("再次输入新密码"));
    m_repeatPassword = NewPasswordBox(this, at("txtPsw2"), true);
    label("Label3", QStringLiteral("新密码"));
    m_newPassword = NewPasswordBox(this, at("txtPsw1"), true);
    label("Label2", QStringLiteral("输入原来密码"));
    m_oldPassword = NewPasswordBox(this, at("txtOldPsw"), true);

    m_picker = new CardPicker(this, CardPicker::DoubleClick::FillTextThenOpenMember, at);

    m_change = NewSkinButton(this, at("cmdChange"), QStringLiteral("修改"));
    m_close = NewSkinButton(this, at("skinButton1"), QStringLiteral("关闭"));
    ApplyTabOrder(this, at);

    connect(m_change, &SkinButton::Click, this, &CardPasswordWindow::onChange);
    connect(m_close, &SkinButton::Click, this, [this] { CloseChildWindow(this); });
    RunGuarded([this] { m_picker->Load(); });
}

CardPasswordWindow::~CardPasswordWindow() = default;

void CardPasswordWindow::onChange()
{
    if (!CheckRequiredFields(this))
        return;
    const QString card = m_picker->cardNumber();
    if (ShowMessageBox(QStringLiteral("您确认修改") + card + QStringLiteral("对应的密码?"), kMsgOkCancelQuestion,
                       GetAppTitle()) != kAnswerOk)
        return;
    RunGuarded([this, &card] {
        ShowMessage(MemberRules::ChangeCardPassword(card, m_oldPassword->text(), m_newPassword->text(),
                                                    m_repeatPassword->text()),
                    kMsgInfo);
    });
}
