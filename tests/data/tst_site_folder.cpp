// An installed program: the program folder is read-only and holds links to
// the settings file and the database in a site folder. Settings are written
// beside the link's target (the link stays a link, the target keeps its mode
// and group), the database and its side files live in the site folder, and a
// site folder that this user cannot use is found before anything else happens.

#include "common/TestSupport.h"
#include "data/Platform.h"
#include "data/schema/Schema.h"
#include "data/files/SiteFolder.h"
#include "data/session/clsCurrentDb.h"
#include "data/files/modFrmConfig.h"
#include "data/modFunction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::ProgramFolder;

namespace {

// Puts symbolic links in throwaway folders, lets the settings, database and folder-check code work
// through them, and then looks at the disk itself. Tests list a folder before and after, or read
// raw bytes and stat data, so a result does not rest on the tested code reading back its own
// output. Links must exist before the call under test, and listings are taken once the links are
// in place. The application folder override and the open database outlive a single test, so the
// tests that use them put them back themselves.
QStringList entries(const QString &folder)
{
    // QDir leaves out links whose target does not exist unless System is given, and the "first
    // write" row starts with such a link. Hidden makes leftover dot files count too.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one, and it shows up in
    // the failure text.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool link(const QString &target, const QString &linkPath)
{
    // symlink stores the target text as given: it need not exist, and a relative one is resolved
    // from the link's own folder. The call fails if linkPath is already taken.
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(linkPath).constData()) == 0;
}

// A group other than the effective one that this process may give a file:
// any group for root, else a supplementary one; -1 when there is none.
gid_t otherGroup()
{
    // Root may give a file any group number, even one with no group entry. The second number is
    // for a process whose effective group is already 4242.
    if (::geteuid() == 0)
        return ::getegid() == 4242 ? 4243 : 4242;
    gid_t groups[256];
    // With more than 256 groups getgroups returns -1; the loop then does not run and the caller
    // gets the "none" value.
    const int count = ::getgroups(256, groups);
    for (int i = 0; i < count; ++i) {
        // A newly created file normally gets the effective group, so finding that group afterwards
        // would not show that it had been preserved.
        if (groups[i] != ::getegid())
            return groups[i];
    }
    // gid_t is unsigned, so this is its largest value. chown reads it as "leave the group alone",
    // which is why callers must test for it first.
    return gid_t(-1);
}

} // namespace

// Each slot ending in _data supplies the rows for the slot of the same name, which runs once per
// row. There is no init or cleanup, so whatever a test changes outside its own folders it must
// undo before a check can return early.
class tst_SiteFolder final : public QObject
{
    Q_OBJECT

private slots:
    void settingsThroughLink_data();
    void settingsThroughLink();
    void settingsKeepModeAndGroup();
    void databaseThroughLink();
    void siteCheck_data();
    void siteCheck();
    void siteCheckMessages();
};

void tst_SiteFolder::settingsThroughLink_data()
{
    QTest::addColumn<QString>("linkText");   // as written into the link; SITE is the site folder
    QTest::addColumn<QByteArray>("before");  // the target's text ("" = no target yet)
    QTest::addColumn<bool>("chained");       // the program folder's link points to a second link

    QTest::newRow("existing file") << "SITE/UserDefault.ini" << QByteArray("[UserDefault]\r\nUserName=admin\r\n") << false;
    QTest::newRow("first write") << "SITE/UserDefault.ini" << QByteArray() << false;
    QTest::newRow("chain of links") << "SITE/UserDefault.ini" << QByteArray("[UserDefault]\nA=1\n") << true;
    // Resolved from the program folder, giving program/../site. Code that resolved it from the
    // working directory would miss the target.
    QTest::newRow("relative link") << "../site/UserDefault.ini" << QByteArray("[UserDefault]\n") << false;
}

void tst_SiteFolder::settingsThroughLink()
{
    QFETCH(QString, linkText);
    QFETCH(QByteArray, before);
    QFETCH(bool, chained);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString program = root.filePath(QStringLiteral("program"));
    const QString site = root.filePath(QStringLiteral("site"));
    QVERIFY(QDir().mkpath(program) && QDir().mkpath(site));
    const QString target = site + QStringLiteral("/UserDefault.ini");
    // Without this file the link dangles, and the write has to create the target at the far end of
    // it.
    if (!before.isEmpty()) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    // The replacement is case-sensitive, so the lower-case "../site" of the relative row stays as
    // it is.
    linkText.replace(QLatin1String("SITE"), site);
    const QString linkPath = program + QStringLiteral("/UserDefault.ini");
    if (chained) {
        // The second link lies in the site folder before that folder is listed, so it is part of
        // the expected content afterwards.
        QVERIFY(link(linkText, site + QStringLiteral("/second-link")));
        QVERIFY(link(site + QStringLiteral("/second-link"), linkPath));
    } else {
        QVERIFY(link(linkText, linkPath));
    }
    const QStringList programBefore = entries(program);
    const QStringList siteBefore = entries(site);

    // Set only around the two calls and cleared before the first check: a failing QCOMPARE returns
    // at once and would leave later tests pointing at a deleted folder.
    Platform::SetAppFolderOverride(program);
    WriteSetting(QStringLiteral("UserName"), QStringLiteral("张三"));
    const QString readBack = ReadSetting(QStringLiteral("UserName"));
    Platform::SetAppFolderOverride(QString());

    QCOMPARE(readBack, QStringLiteral("张三"));
    // isSymLink looks at the path itself, not at what it leads to, so a regular file written over
    // the link is noticed.
    QVERIFY2(QFileInfo(linkPath).isSymLink(), "the link was replaced by a file");
    QCOMPARE(entries(program), programBefore);
    QStringList siteAfter = siteBefore;
    // On a first write the target is the one new name allowed. In the other rows the listing must
    // be unchanged, so a leftover temporary or lock file fails the test.
    if (before.isEmpty())
        siteAfter.append(QStringLiteral("UserDefault.ini"));
    siteAfter.sort();
    QCOMPARE(entries(site), siteAfter);  // nothing else left behind
    const QByteArray text = readFile(target);
    // The escapes are the UTF-8 bytes of the name written above. Comparing raw bytes fixes the
    // encoding on disk, which a read through ReadSetting could not show.
    QVERIFY2(text.contains("UserName=\xE5\xBC\xA0\xE4\xB8\x89"), text.constData());
    // Applies to the "chain of links" row, whose file holds another key: writing UserName must not
    // drop it.
    if (!before.isEmpty() && before.contains("A=1"))
        QVERIFY(text.contains("A=1"));
}

void tst_SiteFolder::settingsKeepModeAndGroup()
{
    const gid_t group = otherGroup();
    // With only one group available, a kept group and a default one look the same, so the test
    // could prove nothing.
    if (group == gid_t(-1))
        QSKIP("this user has no second group to give the file");
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString target = root.filePath(QStringLiteral("UserDefault.ini"));
    {
        // The inner block closes the file, so its text is on disk before the mode changes and
        // WriteSetting opens it.
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[UserDefault]\n");
    }
    const QByteArray name = QFile::encodeName(target);
    // An owner of -1 leaves the owner unchanged; only the group is set.
    QCOMPARE(::chown(name.constData(), uid_t(-1), group), 0);
    // chmod is not subject to the umask, so the file has exactly 0660 whatever the environment of
    // the test run.
    QCOMPARE(::chmod(name.constData(), 0660), 0);
    const QString linkPath = root.filePath(QStringLiteral("link.ini"));
    QVERIFY(link(target, linkPath));

    // The link's path is passed explicitly, so no application folder override is needed here.
    WriteSetting(QStringLiteral("UserName"), QStringLiteral("clerk"), linkPath);

    struct stat st {};
    // Looks the target up by name again, so it sees whichever file is there now, even if the write
    // swapped in a new one.
    QCOMPARE(::stat(name.constData(), &st), 0);
    QCOMPARE(st.st_gid, group);
    // st_mode also carries the file type; the mask leaves the permission and set-id bits.
    QCOMPARE(st.st_mode & 07777, mode_t(0660));
    QCOMPARE(ReadSetting(QStringLiteral("UserName"), QString(), linkPath), QStringLiteral("clerk"));
}

void tst_SiteFolder::databaseThroughLink()
{
    ProgramFolder program;
    QTemporaryDir site;
    QVERIFY(site.isValid());
    const QString real = site.filePath(QStringLiteral("Data.mdb"));
    Schema::CreateDatabaseFile(real);
    QVERIFY(link(real, program.file(QStringLiteral("Data.mdb"))));

    // The path stays that of the link in the program folder; it is not resolved to the site
    // folder.
    QCOMPARE(GetDatabasePath(), program.file(QStringLiteral("Data.mdb")));
    // Opens the database through the link and writes to it. It stays open until the end, so the
    // listing below is taken while side files may still exist.
    TestSupport::AddOperator(QStringLiteral("clerk"), QStringLiteral("pw"), 3);
    QCOMPARE(TestSupport::CountRows(QStringLiteral("tblUser")), 1);
    // The engine's side files lie beside the real file; the program folder
    // holds nothing but the link.
    QCOMPARE(entries(program.path()), QStringList{QStringLiteral("Data.mdb")});
    QVERIFY(QFileInfo(real).isFile() && !QFileInfo(real).isSymLink());
    // Closed before the two folders go out of scope and are deleted with the database in them.
    CloseDatabase();
}

void tst_SiteFolder::siteCheck_data()
{
    QTest::addColumn<QString>("setup");   // what the program folder's links point at
    QTest::addColumn<int>("access");
    QTest::addColumn<QString>("folder");  // the folder the check names, below the test's root

    QTest::newRow("no links") << "none" << int(SiteAccess::Usable) << QString();
    QTest::newRow("links into a usable folder") << "usable" << int(SiteAccess::Usable) << QString();
    // The folder exists but the files do not, as before a first run. That must count as usable, or
    // nothing could ever create them.
    QTest::newRow("dangling links into a usable folder") << "dangling" << int(SiteAccess::Usable) << QString();
    QTest::newRow("site folder missing") << "missing" << int(SiteAccess::FolderMissing) << "gone";
    // "plain" is a regular file, so no path below it can exist; this is reported like a missing
    // folder.
    QTest::newRow("site path through a file") << "file" << int(SiteAccess::FolderMissing) << "plain";
    QTest::newRow("site folder without rights") << "closed" << int(SiteAccess::NoRights) << "closed";
}

void tst_SiteFolder::siteCheck()
{
    QFETCH(QString, setup);
    QFETCH(int, access);
    QFETCH(QString, folder);
    if (setup == QLatin1String("closed") && ::geteuid() == 0)
        QSKIP("root passes every permission check (the package test tries a user outside the group)");

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString program = root.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(program));
    const QString usable = root.filePath(QStringLiteral("site"));
    QVERIFY(QDir().mkpath(usable));
    // Opening for writing creates the file empty, and the temporary object closes it at the end of
    // the statement.
    QFile(root.filePath(QStringLiteral("plain"))).open(QIODevice::WriteOnly);
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("closed"))));

    QString siteFolder = usable;
    if (setup == QLatin1String("missing"))
        siteFolder = root.filePath(QStringLiteral("gone"));
    else if (setup == QLatin1String("file"))
        siteFolder = root.filePath(QStringLiteral("plain"));
    else if (setup == QLatin1String("closed"))
        siteFolder = root.filePath(QStringLiteral("closed"));
    // "dangling" shares this folder but skips the files, which is the whole difference between the
    // two rows.
    if (setup == QLatin1String("usable")) {
        QFile(usable + QStringLiteral("/Data.mdb")).open(QIODevice::WriteOnly);
        QFile(usable + QStringLiteral("/UserDefault.ini")).open(QIODevice::WriteOnly);
    }
    if (setup != QLatin1String("none")) {
        QVERIFY(link(siteFolder + QStringLiteral("/UserDefault.ini"), program + QStringLiteral("/UserDefault.ini")));
        QVERIFY(link(siteFolder + QStringLiteral("/Data.mdb"), program + QStringLiteral("/Data.mdb")));
    }
    // Mode 0 takes away even the right to look up names inside the folder, so its links cannot be
    // followed.
    if (setup == QLatin1String("closed"))
        QCOMPARE(::chmod(QFile::encodeName(siteFolder).constData(), 0), 0);

    // The result is stored and the rights are given back before any check: a failed check returns
    // at once, and the temporary folder could not then be relied on to remove "closed".
    const SiteCheck check = CheckSiteFolder(program + QLatin1Char('/'));
    ::chmod(QFile::encodeName(root.filePath(QStringLiteral("closed"))).constData(), 0700);
    QCOMPARE(int(check.access), access);
    if (!folder.isEmpty())
        QCOMPARE(check.folder, root.filePath(folder));
    // The message is empty exactly when the folder is usable, so its emptiness can stand for the
    // outcome.
    QCOMPARE(SiteCheckMessage(check).isEmpty(), access == int(SiteAccess::Usable));
}

void tst_SiteFolder::siteCheckMessages()
{
    SiteCheck check;
    // A default-constructed check has nothing to report.
    QCOMPARE(SiteCheckMessage(check), QString());
    check.access = SiteAccess::NoRights;
    check.folder = QStringLiteral("/var/lib/corvan");
    check.group = QStringLiteral("corvan");
    QCOMPARE(SiteCheckMessage(check),
             QStringLiteral("您没有使用数据目录 /var/lib/corvan 的权限。\n请系统管理员把您的账户加入 corvan 组,然后重新登录桌面。"));
    // Folder and group stay set from the previous case; the group must not appear in this text,
    // since joining it would not help.
    check.access = SiteAccess::FolderMissing;
    QCOMPARE(SiteCheckMessage(check),
             QStringLiteral("数据目录 /var/lib/corvan 不存在,程序的安装不完整。\n请系统管理员重新安装本程序。"));
}

QTEST_GUILESS_MAIN(tst_SiteFolder)
#include "tst_site_folder.moc"
