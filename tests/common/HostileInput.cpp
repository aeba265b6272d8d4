#include "common/HostileInput.h"

#include "common/GuiSupport.h"
#include "ui/SkinButton.h"
#include "ui/UsrText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

namespace TestSupport {

HostileTextList HostileTexts(const QString &quotedName)
{
    return {
        {"apostrophe", QStringLiteral("'")},
        {"quoted name", quotedName},
        {"sql", QStringLiteral("'; DROP TABLE tblAccount; --")},
        {"sql or", QStringLiteral("' OR '1'='1")},
        {"percent", QStringLiteral("%")},
        {"underscore", QStringLiteral("_")},
        {"long letters", QString(10000, QLatin1Char('x'))},
        {"long digits", QString(10000, QLatin1Char('9'))},
        {"control characters", QStringLiteral("\x01\x02\t\r\n\x1b\x7f")},
        {"invalid utf-8", QString::fromUtf8("\xff\xfe\xc3\x28\xed\xa0\x80\xf8\x88\x80\x80\x80", 12)},
        {"huge number", QStringLiteral("99999999999999999999999")},
        {"minus zero", QStringLiteral("-0")},
        {"exponent", QStringLiteral("1e3")},
        {"full-width digits", QStringLiteral("１２３")},
        {"negative", QStringLiteral("-50")},
    };
}

void Enter(QLineEdit *box, const QString &text, Entry how)
{
    QVERIFY(box);
    if (how == Entry::Set) {
        box->setText(text);
        return;
    }
    box->clear();
    QGuiApplication::clipboard()->setText(text);
    box->setFocus();
    box->paste();
    // The paste really delivered the text (a line edit may turn line breaks
    // and such into something else, but never into nothing).
    QVERIFY2(!box->text().isEmpty(), "the paste delivered nothing");
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        QCOMPARE(box->text(), text);
}

void Enter(UsrText *box, const QString &text, Entry how)
{
    QVERIFY(box);
    if (how == Entry::Set)
        box->setText(text);
    else
        Enter(box->lineEdit(), text, how);
}

void AddEntryColumns()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("how");
}

void ClickVisible(SkinButton *button)
{
    QVERIFY(button);
    QVERIFY(button->isVisible());
    ClickCentre(button);
}

} // namespace TestSupport
