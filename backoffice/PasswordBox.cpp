/*
 * Changes a line edit's mask character through a proxy style that answers this one hint itself and
 * leaves the others to the base style.
 */
#include "backoffice/PasswordBox.h"

#include <QLineEdit>
#include <QProxyStyle>

namespace {

class StarStyle final : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void MakeStarPasswordBox(QLineEdit *box)
{
    if (!box)
        return;
    auto *style = new StarStyle;
    // QWidget::setStyle() does not take ownership; as a child, the style is deleted with its box.
    style->setParent(box);
    box->setStyle(style);
    box->setEchoMode(QLineEdit::Password);
}
