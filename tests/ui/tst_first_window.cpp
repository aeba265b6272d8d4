// The first window of a run: the back office's desktop entry starts the
// program with CORVAN_START=backoffice and gets the operator login; any other
// start gets the start screen. The variable is gone afterwards, so that the
// re-login's new process opens on the start screen.

#include "ui/Navigator.h"

#include <QProcessEnvironment>
#include <QTest>

class tst_FirstWindow final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstWindow_data();
    void firstWindow();
    void restartedProgramInheritsNoVariable();

private:
    QStringList m_shown;
};

void tst_FirstWindow::initTestCase()
{
    RegisterStartScreen([this] { m_shown << QStringLiteral("start screen"); });
    RegisterOperatorLogin([this] { m_shown << QStringLiteral("operator login"); });
}

void tst_FirstWindow::firstWindow_data()
{
    QTest::addColumn<QByteArray>("value");  // "<unset>": no variable
    QTest::addColumn<QString>("shown");
    QTest::newRow("no variable") << QByteArray("<unset>") << "start screen";
    QTest::newRow("back office") << QByteArray("backoffice") << "operator login";
    QTest::newRow("empty") << QByteArray("") << "start screen";
    QTest::newRow("other letter case") << QByteArray("BackOffice") << "start screen";
    QTest::newRow("other value") << QByteArray("terminal") << "start screen";
}

void tst_FirstWindow::firstWindow()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, shown);
    if (value == "<unset>")
        qunsetenv(kStartVariable);
    else
        qputenv(kStartVariable, value);
    m_shown.clear();

    ShowFirstWindow();

    QCOMPARE(m_shown, QStringList{shown});
    QVERIFY(!qEnvironmentVariableIsSet(kStartVariable));
}

void tst_FirstWindow::restartedProgramInheritsNoVariable()
{
    qputenv(kStartVariable, kStartBackOffice);
    ShowFirstWindow();
    // What a detached process started now (the re-login) would inherit.
    QVERIFY(!QProcessEnvironment::systemEnvironment().contains(QLatin1String(kStartVariable)));
}

QTEST_GUILESS_MAIN(tst_FirstWindow)
#include "tst_first_window.moc"
