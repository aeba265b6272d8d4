#include "ui/ToolkitTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <optional>

namespace {

// Texts of Qt 6.4 that its qtbase_zh_CN.qm does not carry: the kinds of
// entries in the file dialog's list.
class MissingToolkitTexts final : public QTranslator
{
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char *disambiguation, int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        if (qstrcmp(sourceText, "Folder") == 0)
            return QStringLiteral("文件夹");
        if (qstrcmp(sourceText, "Drive") == 0)
            return QStringLiteral("驱动器");
        if (qstrcmp(sourceText, "File") == 0)
            return QStringLiteral("文件");
        if (qstrcmp(sourceText, "%1 File") == 0)
            return QStringLiteral("%1 文件");
        return {};
    }
};

} // namespace

QString ToolkitTranslationFile()
{
    // qtbase holds the dialogs of Qt Widgets and Qt Print Support; the
    // locale is fixed rather than taken from the environment.
    return QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(QStringLiteral("qtbase_zh_CN.qm"));
}

bool InstallToolkitTranslations()
{
    static QTranslator *translator = nullptr;
    if (translator)
        return true;
    auto *loaded = new QTranslator(QCoreApplication::instance());
    if (!loaded->load(ToolkitTranslationFile())) {
        delete loaded;
        return false;
    }
    QCoreApplication::installTranslator(loaded);
    // Searched before the file: it answers only what the file lacks.
    QCoreApplication::installTranslator(new MissingToolkitTexts(QCoreApplication::instance()));
    // Widgets format numbers and name file types in their locale.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    translator = loaded;
    return true;
}

void UseChineseSystemLocale()
{
    // Every variable the toolkit's Unix system locale reads.
    static const char *const kNames[] = {"LC_ALL",         "LC_NUMERIC", "LC_TIME", "LC_MONETARY",
                                         "LC_MEASUREMENT", "LC_MESSAGES", "LANGUAGE", "LANG"};
    std::optional<QByteArray> saved[std::size(kNames)];
    for (size_t i = 0; i < std::size(kNames); ++i) {
        if (qEnvironmentVariableIsSet(kNames[i]))
            saved[i] = qgetenv(kNames[i]);
        qunsetenv(kNames[i]);
    }
    qputenv("LC_ALL", "zh_CN.UTF-8");
    qputenv("LANGUAGE", "zh_CN");
    // Read now, with the values above; kept for the whole run.
    const QLocale system = QLocale::system();
    Q_UNUSED(system);
    for (size_t i = 0; i < std::size(kNames); ++i) {
        if (saved[i])
            qputenv(kNames[i], *saved[i]);
        else
            qunsetenv(kNames[i]);
    }
}
