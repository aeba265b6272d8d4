#include "ui/PasswordBox.h"

#include <QApplication>
#include <QLineEdit>
#include <QProxyStyle>

namespace {

class StarPasswordStyle final : public QProxyStyle
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StarPasswordStyle)

public:
    using QProxyStyle::QProxyStyle;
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
    if (!box->findChild<StarPasswordStyle *>(QString(), Qt::FindDirectChildrenOnly)) {
        // QWidget::setStyle does not take ownership: the box does, so the
        // style lives exactly as long as the box that uses it.
        auto *style = new StarPasswordStyle(QApplication::style()->name());
        style->setParent(box);
        box->setStyle(style);
    }
    box->setEchoMode(QLineEdit::Password);
}

#include "PasswordBox.moc"
