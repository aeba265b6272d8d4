#include "ui/Fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QStringList>

namespace {

// Families tried in order for each kind of design font; the first installed one
// wins. Without a GUI application the font database cannot be asked and the
// first candidate is used.
const QStringList &songCandidates()
{
    static const QStringList list{QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UKai CN"),
                                  QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Serif")};
    return list;
}

const QStringList &kaiCandidates()
{
    static const QStringList list{QStringLiteral("AR PL UKai CN"), QStringLiteral("Noto Serif CJK SC"),
                                  QStringLiteral("Noto Sans CJK SC")};
    return list;
}

const QStringList &sansCandidates()
{
    // The captions set in these faces are Chinese, so a CJK sans comes first.
    static const QStringList list{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")};
    return list;
}

QString firstInstalled(const QStringList &candidates)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return candidates.first();
    // Every window asks for its fonts over and over; the fonts installed do
    // not change while the program runs, so each list is looked up once.
    static QHash<const QStringList *, QString> chosen;
    if (const auto known = chosen.constFind(&candidates); known != chosen.constEnd())
        return *known;
    QString found = candidates.first();
    const QStringList installed = QFontDatabase::families();
    for (const QString &name : candidates) {
        if (installed.contains(name, Qt::CaseInsensitive)) {
            found = name;
            break;
        }
    }
    chosen.insert(&candidates, found);
    return found;
}

bool isOneOf(const QString &name, std::initializer_list<const char16_t *> names)
{
    for (const char16_t *candidate : names) {
        if (name.compare(QString::fromUtf16(candidate), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

QString MapFontFamily(const QString &windowsName)
{
    const QString name = windowsName.trimmed();
    if (isOneOf(name, {u"宋体", u"新宋体", u"SimSun", u"NSimSun"}))
        return firstInstalled(songCandidates());
    if (isOneOf(name, {u"楷体", u"楷体_GB2312", u"KaiTi", u"KaiTi_GB2312", u"华文楷体", u"STKaiti"}))
        return firstInstalled(kaiCandidates());
    if (isOneOf(name, {u"Verdana", u"Tahoma"}))
        return firstInstalled(sansCandidates());
    return windowsName;
}

QFont MakeFont(const QString &windowsName, double pointSize, bool bold)
{
    QFont font(MapFontFamily(windowsName));
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

QFont SongFont(double pointSize, bool bold)
{
    return MakeFont(QStringLiteral("宋体"), pointSize, bold);
}

QFont KaiFont(double pointSize, bool bold)
{
    return MakeFont(QStringLiteral("楷体"), pointSize, bold);
}
