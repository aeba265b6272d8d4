// The toolkit writes numbers and dates of its own dialogs in Chinese whatever
// the environment says: the file dialog's list (sizes and dates come from
// QLocale::system(), not from the default locale) shows "637 字节" and
// "2027/1/2 09:30" for a user whose environment is English. The user's
// environment itself stays as it was, for the C library and for the programs
// that the program starts.

#include "ui/ToolkitTranslations.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>

namespace {

// The environment of a user whose desktop speaks English, as the test starts.
const char *const kUserEnvironment[][2] = {
    {"LC_ALL", "C.UTF-8"},
    {"LC_TIME", "en_GB.UTF-8"},
    {"LANG", "en_US.UTF-8"},
};

const QDateTime kModified(QDate(2027, 1, 2), QTime(9, 30));

} // namespace

class tst_SystemLocale final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileDialogList_data();
    void fileDialogList();
    void systemLocale();
    void environmentKept();

private:
    QTemporaryDir m_folder;
};

void tst_SystemLocale::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QFile file(m_folder.filePath(QStringLiteral("statement.xlsx")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(QByteArray(637, 'x')), qint64(637));
    // After the last write has reached the file, which would set the time anew.
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(kModified, QFileDevice::FileModificationTime));
}

void tst_SystemLocale::fileDialogList_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("expected");
    QTest::newRow("size") << 1 << QStringLiteral("637 字节");
    QTest::newRow("date") << 3 << QStringLiteral("2027/1/2 09:30");
}

// The list of a real file dialog, as the user sees it.
void tst_SystemLocale::fileDialogList()
{
    QFETCH(int, column);
    QFETCH(QString, expected);
    QFileDialog dialog(nullptr, QString(), m_folder.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto *model = dialog.findChild<QFileSystemModel *>();
    QVERIFY(model);
    const QString path = m_folder.filePath(QStringLiteral("statement.xlsx"));
    // The dialog fills its list from a thread of its own.
    QTRY_VERIFY(model->index(path).isValid() && !model->index(path).siblingAtColumn(column).data().toString().isEmpty());
    QCOMPARE(model->index(path).siblingAtColumn(column).data().toString(), expected);
}

void tst_SystemLocale::systemLocale()
{
    QCOMPARE(QLocale::system().language(), QLocale::Chinese);
    QCOMPARE(QLocale::system().territory(), QLocale::China);
    QCOMPARE(QLocale::system().formattedDataSize(1536), QStringLiteral("1.50 KiB"));
    QCOMPARE(QLocale::system().toString(kModified.date(), QLocale::LongFormat), QStringLiteral("2027年1月2日星期六"));
}

void tst_SystemLocale::environmentKept()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : kUserEnvironment)
        QCOMPARE(environment.value(QLatin1String(name)), QLatin1String(value));
    QVERIFY(!environment.contains(QStringLiteral("LANGUAGE")));
    // The C library took the user's locale (the application object sets it
    // from the environment).
    QCOMPARE(QByteArray(std::setlocale(LC_TIME, nullptr)), QByteArray("C.UTF-8"));
}

int main(int argc, char *argv[])
{
    qunsetenv("LANGUAGE");
    for (const auto &[name, value] : kUserEnvironment)
        qputenv(name, value);
    UseChineseSystemLocale();
    QApplication app(argc, argv);
    tst_SystemLocale test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_system_locale.moc"
