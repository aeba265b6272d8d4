/*
 * Makes each control in the same sequence: construct it under its parent, which then owns it, set
 * font and options, and call Place last to name and position it. The order matters for rows sized
 * by the control itself, since Place measures the control as it stands at that moment.
 */
#include "ui/Controls.h"

#include "ui/PasswordBox.h"
#include "ui/SkinButton.h"
#include "ui/UsrText.h"

#include <QLabel>
#include <QLineEdit>

void MarkRequired(QWidget *input)
{
    // A dynamic property holding the string "1", so it works on widgets of different classes.
    input->setProperty("Tag", QStringLiteral("1"));
}

SkinButton *NewSkinButton(QWidget *parent, const ControlPlace &place, const QString &caption, int style)
{
    auto *button = new SkinButton(caption, parent);
    button->setStyle(style);
    button->setFont(MakeFont(QStringLiteral("Verdana"), 8.25));
    button->setIconAlign(1);
    button->setNonThemeStyle(0);
    button->setToolTipType(0);
    Place(button, place);
    return button;
}

QLabel *NewLabel(QWidget *parent, const ControlPlace &place, const QString &text, const QFont &font)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setAttribute(Qt::WA_TranslucentBackground, true);
    // An OwnSize row fits the label to its text, so text and font must already be set.
    Place(label, place);
    return label;
}

UsrText *NewInputBox(QWidget *parent, const ControlPlace &place, const InputBoxOptions &options)
{
    auto *box = new UsrText(parent);
    box->setText(QString());
    box->setFont(SongFont(9));
    box->setIsNumber(options.isNumber);
    box->setAppearance(options.appearance);
    box->setAlignment(options.alignment);
    if (options.required)
        MarkRequired(box);
    Place(box, place);
    return box;
}

QLineEdit *NewPasswordBox(QWidget *parent, const ControlPlace &place, bool required)
{
    auto *box = new QLineEdit(parent);
    box->setFont(SongFont(9));
    MakeStarPasswordBox(box);
    if (required)
        MarkRequired(box);
    Place(box, place);
    return box;
}
