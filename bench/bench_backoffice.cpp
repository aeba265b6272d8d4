// Back-office timings with a large member table (not a test):
//   - one keystroke in the card picker, from the text change to the repainted list
//     (target <= 16 ms, one frame), for texts that few members have (one, two
//     and more characters; none at all) and texts that every member has, and the
//     emptied box (every card number); each list is checked against a plain
//     LIKE count of the same text;
//   - opening the member records window with every member (target < 300 ms).
// Usage: bench_backoffice [members]   (default 1000000)

#include "common/GuiSupport.h"

#include "backoffice/BackOffice.h"
#include "backoffice/CounterDepositWindow.h"
#include "backoffice/frmMember.h"
#include "backoffice/mdiFrm.h"
#include "data/keys/Password.h"
#include "data/session/SessionState.h"
#include "data/engines/SqlDialect.h"
#include "data/session/Transaction.h"
#include "data/session/clsCurrentDb.h"
#include "ui/Messages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <algorithm>
#include <cstdio>

namespace {

// Member i: card 6222 followed by i in eleven digits, the other fields alike;
// written by the engine in one statement (a row at a time through the driver
// took a minute and a half for a million).
void fillMembers(int count)
{
    // One hash for all: hashing is deliberately slow and the timings do not read it.
    const QString hash = HashPassword(QStringLiteral("123456"));
    const QString columns = QStringLiteral(R"("卡号","名字","CardPsw","性别","年龄","联系电话",)"
                                           R"("邮箱","通信地址","邮编","备注","身份证号")");
    const QString sql = TestSupport::OnServer()
        ? QStringLiteral(R"(INSERT INTO "tblMember" (COLUMNS)
            SELECT '6222' || lpad(i::text, 11, '0'), '会员' || i, ?, CASE WHEN i % 2 = 1 THEN '男' ELSE '女' END,
                   (18 + i % 60)::text, '138' || lpad(i::text, 8, '0'), 'm' || i || '@example.com',
                   '北京市海淀区中关村大街' || i || '号', '100080', NULL, '110108199001' || lpad((i % 1000000)::text, 6, '0')
            FROM generate_series(0, ? - 1) AS g(i))")
        : QStringLiteral(R"(WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?)
            INSERT INTO "tblMember" (COLUMNS)
            SELECT '6222' || printf('%011d', i), '会员' || i, ?, CASE WHEN i % 2 = 1 THEN '男' ELSE '女' END,
                   CAST(18 + i % 60 AS TEXT), '138' || printf('%08d', i), 'm' || i || '@example.com',
                   '北京市海淀区中关村大街' || i || '号', '100080', NULL, '110108199001' || printf('%06d', i % 1000000)
            FROM n)");
    QSqlQuery insert(CurrentDb().connection());
    if (!insert.prepare(QString(sql).replace(QLatin1String("COLUMNS"), columns)))
        qFatal("fill: %s", qPrintable(insert.lastError().text()));
    // In the order the placeholders come in each text.
    if (!TestSupport::OnServer())
        insert.addBindValue(count);
    insert.addBindValue(hash);
    if (TestSupport::OnServer())
        insert.addBindValue(count);
    if (!insert.exec())
        qFatal("fill: %s", qPrintable(insert.lastError().text()));
    if (TestSupport::OnServer())
        insert.exec(QStringLiteral(R"(VACUUM ANALYZE "tblMember")"));
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

void report(const char *what, const QList<double> &ms, double target)
{
    const double m = median(ms);
    std::printf("%-72s median %8.1f ms  max %8.1f ms  (target < %.0f ms) %s\n", what, m,
                *std::max_element(ms.begin(), ms.end()), target, m < target ? "ok" : "MISSED");
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int members = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;

    TestSupport::MessageRecorder messages;
    TestSupport::ProgramFolder folder;
    folder.createDatabase();
    QElapsedTimer fill;
    fill.start();
    fillMembers(members);
    std::printf("%d members written in %.1f s\n", members, fill.elapsed() / 1000.0);
    OperatorName = QStringLiteral("admin");
    OperatorLevel = QStringLiteral("1");

    mdiFrm frame;
    frame.resize(1280, 800);
    frame.show();
    QApplication::processEvents();

    // --- card picker: one keystroke
    OpenDepositWindow();
    auto *deposit = qobject_cast<CounterDepositWindow *>(FindChildWindow(QStringLiteral("frmIntoAccount")));
    if (!deposit)
        qFatal("no deposit window");
    auto *box = deposit->findChild<QLineEdit *>(QStringLiteral("Text1"));
    auto *grid = deposit->findChild<QTableView *>(QStringLiteral("DG"));
    QApplication::processEvents();

    const auto keystroke = [&](const QString &text) {
        QElapsedTimer t;
        t.start();
        box->setText(text);
        grid->viewport()->repaint();
        QApplication::processEvents();
        return t.nsecsElapsed() / 1e6;
    };
    // What a plain LIKE query counts for a text (at most one page's worth),
    // so that a fast but wrong list cannot pass.
    const auto plainCount = [](const QString &text) {
        QSqlQuery q(CurrentDb().connection());
        q.prepare(QStringLiteral(R"(SELECT count(*) FROM (SELECT 1 FROM "tblMember" WHERE "卡号" LIKE ? ESCAPE '\' LIMIT 256) AS x)"));
        q.addBindValue(Sql::ContainsPattern(text));
        q.exec();
        return q.next() ? q.value(0).toInt() : -1;
    };
    struct Case {
        const char *what;
        QString text;
        QList<double> ms;
    };
    // Member i has card 6222 followed by i in eleven digits.
    QList<Case> cases{
        {"rare, 5 characters (\"12345\")", QStringLiteral("12345"), {}},
        {"rare, 9 characters (\"000999999\")", QStringLiteral("000999999"), {}},
        {"rare, 1 character (\"x\", no member)", QStringLiteral("x"), {}},
        {"rare, 2 characters (\"%_\", no member)", QStringLiteral("%_"), {}},
        {"rare, 3 characters (\"abc\", no member)", QStringLiteral("abc"), {}},
        {"common, 1 character (\"6\")", QStringLiteral("6"), {}},
        {"common, 2 characters (\"22\")", QStringLiteral("22"), {}},
        {"common, 4 characters (\"6222\", every member)", QStringLiteral("6222"), {}},
        {"common, 5 characters (\"62220\", every member)", QStringLiteral("62220"), {}},
        {"box emptied (every card number)", QString(), {}},
    };
    for (int round = 0; round < 7; ++round) {
        for (Case &c : cases) {
            keystroke(QStringLiteral("y"));
            c.ms.append(keystroke(c.text));
            if (round == 0 && !c.text.isEmpty() && grid->model()->rowCount() != plainCount(c.text))
                qFatal("the picker lists %d rows for \"%s\", a plain LIKE finds %d", grid->model()->rowCount(),
                       qPrintable(c.text), plainCount(c.text));
        }
    }
    std::printf("picker lists %d rows for an empty box (one page)\n", grid->model()->rowCount());
    for (const Case &c : cases)
        report(qPrintable(QStringLiteral("card picker keystroke, %1").arg(QString::fromUtf8(c.what))), c.ms, 16);

    // --- member window: open with every member
    QList<double> open;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        OpenMemberWindow();
        auto *member = qobject_cast<frmMember *>(FindChildWindow(QStringLiteral("frmMember")));
        if (!member)
            qFatal("no member window");
        member->repaint();
        QApplication::processEvents();
        open.append(t.nsecsElapsed() / 1e6);
        if (member->recordset()->RecordCount() != members)
            qFatal("member window shows %d rows", member->recordset()->RecordCount());
        if (auto *sub = qobject_cast<QMdiSubWindow *>(member->parentWidget()))
            sub->close();
        QApplication::processEvents();
    }
    report("member window opens with every member", open, 300);
    {
        // Where the member window's time goes: the complete snapshot of every
        // member, against reading the same cells straight from the engine.
        QList<double> snapshot, raw;
        qint64 cells = 0;
        for (int round = 0; round < 3; ++round) {
            QElapsedTimer t;
            t.start();
            RecordsetPtr all = CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT * FROM "tblMember")"));
            snapshot.append(t.nsecsElapsed() / 1e6);
            all.reset();
            t.restart();
            QSqlQuery q(CurrentDb().connection());
            q.setForwardOnly(true);
            q.exec(QStringLiteral(R"(SELECT * FROM "tblMember")"));
            cells = 0;
            while (q.next()) {
                for (int i = 0; i < 12; ++i)
                    cells += q.value(i).isValid();
            }
            raw.append(t.nsecsElapsed() / 1e6);
        }
        std::printf("  of which the snapshot of every member (OpenRecordset): median %.1f ms;\n"
                    "  reading the same %lld cells with a bare forward-only query: median %.1f ms\n",
                    median(snapshot), static_cast<long long>(cells), median(raw));
    }
    if (!messages.texts().isEmpty())
        std::printf("messages: %s\n", qPrintable(messages.texts().join(QStringLiteral(" | "))));
    return 0;
}
