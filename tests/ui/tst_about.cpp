// The About box: its texts and buttons, and where the system-information tool
// comes from (the settings file, the PATH, or nowhere).

#include "common/GuiSupport.h"

#include "data/files/modFrmConfig.h"
#include "ui/Messages.h"
#include "ui/TightLabel.h"
#include "ui/frmAbout.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace TestSupport;

namespace {

// The message text expected when no tool gets started, compared both where none is found and where
// the start itself fails.
const QString kUnavailable = QStringLiteral("此时系统信息不可用");

// A PATH of its own for the test's lifetime.
class PathScope
{
public:
    // The member initialiser saves the old PATH before the body overwrites it. encodeName() turns
    // the folder into the bytes the file system uses.
    explicit PathScope(const QString &path) : m_old(qgetenv("PATH")) { qputenv("PATH", QFile::encodeName(path)); }
    ~PathScope() { qputenv("PATH", m_old); }

private:
    QByteArray m_old;
};

// Writes a do-nothing shell script that a search of the PATH can find as a program. Returns its
// full path, or an empty string if the file cannot be opened.
QString addFakeTool(const QString &folder, const QString &name)
{
    const QString path = folder + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    // A newly written file has no execute bit. Without this step it would be like the plain file
    // in sysInfoUnavailable(), which must not count as a tool.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

class tst_about final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void texts();
    void enterAndEscapeClose_data();
    void enterAndEscapeClose();
    void etchedRule();

    void sysInfoFromSetting();
    void sysInfoFromPath_data();
    void sysInfoFromPath();
    void sysInfoUnavailable();
    void sysInfoThatCannotStart();
    void sysInfoButtonAndAltS();

private:
    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<QTemporaryDir> m_bin;
    // Declared after m_bin: members are destroyed in reverse order, so the PATH is restored before
    // its folder is removed, even if cleanup() did not run.
    std::unique_ptr<PathScope> m_path;
};

// Qt Test calls this before each test function and each data row. The PATH is then one empty
// folder, so tools installed on the test machine cannot be found and change a result.
void tst_about::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_messages = std::make_unique<MessageRecorder>();
    m_bin = std::make_unique<QTemporaryDir>();
    QVERIFY(m_bin->isValid());
    m_path = std::make_unique<PathScope>(m_bin->path());
}

// Undoes init() in reverse order. Resetting a pointer that is still null does nothing, so this
// also works after init() stopped early at its QVERIFY.
void tst_about::cleanup()
{
    m_path.reset();
    m_bin.reset();
    m_messages.reset();
    m_folder.reset();
}

void tst_about::texts()
{
    QCOMPARE(AboutVersionText(), QStringLiteral("版本 1.0.0"));
    frmAbout about;
    QCOMPARE(about.windowTitle(), QStringLiteral("关于 Corvan"));
    QCOMPARE(about.findChild<QLabel *>(QStringLiteral("lblVersion"))->text(), QStringLiteral("版本 1.0.0"));
    QCOMPARE(about.findChild<QLabel *>(QStringLiteral("lblTitle"))->text(), QStringLiteral("Corvan"));
    QVERIFY(!about.findChild<QLabel *>(QStringLiteral("lblUrl"))->text().isEmpty());
    QVERIFY(about.findChild<QLabel *>(QStringLiteral("lblDescription"))->text().startsWith(QStringLiteral("应用程序描述:\n\t")));
    const QStringList disclaimer = about.findChild<QLabel *>(QStringLiteral("lblDisclaimer"))->text().split(u'\n');
    // Comparing the whole list also fixes the number of lines: an extra or missing line break
    // fails just as a changed word does.
    QCOMPARE(disclaimer,
             (QStringList{QStringLiteral("警告: ..."),
                          QStringLiteral("\t系统出问题,请联系作者,请定期做好数据的备份工作,防止意外发生,由于误操作导致的数据丢失等一切后果,作者概不负责!"),
                          QStringLiteral("系统将继续完善升级,根据用户需要达到最方便的使用功能!"),
                          QStringLiteral("系统的详细操作请查看 帮助演示")}));
    // The long texts fit their labels in the faces installed here.
    for (const char *name : {"lblDescription", "lblDisclaimer"}) {
        // findChild() gives null if the label exists but is not a TightLabel, hence the check
        // before it is used.
        auto *label = about.findChild<TightLabel *>(QLatin1String(name));
        QVERIFY2(label, name);
        QVERIFY2(label->lineCount() * label->linePitch() <= label->height(), name);
        // bottom() is top + height - 1, so in a window 228 pixels high the largest value that
        // passes is 227.
        QVERIFY(label->geometry().bottom() < about.height());
    }
    auto *ok = about.findChild<QPushButton *>(QStringLiteral("cmdOK"));
    QCOMPARE(ok->text(), QStringLiteral("确定"));
    QVERIFY(ok->isDefault());
    QCOMPARE(about.findChild<QPushButton *>(QStringLiteral("cmdSysInfo"))->text(), QStringLiteral("系统信息(&S)..."));
    QCOMPARE(about.size(), QSize(364, 228));
    QVERIFY(!about.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!about.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
}

void tst_about::enterAndEscapeClose_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("escape") << int(Qt::Key_Escape);
    QTest::newRow("enter") << int(Qt::Key_Return);
}

void tst_about::enterAndEscapeClose()
{
    QFETCH(int, key);
    frmAbout about;
    about.show();
    QVERIFY(QTest::qWaitForWindowActive(&about));
    QTest::keyClick(&about, Qt::Key(key));
    // Polls instead of checking once, so a close that needs another turn of the event loop still
    // passes.
    QTRY_VERIFY(!about.isVisible());
    QCOMPARE(m_messages->count(), 0);
}

// Reads one pixel column downwards through the rule: a grey row at 128, white rows at 129 and 130,
// and no white any more at 132. At 15 twips to the pixel, 1920 twips give 1920 / 15 = 128.
void tst_about::etchedRule()
{
    frmAbout about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const QImage image = about.grab().toImage();
    const int y = 128;   // 1920 twips
    QCOMPARE(QColor(image.pixel(20, y)), QColor(128, 128, 128));
    QCOMPARE(QColor(image.pixel(20, y + 1)), QColor(Qt::white));
    QCOMPARE(QColor(image.pixel(20, y + 2)), QColor(Qt::white));
    QVERIFY(QColor(image.pixel(20, y + 4)) != QColor(Qt::white));
}

// A usable hardinfo lies on the PATH as well, so the test shows that the setting goes before the
// search.
void tst_about::sysInfoFromSetting()
{
    addFakeTool(m_bin->path(), QStringLiteral("hardinfo"));
    WriteSetting(QStringLiteral("SysInfoPath"), QStringLiteral("/opt/tools/sysinfo"));
    StarterRecorder starter;
    QVERIFY(StartSysInfo());
    // One command with a single element: the program is started once and without arguments.
    const QList<QStringList> expected{{QStringLiteral("/opt/tools/sysinfo")}};
    QCOMPARE(starter.commands(), expected);
    QCOMPARE(m_messages->count(), 0);
}

void tst_about::sysInfoFromPath_data()
{
    QTest::addColumn<QStringList>("tools");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("gnome") << QStringList{QStringLiteral("gnome-system-monitor")} << "gnome-system-monitor";
    // lxtask is created first, yet hardinfo is expected: the order of the names StartSysInfo()
    // knows decides, not the order of creation.
    QTest::newRow("first of the list wins") << QStringList{QStringLiteral("lxtask"), QStringLiteral("hardinfo")}
                                            << "hardinfo";
    // "unrelated" is executable and on the PATH too, but its name is not one that is looked for.
    QTest::newRow("last of the list") << QStringList{QStringLiteral("lxtask"), QStringLiteral("unrelated")} << "lxtask";
}

void tst_about::sysInfoFromPath()
{
    QFETCH(QStringList, tools);
    QFETCH(QString, chosen);
    for (const QString &tool : tools)
        QVERIFY(!addFakeTool(m_bin->path(), tool).isEmpty());
    StarterRecorder starter;
    QVERIFY(StartSysInfo());
    const QList<QStringList> expected{{m_bin->path() + u'/' + chosen}};
    QCOMPARE(starter.commands(), expected);
    QCOMPARE(m_messages->count(), 0);
}

void tst_about::sysInfoUnavailable()
{
    // A file of the right name that cannot be run is no tool.
    QFile plain(m_bin->path() + QStringLiteral("/hardinfo"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    plain.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    StarterRecorder starter;
    QVERIFY(!StartSysInfo());
    QVERIFY(starter.commands().isEmpty());
    QCOMPARE(m_messages->count(), 1);
    QCOMPARE(m_messages->messages().first().text, kUnavailable);
    QCOMPARE(m_messages->messages().first().style, kMsgOkOnly);
    QCOMPARE(m_messages->messages().first().title, QStringLiteral("Corvan"));
}

// StarterRecorder(false) makes the start fail. The attempt is still recorded, and the user gets
// the same single message as when no tool is found.
void tst_about::sysInfoThatCannotStart()
{
    WriteSetting(QStringLiteral("SysInfoPath"), QStringLiteral("/nowhere/sysinfo"));
    StarterRecorder starter(false);
    QVERIFY(!StartSysInfo());
    QCOMPARE(starter.commands().size(), 1);
    QCOMPARE(m_messages->texts(), QStringList{kUnavailable});
}

void tst_about::sysInfoButtonAndAltS()
{
    addFakeTool(m_bin->path(), QStringLiteral("xfce4-taskmanager"));
    StarterRecorder starter;
    frmAbout about;
    about.show();
    // The window must be active, not just exposed: Qt matches the Alt+S mnemonic against the
    // active window.
    QVERIFY(QTest::qWaitForWindowActive(&about));
    QTest::mouseClick(about.findChild<QPushButton *>(QStringLiteral("cmdSysInfo")), Qt::LeftButton);
    QCOMPARE(starter.commands().size(), 1);
    QTest::keyClick(&about, Qt::Key_S, Qt::AltModifier);
    // The click has already recorded one command, so the shortcut has to bring the total to two.
    QTRY_COMPARE(starter.commands().size(), 2);
    QCOMPARE(starter.commands().last().first(), m_bin->path() + QStringLiteral("/xfce4-taskmanager"));
    // The About box stays open.
    QVERIFY(about.isVisible());
    QCOMPARE(m_messages->count(), 0);
}

// Supplies main() with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(tst_about)
#include "tst_about.moc"
