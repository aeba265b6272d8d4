#include "common/TestSupport.h"
#include "data/files/IniFile.h"
#include "data/Platform.h"
#include "data/files/modFrmConfig.h"
#include "data/modFunction.h"
#include "data/files/modIni.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using TestSupport::EndRecorder;
using TestSupport::ProgramFolder;
using TestSupport::PromptScript;

namespace {

// Compared character for character with what the prompt shows, so a change to the wording in the
// program has to be made here too.
const QString kPrompt = QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!");
// Unlike GetAppTitle(), whose text starts with the dash, the prompt's title has the brand in front
// of it.
const QString kPromptTitle = QStringLiteral(CORVAN_PROMPT_BRAND "-" CORVAN_SITE_LABEL "-银行ATM系统演示程序");
// The tests only expect this path as the text offered in the prompt and create no file there.
const QString kSuggestion = QStringLiteral("/mnt/" CORVAN_FILE_SERVER "/ShareFile/Data.mdb");
// The table columns hold plain strings, which have no value for "no answer". This marker becomes
// std::nullopt in databasePath(), so Cancel stays distinct from an entry that is an empty string.
const QString kCancel = QStringLiteral("<cancel>");
// Marks an absent settings file, stored path or default. An empty string could not do this,
// because an empty file and an empty value are cases of their own.
const QString kNoFile = QStringLiteral("<none>");

// Bytes go to disk unchanged, with no line break translation, which the CRLF and invalid UTF-8
// cases depend on. A failed check here marks the test as failed but returns only from this helper,
// so the calling test runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// An unreadable file gives a marker rather than an empty array, so that "no file" and "empty file"
// compare as different.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// Puts the file's modification time far in the past, so that any write shows.
const QDateTime kOldTime(QDate(2001, 1, 1), QTime(12, 0));
void ageFile(const QString &path)
{
    QFile f(path);
    // ReadWrite keeps the content. WriteOnly alone would truncate the file, and setFileTime()
    // needs the file to be open.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(kOldTime, QFileDevice::FileModificationTime));
}
QDateTime modified(const QString &path)
{
    // A new QFileInfo for each call asks the file system again instead of returning details cached
    // earlier.
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
}

// `text` as another editor saves it: a byte order mark and UTF-16.
QByteArray utf16(const QString &text, bool littleEndian)
{
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        // The explicit length of 1 matters: for ASCII characters the high byte is zero, and a
        // QByteArray built from a plain C string would stop there and lose it.
        bytes += littleEndian ? QByteArray{&low, 1} + QByteArray{&high, 1} : QByteArray{&high, 1} + QByteArray{&low, 1};
    }
    return bytes;
}

// Lines that are no settings, `bytes` long in all.
QByteArray filler(qsizetype bytes)
{
    const QByteArray line = "; 这一行不是设置 -- not a setting at all, only something to read past\n";
    QByteArray text;
    text.reserve(bytes + line.size());
    // Only whole lines are added, so the result may exceed the requested size by less than one
    // line. It ends in a line break, which lets callers append a section or key that starts on its
    // own line.
    while (text.size() < bytes)
        text += line;
    return text;
}

// The read limit counts UTF-8 bytes, not characters, so this is the size to check against it.
QString utf8Size(const QString &s)
{
    return QString::number(s.toUtf8().size());
}

} // namespace

class tst_Settings final : public QObject
{
    Q_OBJECT

private slots:
    void appTitle();
    void appFolder_data();
    void appFolder();
    void appFolderDefaultsToExecutableFolder();

    void readSetting_data();
    void readSetting();
    void chineseRoundTrip();
    void readingStopsAtTheKey();
    void longChineseValueReadWhole();
    void longValuesReadWhole_data();
    void longValuesReadWhole();
    void overlongValueNeverReadCut();
    void invalidUtf8ReadsAsReplacement();

    void messyFileReadAndWrittenBack();
    void writeValue_data();
    void writeValue();
    void failedWriteReturnsFalse();
    void writeLeavesNoTemporaryFile();
    void lineBreakInValueRefused();
    void tooLongValueRefused();
    void settingRefusal_data();
    void settingRefusal();

    void databasePath_data();
    void databasePath();
    void besideProgramLeavesSettingsUntouched();
    void firstEntryCreatesSettingsFile();
    void vanishedDatabaseIsNoticed();
    void overlongStoredLocationNotUsed();
    void unstorableEntryAskedAgain_data();
    void unstorableEntryAskedAgain();
};

// ---------------------------------------------------------------- title, folder

void tst_Settings::appTitle()
{
    // The first check builds the title from the site label macro. The second spells the result
    // out, so a build with a different label fails here instead of agreeing with itself.
    QCOMPARE(GetAppTitle(), QStringLiteral("-" CORVAN_SITE_LABEL "-银行ATM系统演示程序"));
    QCOMPARE(GetAppTitle(), QStringLiteral("-Vemora-银行ATM系统演示程序"));
}

void tst_Settings::appFolder_data()
{
    QTest::addColumn<QString>("override");
    QTest::addColumn<QString>("folder");

    // The root is the edge case: it already ends in its only slash, so appending one would give
    // "//", and stripping all slashes first must still leave one.
    QTest::newRow("root stays single") << "/" << "/";
    QTest::newRow("slash appended") << "/opt/corvan" << "/opt/corvan/";
    QTest::newRow("slash kept") << "/opt/corvan/" << "/opt/corvan/";
    QTest::newRow("doubled slash folded") << "/opt/corvan//" << "/opt/corvan/";
}

void tst_Settings::appFolder()
{
    QFETCH(QString, override);
    QFETCH(QString, folder);
    Platform::SetAppFolderOverride(override);
    const QString got = GetAppFolder();
    // The folder has to end in exactly one slash because file names are simply appended to it.
    const QString settings = got + QLatin1String(kSettingsFileName);
    // The override is shared by the whole process. It is cleared before the checks because a
    // failing QCOMPARE returns at once and would leave later tests with this row's folder.
    Platform::SetAppFolderOverride(QString());
    QCOMPARE(got, folder);
    QVERIFY(!settings.contains(QLatin1String("//")));
}

void tst_Settings::appFolderDefaultsToExecutableFolder()
{
    // An empty override means none is set, so the folder comes from the running executable, with
    // the closing slash that applicationDirPath() leaves off.
    Platform::SetAppFolderOverride(QString());
    QCOMPARE(GetAppFolder(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
}

// ---------------------------------------------------------------- ReadSetting

void tst_Settings::readSetting_data()
{
    QTest::addColumn<QByteArray>("before");      // settings file, or "<none>"
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("defaultValue");   // "<none>" = no default
    QTest::addColumn<QString>("result");
    QTest::addColumn<QByteArray>("after");       // settings file afterwards

    const QByteArray none = kNoFile.toUtf8();
    const QByteArray pathOnly = "[UserDefault]\nDataBaseFilePath=/srv/Data.mdb\n";

    QTest::newRow("missing key takes default and stores it")
        << pathOnly << "UserName" << "admin" << "admin"
        << QByteArray("[UserDefault]\nDataBaseFilePath=/srv/Data.mdb\nUserName=admin\n");
    QTest::newRow("stored name wins, nothing written")
        << QByteArray("[UserDefault]\nUserName=zhang\n") << "UserName" << "admin" << "zhang"
        << QByteArray("[UserDefault]\nUserName=zhang\n");
    QTest::newRow("empty value takes default")
        << QByteArray("[UserDefault]\nUserName=\nX=1\n") << "UserName" << "admin" << "admin"
        << QByteArray("[UserDefault]\nUserName=admin\nX=1\n");
    QTest::newRow("no settings file, default creates it")
        << none << "UserName" << "admin" << "admin" << QByteArray("[UserDefault]\nUserName=admin\n");
    QTest::newRow("no settings file, no default")
        << none << "UserName" << kNoFile << "" << none;
    QTest::newRow("missing key, no default")
        << pathOnly << "UserName" << kNoFile << "" << pathOnly;
    QTest::newRow("key in another section only")
        << QByteArray("[Other]\nUserName=x\n") << "UserName" << kNoFile << ""
        << QByteArray("[Other]\nUserName=x\n");
    QTest::newRow("names match in any letter case")
        << QByteArray("[userdefault]\nUSERNAME=wang\n") << "UserName" << "admin" << "wang"
        << QByteArray("[userdefault]\nUSERNAME=wang\n");
    QTest::newRow("blanks around names and value")
        << QByteArray("  [ UserDefault ]  \n\t UserName  =  li si \t\n") << "UserName" << kNoFile << "li si"
        << QByteArray("  [ UserDefault ]  \n\t UserName  =  li si \t\n");
    QTest::newRow("first of duplicate keys")
        << QByteArray("[UserDefault]\nUserName=first\nUserName=second\n") << "UserName" << kNoFile << "first"
        << QByteArray("[UserDefault]\nUserName=first\nUserName=second\n");
    QTest::newRow("value holding an equals sign")
        << QByteArray("[UserDefault]\nUserName=a=b\n") << "UserName" << kNoFile << "a=b"
        << QByteArray("[UserDefault]\nUserName=a=b\n");
    QTest::newRow("byte order mark")
        << QByteArray("\xEF\xBB\xBF[UserDefault]\nUserName=bom\n") << "UserName" << kNoFile << "bom"
        << QByteArray("\xEF\xBB\xBF[UserDefault]\nUserName=bom\n");

    // Another editor's UTF-16 file is read as such and never written to.
    const QByteArray utf16le = utf16(QStringLiteral("[UserDefault]\r\nUserName=张三\r\n"), true);
    const QByteArray utf16be = utf16(QStringLiteral("[UserDefault]\nUserName=李四\n"), false);
    const QByteArray utf16NoName = utf16(QStringLiteral("[UserDefault]\r\nDataBaseFilePath=/srv/数据.mdb\r\n"), true);
    QTest::newRow("UTF-16 LE read as such") << utf16le << "UserName" << kNoFile << "张三" << utf16le;
    QTest::newRow("UTF-16 BE read as such") << utf16be << "UserName" << "admin" << "李四" << utf16be;
    QTest::newRow("UTF-16 second key") << utf16NoName << "DataBaseFilePath" << kNoFile << "/srv/数据.mdb"
                                       << utf16NoName;
    QTest::newRow("UTF-16 missing key: default, file untouched")
        << utf16NoName << "UserName" << "admin" << "admin" << utf16NoName;

    // Huge files: read up to the key, line by line in pieces.
    const QByteArray tail = filler(3 << 20);
    QTest::newRow("key first, 3 MiB after it")
        << QByteArray("[UserDefault]\nUserName=wang\n") + tail << "UserName" << "admin" << "wang"
        << QByteArray("[UserDefault]\nUserName=wang\n") + tail;
    QTest::newRow("key after 3 MiB of other lines")
        << tail + QByteArray("[UserDefault]\nUserName=zhao\n") << "UserName" << kNoFile << "zhao"
        << tail + QByteArray("[UserDefault]\nUserName=zhao\n");
    const QByteArray longLine = QByteArray("UserName=") + QByteArray(3 << 20, 'x') + "\n";
    QTest::newRow("one 3 MiB line, then the section")
        << longLine + QByteArray("[UserDefault]\nUserName=qian\n") << "UserName" << kNoFile << "qian"
        << longLine + QByteArray("[UserDefault]\nUserName=qian\n");
    // A value too long to be read whole is never read cut, and not replaced.
    QTest::newRow("3 MiB value is not read cut")
        << QByteArray("[UserDefault]\n") + longLine << "UserName" << kNoFile << ""
        << QByteArray("[UserDefault]\n") + longLine;
    QTest::newRow("3 MiB value: the default, nothing written")
        << QByteArray("[UserDefault]\n") + longLine << "UserName" << "admin" << "admin"
        << QByteArray("[UserDefault]\n") + longLine;
    QTest::newRow("key in a second section past 3 MiB")
        << QByteArray("[UserDefault]\nX=1\n") + tail + "[UserDefault]\nUserName=sun\n" << "UserName" << kNoFile
        << "sun" << QByteArray("[UserDefault]\nX=1\n") + tail + "[UserDefault]\nUserName=sun\n";
    QTest::newRow("huge file without the key: default added")
        << QByteArray("[UserDefault]\n") + tail << "UserName" << "admin" << "admin"
        << QByteArray("[UserDefault]\n") + tail + "UserName=admin\n";
}

void tst_Settings::readSetting()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, defaultValue);
    QFETCH(QString, result);
    QFETCH(QByteArray, after);

    ProgramFolder folder;
    const QString ini = folder.file(QStringLiteral("UserDefault.ini"));
    // For an absent file nothing is created, so the test starts from a really empty program
    // folder.
    if (before != kNoFile.toUtf8())
        writeFile(ini, before);

    // std::nullopt means the caller gave no default, which is a different request from passing an
    // empty one.
    const std::optional<QString> def = defaultValue == kNoFile ? std::nullopt : std::optional<QString>(defaultValue);
    QCOMPARE(ReadSetting(key, def), result);
    // Checked after the read, because the file's state is the read's side effect. The table's
    // marker for an absent file is translated into the one readFile() returns.
    QCOMPARE(readFile(ini), after == kNoFile.toUtf8() ? QByteArray("<missing>") : after);
}

// The reader stops at the first match: a settings "file" that never ends (a
// pipe whose writer stays) still gives its value.
void tst_Settings::readingStopsAtTheKey()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pipe = dir.filePath(QStringLiteral("UserDefault.ini"));
    // A named pipe delivers no end of file while a writer holds it open, so a reader that wanted
    // the whole file would block here.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    std::promise<void> release;
    std::thread writer([&pipe, done = release.get_future()]() mutable {
        // Opening a pipe for writing blocks until the other side opens it for reading, so writer
        // and reader meet here whichever thread starts first.
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        // The wanted key comes first and more than 4 KiB of other lines follow it. The whole text
        // fits a pipe's usual buffer, so the write does not have to wait for a reader that has
        // already stopped.
        const QByteArray text = QByteArray("[UserDefault]\nUserName=zhou\n") + filler(4096);
        (void)!::write(fd, text.constData(), size_t(text.size()));
        // Keeps the pipe open until the verdict is in. The limit of 20 seconds is longer than the
        // 10 the test waits for an answer, so an answer in time cannot be due to the pipe being
        // closed.
        done.wait_for(std::chrono::seconds(20));
        ::close(fd);
    });
    // The read gets its own thread so that a blocked read can be noticed by a timeout instead of
    // hanging the test.
    auto read = std::async(std::launch::async, [&pipe] {
        return ReadSetting(QStringLiteral("UserName"), std::nullopt, pipe);
    });
    const bool answered = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Release and join come before the checks. A failing check returns at once, and destroying a
    // thread that has not been joined ends the process. Closing the pipe also gives a blocked
    // reader its end of file, so the future can finish.
    release.set_value();
    writer.join();
    QVERIFY2(answered, "the reader waited for the end of the file");
    QCOMPARE(read.get(), QStringLiteral("zhou"));
}

void tst_Settings::chineseRoundTrip()
{
    ProgramFolder folder;
    const QString name = QStringLiteral("张三丰·李");
    // Without a path the setting goes to the program folder's file, which the last check of this
    // test looks at.
    WriteSetting(QStringLiteral("UserName"), name);
    QCOMPARE(ReadSetting(QStringLiteral("UserName"), QStringLiteral("admin")), name);

    // An explicit file: the same value comes back, the default plays no part
    // and the program folder's settings file stays as it was.
    QTemporaryDir elsewhere;
    const QString other = elsewhere.filePath(QStringLiteral("other.ini"));
    WriteSetting(QStringLiteral("名字"), QStringLiteral("王五"), other);
    QCOMPARE(ReadSetting(QStringLiteral("名字"), std::nullopt, other), QStringLiteral("王五"));
    // The default is given but must be ignored: with an explicit file a missing key reads as
    // empty. The file check that follows shows that "admin" was not stored there either.
    QCOMPARE(ReadSetting(QStringLiteral("UserName"), QStringLiteral("admin"), other), QString());
    QCOMPARE(readFile(other), QStringLiteral("[UserDefault]\n名字=王五\n").toUtf8());
    QCOMPARE(readFile(folder.file(QStringLiteral("UserDefault.ini"))),
             QStringLiteral("[UserDefault]\nUserName=张三丰·李\n").toUtf8());
}

void tst_Settings::longChineseValueReadWhole()
{
    ProgramFolder folder;
    // "a" and 30 Chinese characters: 91 bytes, beyond the 78 of the original
    // program's buffer, come back whole.
    const QString stored = QStringLiteral("a") + QString(30, QChar(0x94F6));
    WriteSetting(QStringLiteral("UserName"), stored);
    QCOMPARE(ReadSetting(QStringLiteral("UserName")), stored);
    QCOMPARE(ReadSetting(QStringLiteral("UserName"), QStringLiteral("admin")), stored);
    QCOMPARE(utf8Size(ReadSetting(QStringLiteral("UserName"))), QStringLiteral("91"));
}

void tst_Settings::longValuesReadWhole_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("77") << 77;
    QTest::newRow("78") << 78;
    QTest::newRow("79") << 79;
    QTest::newRow("300") << 300;
    QTest::newRow("4096") << 4096;
    QTest::newRow("the longest the file keeps")
        << int(Ini::LongestValueBytes(QStringLiteral("DataBaseFilePath")));
}

void tst_Settings::longValuesReadWhole()
{
    QFETCH(int, length);
    ProgramFolder folder;
    QString value;
    for (int i = 0; i < length; ++i)
        value += QLatin1Char(char('a' + i % 26));
    WriteSetting(QStringLiteral("DataBaseFilePath"), value);
    QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath")), value);
    QCOMPARE(ReadStoredSetting(QStringLiteral("DataBaseFilePath")), std::optional<QString>(value));
}

// A line the reader does not take whole (another program wrote it) is never
// read as the shorter value its beginning would give: here an existing file's
// path, then blanks past the reader's bound, then more. (A line up to twice
// the bound may still be read whole, as the pieces fall.)
void tst_Settings::overlongValueNeverReadCut()
{
    ProgramFolder folder;
    const QString ini = folder.file(QStringLiteral("UserDefault.ini"));
    const QByteArray line = "UserName=zhang" + QByteArray(3 * Ini::kLongestLine, ' ') + "wei\n";
    const QByteArray content = "[UserDefault]\n" + line + "Other=1\n";
    writeFile(ini, content);
    bool overlong = false;
    QCOMPARE(Ini::ReadValue(ini, QStringLiteral("UserDefault"), QStringLiteral("UserName"), &overlong), QByteArray());
    QVERIFY(overlong);
    QCOMPARE(ReadStoredSetting(QStringLiteral("UserName")), std::nullopt);
    QCOMPARE(ReadSetting(QStringLiteral("UserName")), QString());
    QCOMPARE(ReadSetting(QStringLiteral("UserName"), QStringLiteral("admin")), QStringLiteral("admin"));
    QCOMPARE(readFile(ini), content);
    // The lines around it are read as usual.
    QCOMPARE(ReadSetting(QStringLiteral("Other")), QStringLiteral("1"));
    QVERIFY(!Ini::ReadValue(ini, QStringLiteral("UserDefault"), QStringLiteral("Other"), &overlong).isEmpty());
    QVERIFY(!overlong);
}

void tst_Settings::invalidUtf8ReadsAsReplacement()
{
    ProgramFolder folder;
    // The value holds two bytes that never occur in UTF-8 and a three-byte character that lacks
    // its last byte. The literal is split before "c" because c is a hex digit and would otherwise
    // be read as part of the escape \xfe.
    writeFile(folder.file(QStringLiteral("UserDefault.ini")),
              QByteArray("[UserDefault]\nUserName=ab\xff\xfe" "c\xe5\xbc\n"));
    const QString read = ReadSetting(QStringLiteral("UserName"), QStringLiteral("admin"));
    // The checks are loose on purpose: how many replacement characters a decoder puts in for bad
    // bytes is not fixed here, only that the readable letters around them survive.
    QVERIFY(read.startsWith(QLatin1String("ab")));
    QVERIFY(read.contains(QChar::ReplacementCharacter));
    QVERIFY(read.contains(QLatin1Char('c')));
}

// ---------------------------------------------------------------- writing

void tst_Settings::messyFileReadAndWrittenBack()
{
    ProgramFolder folder;
    const QString ini = folder.file(QStringLiteral("UserDefault.ini"));
    // The bytes FF FE on the second line are not at the start of the file, so they are no byte
    // order mark. The header without a closing bracket opens no section, which leaves
    // DataBaseFilePath inside [UserDefault].
    const QByteArray original =
        "garbage line without an equals sign\r\n"
        "\xff\xfe=\x80 junk\r\n"
        "[Other]\r\n"
        "UserName=other\r\n"
        "; comment=kept\r\n"
        "[UserDefault]\r\n"
        "UserName=\xe5\xbc\xa0\xff\r\n"
        "[broken section\r\n"
        "DataBaseFilePath=/srv/share/Data.mdb";  // no final line break
    writeFile(ini, original);

    QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath")), QStringLiteral("/srv/share/Data.mdb"));
    QCOMPARE(ReadSetting(QStringLiteral("UserName")), QStringLiteral("张") + QChar::ReplacementCharacter);

    // Replacing a value changes that line only and keeps the CRLF.
    WriteSetting(QStringLiteral("UserName"), QStringLiteral("李四"));
    // This copy is carried through all three writes. Each step therefore also proves that the
    // earlier changes and the undecodable bytes elsewhere are still there.
    QByteArray expected = original;
    expected.replace("UserName=\xe5\xbc\xa0\xff\r\n", QStringLiteral("UserName=李四\r\n").toUtf8());
    QCOMPARE(readFile(ini), expected);

    // The last line has no line break: it is replaced in place, still without one.
    WriteSetting(QStringLiteral("DataBaseFilePath"), QStringLiteral("/srv/新/Data.mdb"));
    expected.replace("DataBaseFilePath=/srv/share/Data.mdb", QStringLiteral("DataBaseFilePath=/srv/新/Data.mdb").toUtf8());
    QCOMPARE(readFile(ini), expected);

    // A new key goes after the section's last line, with the file's CRLF.
    WriteSetting(QStringLiteral("Extra"), QStringLiteral("1"));
    // The former last line had no break, so one is added before the new key can start. The key's
    // own line then ends in CRLF as well.
    expected += "\r\nExtra=1\r\n";
    QCOMPARE(readFile(ini), expected);

    QCOMPARE(ReadSetting(QStringLiteral("UserName")), QStringLiteral("李四"));
    QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath")), QStringLiteral("/srv/新/Data.mdb"));
    QCOMPARE(ReadSetting(QStringLiteral("Extra")), QStringLiteral("1"));
    // The key of the same name in [Other] still has its value after the writes to [UserDefault].
    QCOMPARE(Ini::ReadValueFromText(expected, QStringLiteral("Other"), QStringLiteral("UserName")),
             QByteArray("other"));
}

void tst_Settings::writeValue_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("new file") << kNoFile.toUtf8() << "UserName" << "admin"
                              << QByteArray("[UserDefault]\nUserName=admin\n");
    QTest::newRow("empty file") << QByteArray() << "UserName" << "admin"
                                << QByteArray("[UserDefault]\nUserName=admin\n");
    // "A=1" has no line break, so one must be supplied; otherwise the new header would be glued to
    // that value.
    QTest::newRow("section added after other content")
        << QByteArray("[Other]\nA=1") << "UserName" << "admin"
        << QByteArray("[Other]\nA=1\n[UserDefault]\nUserName=admin\n");
    QTest::newRow("section added, CRLF file")
        << QByteArray("[Other]\r\nA=1\r\n") << "UserName" << "admin"
        << QByteArray("[Other]\r\nA=1\r\n[UserDefault]\r\nUserName=admin\r\n");
    // The key goes directly below the section's last line with content, so the blank line keeps
    // separating the two sections.
    QTest::newRow("key added before the next section")
        << QByteArray("[UserDefault]\nA=1\n\n[Other]\nB=2\n") << "C" << "3"
        << QByteArray("[UserDefault]\nA=1\nC=3\n\n[Other]\nB=2\n");
    QTest::newRow("key added to an empty section")
        << QByteArray("[UserDefault]\n[Other]\nUserName=x\n") << "UserName" << "y"
        << QByteArray("[UserDefault]\nUserName=y\n[Other]\nUserName=x\n");
    // Everything up to and including the equals sign is kept, indentation and letter case too.
    // What follows it is replaced as a whole, so the blanks around "old" disappear.
    QTest::newRow("value replaced, spelling of key kept")
        << QByteArray("[UserDefault]\n  username = old  \nB=2\n") << "UserName" << "new"
        << QByteArray("[UserDefault]\n  username =new\nB=2\n");
    // Writing an empty value keeps the line and its key. ReadSetting would treat such a key as
    // unset and use a default.
    QTest::newRow("value emptied")
        << QByteArray("[UserDefault]\nUserName=old\n") << "UserName" << ""
        << QByteArray("[UserDefault]\nUserName=\n");
    QTest::newRow("same key of another section untouched")
        << QByteArray("[Other]\nUserName=x\n[UserDefault]\nUserName=y\n") << "UserName" << "z"
        << QByteArray("[Other]\nUserName=x\n[UserDefault]\nUserName=z\n");
}

void tst_Settings::writeValue()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("UserDefault.ini"));
    if (before != kNoFile.toUtf8())
        writeFile(ini, before);
    // Calls the INI layer directly with its own path, so neither the program folder nor the
    // 78-byte limit plays a part.
    QVERIFY(Ini::WriteValue(ini, QStringLiteral("UserDefault"), key, value));
    QCOMPARE(readFile(ini), after);
    // Reading the value back shows that writer and reader agree on the format, apart from the
    // exact bytes checked above.
    QCOMPARE(QString::fromUtf8(Ini::ReadValue(ini, QStringLiteral("UserDefault"), key)), value);
}

void tst_Settings::failedWriteReturnsFalse()
{
    QTemporaryDir dir;
    // A folder that does not exist, and a "file" that is a folder.
    QVERIFY(!Ini::WriteValue(dir.filePath(QStringLiteral("missing/UserDefault.ini")), QStringLiteral("UserDefault"),
                             QStringLiteral("UserName"), QStringLiteral("x")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.ini")));
    QVERIFY(!Ini::WriteValue(dir.filePath(QStringLiteral("folder.ini")), QStringLiteral("UserDefault"),
                             QStringLiteral("UserName"), QStringLiteral("x")));

    // Through the settings functions the failure goes unnoticed, and the next
    // read finds no value (so the default comes back again).
    Platform::SetAppFolderOverride(dir.filePath(QStringLiteral("missing")));
    // WriteSetting gives no sign of the failure. The read below then tries to store its default as
    // well, which fails the same way and must still return "admin".
    WriteSetting(QStringLiteral("UserName"), QStringLiteral("x"));
    const QString read = ReadSetting(QStringLiteral("UserName"), QStringLiteral("admin"));
    Platform::SetAppFolderOverride(QString());
    QCOMPARE(read, QStringLiteral("admin"));
    // Neither the write nor the stored default may create the folder that is not there.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
}

void tst_Settings::writeLeavesNoTemporaryFile()
{
    ProgramFolder folder;
    for (int i = 0; i < 3; ++i)
        WriteSetting(QStringLiteral("UserName"), QStringLiteral("n%1").arg(i));
    // Hidden and system entries are listed too, so a leftover with a leading dot would show.
    // Writing three times covers both creating the file and replacing an existing one.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("UserDefault.ini")});
    QCOMPARE(ReadSetting(QStringLiteral("UserName")), QStringLiteral("n2"));
}

void tst_Settings::lineBreakInValueRefused()
{
    // A line break would plant a key of its own in the file.
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("UserDefault.ini"));
    const QByteArray before = "[UserDefault]\nUserName=a\n";
    writeFile(ini, before);
    // Written as it is, this value would end the UserName line early, and the rest would read as a
    // DataBaseFilePath setting.
    QVERIFY(!Ini::WriteValue(ini, QStringLiteral("UserDefault"), QStringLiteral("UserName"),
                             QStringLiteral("b\nDataBaseFilePath=/evil")));
    QVERIFY(!Ini::WriteValue(ini, QStringLiteral("UserDefault"), QStringLiteral("User\rName"), QStringLiteral("b")));
    // The file would contain "A=B=b", which reads back as key A with the value "B=b", so a key
    // with an equals sign cannot be stored.
    QVERIFY(!Ini::WriteValue(ini, QStringLiteral("UserDefault"), QStringLiteral("A=B"), QStringLiteral("b")));
    QCOMPARE(readFile(ini), before);
}

// What would not come back whole is not written: the file keeps what it had.
void tst_Settings::tooLongValueRefused()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("UserDefault.ini"));
    const QString key = QStringLiteral("DataBaseFilePath");
    const qsizetype longest = Ini::LongestValueBytes(key);
    QVERIFY(longest > 60000);
    const QByteArray before = "[UserDefault]\nDataBaseFilePath=/srv/Data.mdb\n";
    writeFile(ini, before);
    QVERIFY(!Ini::WriteValue(ini, QStringLiteral("UserDefault"), key, QString(longest + 1, QLatin1Char('x'))));
    // A Chinese character is three bytes: one character over the limit in bytes.
    QVERIFY(!Ini::WriteValue(ini, QStringLiteral("UserDefault"), key,
                             QString(longest - 2, QLatin1Char('x')) + QChar(0x94F6)));
    QCOMPARE(readFile(ini), before);

    const QString longestValue(longest, QLatin1Char('y'));
    QVERIFY(Ini::WriteValue(ini, QStringLiteral("UserDefault"), key, longestValue));
    bool overlong = true;
    QCOMPARE(Ini::ReadValue(ini, QStringLiteral("UserDefault"), key, &overlong), longestValue.toUtf8());
    QVERIFY(!overlong);

    // Blanks around an existing key do not make the line too long to read:
    // the line is written again as "key=value".
    writeFile(ini, "[UserDefault]\n" + QByteArray(2000, ' ') + "DataBaseFilePath=/old\n");
    QVERIFY(Ini::WriteValue(ini, QStringLiteral("UserDefault"), key, longestValue));
    QCOMPARE(Ini::ReadValue(ini, QStringLiteral("UserDefault"), key, &overlong), longestValue.toUtf8());
    QVERIFY(!overlong);
}

void tst_Settings::settingRefusal_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("words");   // in the refusal

    const qsizetype longest = Ini::LongestValueBytes(QStringLiteral("DataBaseFilePath"));
    QTest::newRow("a path") << "/srv/银行/Data.mdb" << false << "";
    QTest::newRow("a location of 300 bytes")
        << QStringLiteral("postgresql://bank@db/corvan?application_name=") + QString(254, QLatin1Char('a')) << false << "";
    QTest::newRow("the longest") << QString(longest, QLatin1Char('z')) << false << "";
    QTest::newRow("one byte more") << QString(longest + 1, QLatin1Char('z')) << true
                                   << QString::number(longest + 1) + QStringLiteral(" 字节");
    QTest::newRow("a line break") << "/srv/a\nDataBaseFilePath=/evil" << true << "换行";
    QTest::newRow("a carriage return") << "/srv/a\r" << true << "换行";
    QTest::newRow("a blank in front") << " /srv/Data.mdb" << true << "空格";
    QTest::newRow("a tab at the end") << "/srv/Data.mdb\t" << true << "空格";
    QTest::newRow("half a surrogate pair") << QStringLiteral("/srv/") + QChar(0xD83D) + QStringLiteral(".mdb") << true
                                           << "字符";
}

// The refusal says exactly what WriteSetting and ReadSetting would not give
// back whole.
void tst_Settings::settingRefusal()
{
    QFETCH(QString, value);
    QFETCH(bool, refused);
    QFETCH(QString, words);
    const QString why = SettingRefusal(QStringLiteral("DataBaseFilePath"), value);
    QCOMPARE(!why.isEmpty(), refused);
    QVERIFY2(why.contains(words), qPrintable(why));

    ProgramFolder folder;
    WriteSetting(QStringLiteral("DataBaseFilePath"), value);
    QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath")) == value, !refused);
}

// ---------------------------------------------------------------- GetDatabasePath

// Tokens in the table: $DIR/ the program folder, $OTHER an existing database
// file elsewhere, $LONG an existing file whose path is longer than 78 bytes,
// $SUGGEST the prompt's suggestion, <cancel> the Cancel button, <none> no file.
void tst_Settings::databasePath_data()
{
    QTest::addColumn<QString>("beside");       // "file", "folder" or ""
    QTest::addColumn<QString>("stored");       // DataBaseFilePath, or <none>
    QTest::addColumn<QStringList>("entries");  // answers to the prompts
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("prefills"); // what each prompt showed
    QTest::addColumn<int>("ends");
    QTest::addColumn<QString>("storedAfter");  // DataBaseFilePath afterwards, or <none>

    const QString none = kNoFile;
    QTest::newRow("beside the program wins over a stored file")
        << "file" << "$OTHER" << QStringList{} << "$DIR/Data.mdb" << QStringList{} << 0 << "$OTHER";
    QTest::newRow("beside the program, no settings file")
        << "file" << none << QStringList{} << "$DIR/Data.mdb" << QStringList{} << 0 << none;
    QTest::newRow("stored file used without a prompt")
        << "" << "$OTHER" << QStringList{} << "$OTHER" << QStringList{} << 0 << "$OTHER";
    QTest::newRow("a folder named Data.mdb does not count")
        << "folder" << "$OTHER" << QStringList{} << "$OTHER" << QStringList{} << 0 << "$OTHER";
    QTest::newRow("no settings: suggestion, entry stored")
        << "" << none << QStringList{"$OTHER"} << "$OTHER" << QStringList{"$SUGGEST"} << 0 << "$OTHER";
    QTest::newRow("entry with blanks is trimmed")
        << "" << none << QStringList{"  $OTHER \t"} << "$OTHER" << QStringList{"$SUGGEST"} << 0 << "$OTHER";
    QTest::newRow("blank entry ends the program")
        << "" << none << QStringList{"   "} << "" << QStringList{"$SUGGEST"} << 1 << none;
    QTest::newRow("empty entry ends the program")
        << "" << none << QStringList{""} << "" << QStringList{"$SUGGEST"} << 1 << none;
    QTest::newRow("cancel ends the program")
        << "" << none << QStringList{kCancel} << "" << QStringList{"$SUGGEST"} << 1 << none;
    QTest::newRow("missing entry asked again with that entry")
        << "" << none << QStringList{"$DIR/nothere.mdb", "$OTHER"} << "$OTHER"
        << QStringList{"$SUGGEST", "$DIR/nothere.mdb"} << 0 << "$OTHER";
    QTest::newRow("repeated prompt shows the trimmed entry, then cancel")
        << "" << none << QStringList{"  /no/such/Data.mdb  ", "/no/such/either.mdb", kCancel} << ""
        << QStringList{"$SUGGEST", "/no/such/Data.mdb", "/no/such/either.mdb"} << 1 << none;
    QTest::newRow("entry naming a folder asked again")
        << "" << none << QStringList{"$DIR", "$OTHER"} << "$OTHER" << QStringList{"$SUGGEST", "$DIR"} << 0
        << "$OTHER";
    QTest::newRow("stale stored path starts from the suggestion")
        << "" << "$DIR/gone.mdb" << QStringList{"$OTHER"} << "$OTHER" << QStringList{"$SUGGEST"} << 0
        << "$OTHER";
    QTest::newRow("stale stored path, cancel keeps it")
        << "" << "$DIR/gone.mdb" << QStringList{kCancel} << "" << QStringList{"$SUGGEST"} << 1
        << "$DIR/gone.mdb";
    QTest::newRow("stored path over 78 bytes is read whole and used")
        << "" << "$LONG" << QStringList{} << "$LONG" << QStringList{} << 0 << "$LONG";
    QTest::newRow("stale long path, a long path entered is stored whole")
        << "" << "$LONG.gone" << QStringList{"$LONG"} << "$LONG" << QStringList{"$SUGGEST"} << 0 << "$LONG";
}

void tst_Settings::databasePath()
{
    QFETCH(QString, beside);
    QFETCH(QString, stored);
    QFETCH(QStringList, entries);
    QFETCH(QString, result);
    QFETCH(QStringList, prefills);
    QFETCH(int, ends);
    QFETCH(QString, storedAfter);

    ProgramFolder folder;
    QTemporaryDir elsewhere;
    // Rows that store this path expect it back whole, so it has to stay within 78 bytes.
    // "/other.mdb" takes 10 of them, which leaves 68 for the temporary folder's path.
    const QString other = elsewhere.filePath(QStringLiteral("other.mdb"));
    writeFile(other, "other database");
    const QString longFolder = elsewhere.filePath(
        QStringLiteral("a-rather-long-folder-name-for-the-bank-database/another-level-of-folders"));
    QVERIFY(QDir().mkpath(longFolder));
    const QString longPath = longFolder + QStringLiteral("/Data.mdb");
    writeFile(longPath, "long database");
    // A guard for the $LONG rows. The part below the temporary folder is already longer than 78
    // bytes, so this holds wherever that folder lies; shortening the names above could break it.
    QVERIFY(longPath.toUtf8().size() > 78);

    auto expand = [&](QString s) {
        // folder.path() ends in a slash. "$DIR/" is replaced by it as it is, while a bare "$DIR"
        // loses the slash and names the folder the way a user would type it.
        s.replace(QLatin1String("$DIR/"), folder.path());
        s.replace(QLatin1String("$DIR"), folder.path().chopped(1));
        s.replace(QLatin1String("$OTHER"), other);
        s.replace(QLatin1String("$LONG"), longPath);
        s.replace(QLatin1String("$SUGGEST"), kSuggestion);
        return s;
    };

    if (beside == QLatin1String("file"))
        writeFile(folder.file(QStringLiteral("Data.mdb")), "beside");
    else if (beside == QLatin1String("folder"))
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Data.mdb")));
    const QString ini = folder.file(QStringLiteral("UserDefault.ini"));
    if (stored != kNoFile)
        writeFile(ini, "[UserDefault]\nDataBaseFilePath=" + expand(stored).toUtf8() + "\n");

    QList<std::optional<QString>> answers;
    for (const QString &entry : std::as_const(entries))
        answers.append(entry == kCancel ? std::nullopt : std::optional<QString>(expand(entry)));
    // Prompts and ends are captured from here on. Both objects have to be in place before
    // GetDatabasePath(), which may ask or end the program right away.
    PromptScript prompts(answers);
    EndRecorder endings;

    // The program does not really end during the test, so the function returns even after Cancel,
    // with an empty path.
    QCOMPARE(GetDatabasePath(), expand(result));

    QStringList shown;
    // Question and title must be the same for each prompt; only the offered text varies, so that
    // alone is collected for the table.
    for (const PromptScript::Shown &s : prompts.shown()) {
        QCOMPARE(s.prompt, kPrompt);
        QCOMPARE(s.title, kPromptTitle);
        shown.append(s.prefill);
    }
    QStringList expectedPrefills;
    for (const QString &p : std::as_const(prefills))
        expectedPrefills.append(expand(p));
    // Comparing whole lists checks the number of prompts along with their texts, so one prompt too
    // many or too few fails as well.
    QCOMPARE(shown, expectedPrefills);
    QCOMPARE(endings.calls(), ends);
    // Giving up at the prompt is a normal end, so the exit code is 0. Rows without an end have no
    // code to compare.
    if (ends)
        QCOMPARE(endings.codes(), QList<int>{0});

    if (storedAfter == kNoFile) {
        // Stricter than a missing key: where nothing was stored, no settings file may appear at
        // all.
        QVERIFY(!QFileInfo::exists(ini));
    } else {
        QCOMPARE(QString::fromUtf8(Ini::ReadValue(ini, QStringLiteral("UserDefault"),
                                                  QStringLiteral("DataBaseFilePath"))),
                 expand(storedAfter));
    }
}

void tst_Settings::besideProgramLeavesSettingsUntouched()
{
    ProgramFolder folder;
    QTemporaryDir elsewhere;
    const QString other = elsewhere.filePath(QStringLiteral("other.mdb"));
    writeFile(other, "x");
    const QString ini = folder.file(QStringLiteral("UserDefault.ini"));
    // CRLF breaks and a last line without one: a rewrite that normalised line ends would change
    // these bytes.
    const QByteArray content = "[UserDefault]\r\nDataBaseFilePath=" + other.toUtf8() + "\r\nUserName=zhang";
    writeFile(ini, content);
    // Done after the file is written and before the calls under test. If the file were rewritten
    // with the same bytes, the content check would pass and only the time would give it away.
    ageFile(ini);
    writeFile(folder.file(QStringLiteral("Data.mdb")), "beside");

    PromptScript prompts;
    EndRecorder endings;
    // The second call shows that the first left nothing behind that changes the answer.
    for (int i = 0; i < 2; ++i)
        QCOMPARE(GetDatabasePath(), folder.file(QStringLiteral("Data.mdb")));
    QCOMPARE(prompts.shown().size(), 0);
    QCOMPARE(endings.calls(), 0);
    QCOMPARE(readFile(ini), content);
    QCOMPARE(modified(ini), kOldTime);
}

void tst_Settings::firstEntryCreatesSettingsFile()
{
    ProgramFolder folder;
    QTemporaryDir elsewhere;
    // The folder name is not ASCII, so the path has to survive being typed, stored as UTF-8 and
    // read back by the second call.
    const QString db = elsewhere.filePath(QStringLiteral("银行/Data.mdb"));
    // Writing a file does not create its folders, so they have to be made first.
    QVERIFY(QDir().mkpath(QFileInfo(db).path()));
    writeFile(db, "x");

    PromptScript prompts({QStringLiteral("\t ") + db + QStringLiteral("  ")});
    EndRecorder endings;
    QCOMPARE(GetDatabasePath(), db);
    QCOMPARE(readFile(folder.file(QStringLiteral("UserDefault.ini"))),
             "[UserDefault]\nDataBaseFilePath=" + db.toUtf8() + "\n");

    // The next call uses the stored path and asks nothing.
    QCOMPARE(GetDatabasePath(), db);
    // One prompt in total for both calls, which proves that the second answer came from the
    // settings file.
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(endings.calls(), 0);
}

void tst_Settings::vanishedDatabaseIsNoticed()
{
    ProgramFolder folder;
    QTemporaryDir elsewhere;
    const QString db = elsewhere.filePath(QStringLiteral("Data.mdb"));
    writeFile(db, "x");
    WriteSetting(QStringLiteral("DataBaseFilePath"), db);

    // The script has no answers. The first call must not need one, and the prompt in the second
    // call then ends like Cancel, with an empty path and one end of the program.
    PromptScript prompts;
    EndRecorder endings;
    QCOMPARE(GetDatabasePath(), db);
    QVERIFY(QFile::remove(db));
    // Nothing is cached: the stale path is noticed and the prompt starts from
    // the suggestion, not from the path that went away.
    QCOMPARE(GetDatabasePath(), QString());
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown().constFirst().prefill, kSuggestion);
    QCOMPARE(endings.calls(), 1);
}

// A stored location that the reader cannot take whole is never used cut (its
// beginning names an existing file here): the user is told and asked.
void tst_Settings::overlongStoredLocationNotUsed()
{
    ProgramFolder folder;
    QTemporaryDir elsewhere;
    const QString db = elsewhere.filePath(QStringLiteral("Data.mdb"));
    writeFile(db, "x");
    const QString ini = folder.file(QStringLiteral("UserDefault.ini"));
    const QByteArray content =
        "[UserDefault]\nDataBaseFilePath=" + db.toUtf8() + QByteArray(3 * Ini::kLongestLine, ' ') + "/elsewhere.mdb\n";
    writeFile(ini, content);

    PromptScript prompts;
    EndRecorder endings;
    TestSupport::NoticeRecorder notices;
    QCOMPARE(GetDatabasePath(), QString());
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown().constFirst().prefill, kSuggestion);
    QCOMPARE(endings.calls(), 1);
    QCOMPARE(notices.notices().size(), 1);
    QVERIFY2(notices.notices().constFirst().contains(QStringLiteral("太长")), qPrintable(notices.notices().constFirst()));
    QCOMPARE(readFile(ini), content);
}

void tst_Settings::unstorableEntryAskedAgain_data()
{
    QTest::addColumn<QString>("entry");   // $NEWLINE: an existing file whose name holds a line break
    QTest::addColumn<QString>("words");   // in the notice

    // Refused before any connection is tried (port 1 would refuse it anyway).
    const QString tooLong = QStringLiteral("postgresql://127.0.0.1:1/x?application_name=") + QString(70000, QLatin1Char('a'));
    QTest::newRow("a server location longer than the file keeps")
        << tooLong << QString::number(tooLong.size()) + QStringLiteral(" 字节");
    QTest::newRow("an existing file with a line break in its name") << "$NEWLINE" << "换行";
}

void tst_Settings::unstorableEntryAskedAgain()
{
    QFETCH(QString, entry);
    QFETCH(QString, words);
    ProgramFolder folder;
    QTemporaryDir elsewhere;
    const QString twoLines = elsewhere.filePath(QStringLiteral("a\nDataBaseFilePath=b.mdb"));
    writeFile(twoLines, "x");
    entry.replace(QLatin1String("$NEWLINE"), twoLines);

    PromptScript prompts({entry, std::nullopt});
    EndRecorder endings;
    TestSupport::NoticeRecorder notices;
    QCOMPARE(GetDatabasePath(), QString());
    QCOMPARE(prompts.shown().size(), 2);
    QCOMPARE(prompts.shown().at(1).prefill, entry);
    QCOMPARE(endings.calls(), 1);
    QCOMPARE(notices.notices().size(), 1);
    QVERIFY2(notices.notices().constFirst().contains(words), qPrintable(notices.notices().constFirst()));
    QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("UserDefault.ini"))));
}

// Supplies main() with an application object, which applicationDirPath() relies on. The moc file
// is included below it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(tst_Settings)
#include "tst_settings.moc"
