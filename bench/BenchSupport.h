#pragma once
// What the export and preview benchmarks share: a quiet offscreen start and a
// card's history shaped like a terminal's.

#include "data/session/clsCurrentDb.h"

#include <QByteArray>
#include <QList>
#include <QSqlQuery>
#include <QString>

#include <algorithm>
#include <cstdio>

namespace Bench {

inline const QString kCard = QStringLiteral("622200000000001");

// Offscreen unless a display was asked for; only what goes wrong is printed
// (the offscreen platform's notes would bury the figures). Before the
// application object.
inline void QuietOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
}

// `count` rows on kCard and `others` on another card: every third a counter
// deposit, the others withdrawals of a session, dated over the last year.
inline bool FillLedger(qint64 count, qint64 others = 0)
{
    QSqlQuery fill(CurrentDb().connection());
    fill.exec(QStringLiteral("PRAGMA cache_size = -400000"));
    return fill.exec(QStringLiteral(R"(
        WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1)
        INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "FlagCardID", "ManagerID", "LogInCount", "date")
        SELECT CASE WHEN i < %2 THEN '%3' ELSE '622200000000002' END,
               CASE WHEN i %% 3 = 0 THEN 5000000 ELSE -500000 END,
               CASE WHEN i %% 3 = 0 THEN '存入' ELSE '取出' END,
               NULL,
               CASE WHEN i %% 3 = 0 THEN 'admin' END,
               CASE WHEN i %% 3 = 0 THEN NULL ELSE 1 + i / 7 END,
               strftime('%%Y-%%m-%%d %%H:%%M:%%S', 'now', 'localtime', '-' || (i %% 31536000) || ' seconds')
        FROM n)")
                         .arg(count + others)
                         .arg(count)
                         .arg(kCard)
                         .replace(QLatin1String("%%"), QLatin1String("%")));
}

inline double Median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace Bench
