#include "Checker.h"

#include "data/keys/PostingKeys.h"
#include "data/engines/DatabaseEngine.h"
#include "data/Money.h"
#include "data/engines/ServerLocation.h"
#include "data/session/SideConnection.h"
#include "ledger/modAccount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>

namespace Stress {

namespace {

// The limits written out again on purpose, not taken from ledger/Withdrawal.h:
// the checker is an independent check of the rules, so a limit changed by
// mistake in the ledger shows up here as a violation instead of moving the
// check along with it.
constexpr qint64 kDayLimitUnits = 5000 * Money::kScale;
constexpr qint64 kSessionLimitUnits = 1000 * Money::kScale;
// Violations of one kind beyond this many are counted but not printed in full.
constexpr int kPrintedPerKind = 40;

QString money(qint64 units)
{
    return Money::fromUnits(units).toString();
}

// Sums are taken in 128 bits: no ledger of fewer than 2^64 rows overflows
// them, so a card beyond the money range shows as that, never as a bogus
// negative number.
using Sum = __int128;

// Both bounds are included. A sum that passes can be cast to qint64 without loss, which money(Sum)
// relies on.
bool fitsMoney(Sum sum)
{
    return sum >= std::numeric_limits<qint64>::min() && sum <= std::numeric_limits<qint64>::max();
}

QString money(Sum units)
{
    if (fitsMoney(units))
        return money(qint64(units));
    // Beyond the range: whole yuan and the four decimals, written out by hand.
    const bool negative = units < 0;
    // Negating the lowest Sum would overflow, so 1 is added before the sign is turned and again
    // afterwards in unsigned arithmetic: for -5 that is -(-4) + 1 = 5.
    unsigned __int128 magnitude = negative ? static_cast<unsigned __int128>(-(units + 1)) + 1
                                           : static_cast<unsigned __int128>(units);
    const auto fraction = int(magnitude % Money::kScale);
    magnitude /= Money::kScale;
    QString digits;
    do {
        digits.prepend(QLatin1Char(char('0' + int(magnitude % 10))));
        magnitude /= 10;
    } while (magnitude > 0);
    QString text = (negative ? QStringLiteral("-") : QString()) + digits;
    if (fraction != 0) {
        // Padding to four places keeps the leading zeros that carry the value: a fraction of 500
        // becomes "0500" and, with the trailing zeros cut, ".05".
        QString decimals = QStringLiteral("%1").arg(fraction, 4, 10, QLatin1Char('0'));
        while (decimals.endsWith(QLatin1Char('0')))
            decimals.chop(1);
        text += QLatin1Char('.') + decimals;
    }
    return text;
}

constexpr qint64 kWithdrawMultipleUnits = 50 * Money::kScale;

QString actionText(LedgerAction action)
{
    return LedgerActionText(action);
}

void addViolation(CheckReport &report, const QString &kind, const QString &text,
                  const QList<LedgerRow> &rows = {})
{
    report.violations.append(Violation{kind, text, rows});
}

// ---------------------------------------------------------------- the database

// Triggers (and rules) on the three tables: this program makes none, so every
// one there was planted by someone else (and may swallow or change postings).
void checkForeignTriggers(const SideConnection &connection, CheckReport &report)
{
    try {
        for (const SchemaObject &object : connection.engine().foreignObjects(connection.db()))
            addViolation(report, QStringLiteral("foreign-trigger"),
                         QStringLiteral("%1 \"%2\" on %3 was not made by the program")
                             .arg(object.kind, object.name, object.table));
    } catch (const DbError &error) {
        addViolation(report, QStringLiteral("foreign-trigger"),
                     QStringLiteral("cannot read the triggers: %1").arg(error.message()));
    }
}

// The members as they are: ID and card number.
bool readMembers(const SideConnection &connection, QMap<qint64, QString> &members, QString &error)
{
    QSqlQuery query(connection.db());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(R"(SELECT "ID", "卡号" FROM "tblMember" ORDER BY "ID")"))) {
        error = query.lastError().text();
        return false;
    }
    while (query.next())
        members.insert(query.value(0).toLongLong(), query.value(1).toString());
    return true;
}

// Every posting key stands for a posting that is in the ledger: a key
// recorded without its rows (or two keys for one row) is a posting the
// program told about that is not there.
void checkPostingKeys(const SideConnection &connection, const QList<LedgerRow> &rows, CheckReport &report);

// Card numbers as the database compares them (letter case ignored).
QString cardKey(const QString &card)
{
    return card.toLower();
}

// A card's ledger rows are its holder's history. No card number may belong to
// two members at once; and with the members at the start of a run, the
// history the ledger held then stays with its member: the card may not have
// gone to another member (or, when its member was gone, to a new one), and
// its member may not have moved to another card number, leaving it behind.
void checkCardHistories(const QMap<qint64, QString> &members, const QList<LedgerRow> &rows, const RunRecord *run,
                        CheckReport &report)
{
    // Card key to member IDs. QMap walks the members by rising ID, so the IDs under one key, and
    // the text made from them, come in the same order each time.
    QMap<QString, QList<qint64>> holders;
    for (auto it = members.cbegin(); it != members.cend(); ++it)
        holders[cardKey(it.value())].append(it.key());
    for (auto it = holders.cbegin(); it != holders.cend(); ++it) {
        if (it.value().size() < 2)
            continue;
        QStringList ids;
        for (const qint64 id : it.value())
            ids.append(QString::number(id));
        addViolation(report, QStringLiteral("card-shared"),
                     QStringLiteral("card %1 belongs to %2 members (IDs %3)")
                         .arg(members.value(it.value().first()))
                         .arg(it.value().size())
                         .arg(ids.join(QStringLiteral(", "))));
    }
    if (!run || !run->membersKnown)
        return;

    QSet<QString> earlierHistory;   // cards with rows from before the run
    for (const LedgerRow &row : rows) {
        // Row numbers from firstRowid on belong to the run. Only cards with older rows matter
        // below: a card first used during the run had no earlier history that could pass to
        // someone else.
        if (row.rowid < run->firstRowid)
            earlierHistory.insert(cardKey(row.card));
    }
    QMap<QString, qint64> holderAtStart;
    for (auto it = run->members.cbegin(); it != run->members.cend(); ++it)
        holderAtStart.insert(cardKey(it.value()), it.key());
    for (const QString &card : std::as_const(earlierHistory)) {
        const auto found = holderAtStart.constFind(card);
        const bool hadHolder = found != holderAtStart.constEnd();
        const qint64 before = hadHolder ? *found : 0;
        // Say card A has old rows and was member 3's. If member 7 holds it now, that is reported;
        // if 3 still holds it, nothing is; if nobody does, holders.value() gives an empty list and
        // the loop does not run.
        for (const qint64 now : holders.value(card)) {
            if (hadHolder && before == now)
                continue;
            addViolation(report, QStringLiteral("card-shared"),
                         hadHolder ? QStringLiteral("card %1: its rows were member %2's, the card now belongs to member %3")
                                         .arg(members.value(now)).arg(before).arg(now)
                                   : QStringLiteral("card %1: its rows were of no member, the card now belongs to member %2")
                                         .arg(members.value(now)).arg(now));
        }
        // The same rule seen from the member's side: the member still exists but has another card.
        // A member who was deleted has not moved, hence the contains() test.
        if (hadHolder && members.contains(before) && cardKey(members.value(before)) != card)
            addViolation(report, QStringLiteral("card-shared"),
                         QStringLiteral("member %1 moved from card %2 to %3, leaving its rows behind")
                             .arg(before)
                             .arg(run->members.value(before), members.value(before)));
    }
}

bool readRows(const SideConnection &connection, QList<LedgerRow> &rows, QString &error)
{
    QSqlQuery query(connection.db());
    query.setForwardOnly(true);
    const DatabaseEngine &engine = connection.engine();
    const QString order = engine.ledgerRowOrder();
    const QString date = QStringLiteral("\"date\"");
    const QString sql = QStringLiteral(
        "SELECT %1, \"CardID\", \"Momeny\", \"Action\", \"FlagCardID\", \"ManagerID\", "
        "\"LogInCount\", %2, %3 FROM \"tblAccount\" ORDER BY %1")
                            .arg(order, engine.momentText(date), engine.calendarDay(date));
    if (!query.exec(sql)) {
        error = query.lastError().text();
        return false;
    }
    while (query.next()) {
        LedgerRow row;
        row.rowid = query.value(0).toLongLong();
        row.card = query.value(1).toString();
        const QVariant amount = query.value(2);
        // Amounts are stored as whole ten-thousandths; anything else is damage.
        bool ok = false;
        if (amount.typeId() == QMetaType::LongLong || amount.typeId() == QMetaType::Int) {
            row.units = amount.toLongLong(&ok);
        } else if (amount.typeId() == QMetaType::ULongLong || amount.typeId() == QMetaType::UInt) {
            // A server's driver hands out a positive BIGINT unsigned.
            const quint64 magnitude = amount.toULongLong(&ok);
            ok = ok && magnitude <= quint64(std::numeric_limits<qint64>::max());
            row.units = qint64(magnitude);
        }
        row.amountValid = ok;
        row.action = query.value(3).toString();
        row.flag = query.value(4).toString();
        row.manager = query.value(5).toString();
        row.session = query.value(6).isNull() ? 0 : query.value(6).toLongLong();
        row.date = query.value(7).toString();
        row.day = query.value(8).toString();
        rows.append(row);
    }
    if (query.lastError().isValid()) {
        error = query.lastError().text();
        return false;
    }
    return true;
}

void checkIntegrity(const SideConnection &connection, CheckReport &report)
{
    const QStringList problems = connection.engine().integrityProblems(connection.db());
    if (!problems.isEmpty())
        addViolation(report, QStringLiteral("integrity"),
                     QStringLiteral("integrity check: %1").arg(problems.join(QStringLiteral("; "))));
}

void checkRowShapes(const QList<LedgerRow> &rows, CheckReport &report)
{
    const QString deposit = actionText(LedgerAction::Deposit);
    const QString withdrawal = actionText(LedgerAction::Withdrawal);
    const QString in = actionText(LedgerAction::TransferIn);
    const QString out = actionText(LedgerAction::TransferOut);
    for (const LedgerRow &row : rows) {
        // The sign of an unreadable amount says nothing, so the other tests are passed over for
        // this row.
        if (!row.amountValid) {
            addViolation(report, QStringLiteral("bad-amount"),
                         QStringLiteral("amount is not a whole count of ten-thousandths"), {row});
            continue;
        }
        const bool incoming = row.action == deposit || row.action == in;
        const bool outgoing = row.action == withdrawal || row.action == out;
        if (!incoming && !outgoing) {
            addViolation(report, QStringLiteral("bad-action"),
                         QStringLiteral("unknown action \"%1\"").arg(row.action), {row});
        } else if ((incoming && row.units < 0) || (outgoing && row.units > 0)) {
            // Incoming money is stored positive and outgoing money negative; 0 passes either way.
            // A deposit of -20 or a withdrawal of 20 ends here.
            addViolation(report, QStringLiteral("bad-sign"),
                         QStringLiteral("%1 with amount %2").arg(row.action, money(row.units)), {row});
        }
    }
}

// Tests each card's balance after each of its rows, not only at the end, so a card overdrawn for a
// while is found even if a later deposit covers it: +100, -150, +80 gives 100, -50, 30 and is
// reported at the second row.
void checkBalances(const QList<LedgerRow> &rows, CheckReport &report)
{
    QHash<QString, Sum> balance;
    QHash<QString, QList<LedgerRow>> history;   // rows of the card up to now
    QSet<QString> reported;
    QSet<QString> overflowed;
    for (const LedgerRow &row : rows) {
        Sum &sum = balance[row.card];
        sum += row.units;
        QList<LedgerRow> &seen = history[row.card];
        seen.append(row);
        // The row that took the card out of bounds and the few before it.
        const QList<LedgerRow> lastRows = seen.mid(qMax<qsizetype>(0, seen.size() - 6));
        // Only the first crossing is reported for a card; the rows after it would otherwise repeat
        // the finding. Overflow and a negative balance are tracked apart, so a sum far enough
        // below zero gives both.
        if (!fitsMoney(sum) && !overflowed.contains(row.card)) {
            overflowed.insert(row.card);
            addViolation(report, QStringLiteral("balance-overflow"),
                         QStringLiteral("card %1: balance %2 after row %3 is beyond the money range")
                             .arg(row.card, money(sum)).arg(row.rowid),
                         lastRows);
        }
        if (sum < 0 && !reported.contains(row.card)) {
            reported.insert(row.card);
            addViolation(report, QStringLiteral("negative-balance"),
                         QStringLiteral("card %1: balance %2 after row %3")
                             .arg(row.card, money(sum)).arg(row.rowid),
                         lastRows);
        }
    }
}

// Cash comes in notes of 50: every withdrawal is a whole multiple of 50.
void checkWithdrawalMultiples(const QList<LedgerRow> &rows, CheckReport &report)
{
    const QString withdrawal = actionText(LedgerAction::Withdrawal);
    for (const LedgerRow &row : rows) {
        // In C++ a remainder takes the sign of the dividend: a withdrawal of -120 leaves -20, one
        // of -150 leaves 0. Testing for != 0 therefore works on negative amounts too.
        if (row.action == withdrawal && row.amountValid && row.units % kWithdrawMultipleUnits != 0)
            addViolation(report, QStringLiteral("withdraw-multiple"),
                         QStringLiteral("card %1: withdrawal of %2 is not a multiple of 50")
                             .arg(row.card, money(-Sum(row.units))),
                         {row});
    }
}

// Keeps a running total for each card and day. With 4800 transferred out, a withdrawal of 200
// reaches exactly 5000 and is allowed; a further one of 50 makes 5050 and is reported, together
// with the outgoing rows of that day up to that point.
void checkDayLimit(const QList<LedgerRow> &rows, CheckReport &report)
{
    // Every withdrawal is checked against the card's outgoing money of its day
    // so far (withdrawals and transfers out alike). Transfers have no day limit
    // of their own, so only a withdrawal can break the limit.
    const QString withdrawal = actionText(LedgerAction::Withdrawal);
    QHash<QString, Sum> outgoing;
    QHash<QString, QList<LedgerRow>> dayRows;
    QSet<QString> reported;
    QSet<QString> noted;
    for (const LedgerRow &row : rows) {
        if (row.units >= 0)
            continue;
        const QString key = row.card + QLatin1Char('|') + row.day;
        Sum &sum = outgoing[key];
        // Outgoing amounts are negative, so subtracting makes the total a positive sum of money
        // out.
        sum -= row.units;
        dayRows[key].append(row);
        if (sum <= kDayLimitUnits)
            continue;
        // Past the limit the action decides: a withdrawal is a violation, another outgoing row
        // only earns a note. The two sets are separate, so a day that transfers pushed over the
        // limit is still reported when a withdrawal follows.
        if (row.action == withdrawal) {
            if (!reported.contains(key)) {
                reported.insert(key);
                addViolation(report, QStringLiteral("day-limit"),
                             QStringLiteral("card %1 on %2: %3 out after withdrawal row %4 (limit 5000)")
                                 .arg(row.card, row.day, money(sum)).arg(row.rowid),
                             dayRows.value(key));
            }
        } else if (!noted.contains(key)) {
            noted.insert(key);
            report.notes.append(QStringLiteral("card %1 on %2: transfers took the day's outgoing money to %3")
                                    .arg(row.card, row.day, money(sum)));
        }
    }
}

// Adds up withdrawals only, while the day limit counts transfers out as well. Rows of one card
// under one session number are taken as one session, even if two logins shared that number;
// reportReusedSessions looks for that case.
void checkSessionLimit(const QList<LedgerRow> &rows, CheckReport &report)
{
    const QString withdrawal = actionText(LedgerAction::Withdrawal);
    QMap<QPair<QString, qint64>, QList<LedgerRow>> sessions;
    for (const LedgerRow &row : rows) {
        if (row.action == withdrawal && row.session != 0)
            sessions[{row.card, row.session}].append(row);
    }
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
        Sum sum = 0;
        for (const LedgerRow &row : it.value())
            sum -= row.units;
        // Tested once after the whole session is summed, so a session gives at most one violation:
        // 600 and 450 make 1050 and are reported, while exactly 1000 is allowed.
        if (sum > kSessionLimitUnits)
            addViolation(report, QStringLiteral("session-limit"),
                         QStringLiteral("card %1 session %2: %3 withdrawn (limit 1000)")
                             .arg(it.key().first).arg(it.key().second).arg(money(sum)),
                         it.value());
    }
}

// Pairs the two rows of a transfer through a key that both sides produce. When A sends 300 to B in
// session 7, the outgoing row has card A, flag B and -300, the incoming one card B, flag A and
// +300; both yield sender A, receiver B, 300 and session 7.
void checkTransferTwins(const QList<LedgerRow> &rows, CheckReport &report)
{
    const QString in = actionText(LedgerAction::TransferIn);
    const QString out = actionText(LedgerAction::TransferOut);
    // Key of the transfer a row belongs to: sender, receiver, amount, session.
    auto keyOf = [](const QString &from, const QString &to, qint64 units, qint64 session) {
        return QStringLiteral("%1|%2|%3|%4").arg(from, to).arg(units).arg(session);
    };
    QHash<QString, QList<LedgerRow>> outs;
    QHash<QString, QList<LedgerRow>> ins;
    QStringList order;   // keys in the order first seen, for a stable report
    for (const LedgerRow &row : rows) {
        QString key;
        if (row.action == out)
            key = keyOf(row.card, row.flag, -row.units, row.session);
        else if (row.action == in)
            key = keyOf(row.flag, row.card, row.units, row.session);
        else
            continue;
        // Must be asked before the row is added below; afterwards the key would already be in one
        // of the hashes and never reach `order`.
        if (!outs.contains(key) && !ins.contains(key))
            order.append(key);
        (row.action == out ? outs : ins)[key].append(row);
    }
    for (const QString &key : std::as_const(order)) {
        const QList<LedgerRow> o = outs.value(key);
        const QList<LedgerRow> i = ins.value(key);
        // The two rows of one transfer carry one moment: otherwise the day's
        // limit and the month statements could each see half of it.
        for (qsizetype n = 0; n < qMin(o.size(), i.size()); ++n) {
            // Equal transfers share one key, so the first outgoing row is set against the first
            // incoming one, the second against the second, in ledger order.
            if (o.at(n).date != i.at(n).date)
                addViolation(report, QStringLiteral("transfer-moment"),
                             QStringLiteral("转出 of card %1 dated %2, its 转入 on card %3 dated %4")
                                 .arg(o.at(n).card, o.at(n).date, i.at(n).card, i.at(n).date),
                             {o.at(n), i.at(n)});
        }
        // Rows beyond the shorter list have no partner. With three outgoing and two incoming rows
        // under one key, the third outgoing row (n = 2) is reported.
        if (o.size() > i.size()) {
            for (qsizetype n = i.size(); n < o.size(); ++n)
                addViolation(report, QStringLiteral("lone-transfer-out"),
                             QStringLiteral("转出 of card %1 without its 转入 on card %2")
                                 .arg(o.at(n).card, o.at(n).flag),
                             {o.at(n)});
        } else if (i.size() > o.size()) {
            for (qsizetype n = o.size(); n < i.size(); ++n)
                addViolation(report, QStringLiteral("lone-transfer-in"),
                             QStringLiteral("转入 of card %1 without its 转出 on card %2")
                                 .arg(i.at(n).card, i.at(n).flag),
                             {i.at(n)});
        }
    }
}

void checkPostingKeys(const SideConnection &connection, const QList<LedgerRow> &rows, CheckReport &report)
{
    const QHash<QString, QString> actionOfKind{
        {QString::fromLatin1(PostingKind::kWithdrawal), actionText(LedgerAction::Withdrawal)},
        {QString::fromLatin1(PostingKind::kTransfer), actionText(LedgerAction::TransferOut)},
        {QString::fromLatin1(PostingKind::kDeposit), actionText(LedgerAction::Deposit)},
    };
    const auto keyOf = [](const QString &action, const QString &card, qint64 units) {
        return action + QLatin1Char('|') + cardKey(card) + QLatin1Char('|') + QString::number(units);
    };
    QHash<QString, qint64> unclaimed;   // rows not yet claimed by a key, by action, card and amount
    for (const LedgerRow &row : rows)
        unclaimed[keyOf(row.action, row.card, row.units)] += 1;
    QSqlQuery query(connection.db());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(R"(SELECT "Key", "Kind", "CardID", "Momeny" FROM "CorvanPostings")"))) {
        // A file of a program before posting keys.
        report.notes.append(QStringLiteral("no posting keys read: %1").arg(query.lastError().text()));
        return;
    }
    qint64 keys = 0;
    while (query.next()) {
        ++keys;
        const QString action = actionOfKind.value(query.value(1).toString());
        const QString k = keyOf(action, query.value(2).toString(), query.value(3).toLongLong());
        qint64 &left = unclaimed[k];
        if (action.isEmpty() || left <= 0) {
            addViolation(report, QStringLiteral("posting-key"),
                         QStringLiteral("posting key %1 (%2, card %3, %4) has no ledger row of its own")
                             .arg(query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                                  money(query.value(3).toLongLong())));
            continue;
        }
        --left;
    }
    report.notes.append(QStringLiteral("posting keys: %1, each with its posting").arg(keys));
}

// Each card's total as the database keeps it (CorvanCardTotals) against
// the fresh sum of the card's rows read here; a database made before the
// totals were kept has none to check.
void checkCardTotals(const SideConnection &connection, const QList<LedgerRow> &rows, CheckReport &report)
{
    QHash<QString, Sum> fresh;
    QHash<QString, QString> spelling;
    for (const LedgerRow &row : rows) {
        if (row.card.isNull())
            continue;
        fresh[cardKey(row.card)] += row.units;
        spelling.insert(cardKey(row.card), row.card);
    }
    QSqlQuery query(connection.db());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(R"(SELECT "CardID", "High", "Low" FROM "CorvanCardTotals")"))) {
        report.notes.append(QStringLiteral("no card totals read: %1").arg(query.lastError().text()));
        return;
    }
    qint64 cards = 0;
    QSet<QString> seen;
    while (query.next()) {
        ++cards;
        const QString card = cardKey(query.value(0).toString());
        seen.insert(card);
        const Sum stored = (Sum(query.value(1).toLongLong()) << 32) + Sum(query.value(2).toLongLong());
        if (stored != fresh.value(card))
            addViolation(report, QStringLiteral("card-total"),
                         QStringLiteral("card %1: total kept %2, its rows sum to %3")
                             .arg(query.value(0).toString(), money(stored), money(fresh.value(card))));
    }
    for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
        if (!seen.contains(it.key()) && it.value() != 0)
            addViolation(report, QStringLiteral("card-total"),
                         QStringLiteral("card %1: no total kept, its rows sum to %2")
                             .arg(spelling.value(it.key()), money(it.value())));
    }
    report.notes.append(QStringLiteral("card totals: %1, each checked against its rows").arg(cards));
}

// Transfers only move money between cards, so their sum must be 0. The second condition catches
// money in rows of no known action, which enter `all` but none of the other sums: deposits of 500,
// withdrawals of -200 and a stray row of 40 give 340 against 300.
void checkTotals(const QList<LedgerRow> &rows, CheckReport &report)
{
    const QString deposit = actionText(LedgerAction::Deposit);
    const QString withdrawal = actionText(LedgerAction::Withdrawal);
    const QString in = actionText(LedgerAction::TransferIn);
    const QString out = actionText(LedgerAction::TransferOut);
    Sum all = 0, deposits = 0, withdrawals = 0, transfers = 0;
    for (const LedgerRow &row : rows) {
        all += row.units;
        if (row.action == deposit)
            deposits += row.units;
        else if (row.action == withdrawal)
            withdrawals += row.units;
        else if (row.action == in || row.action == out)
            transfers += row.units;
    }
    if (transfers != 0 || all != deposits + withdrawals)
        addViolation(report, QStringLiteral("totals"),
                     QStringLiteral("sum of all amounts %1, deposits %2, withdrawals %3, transfers sum to %4")
                         .arg(money(all), money(deposits), money(withdrawals), money(transfers)));
    report.notes.append(QStringLiteral("ledger: %1 rows, money held %2 (deposits %3, withdrawals %4)")
                            .arg(rows.size())
                            .arg(money(all), money(deposits), money(-withdrawals)));
}

// ---------------------------------------------------------------- the journals

struct Origin
{
    QString journal;
    int line = 0;
    QString text() const { return QStringLiteral("%1:%2").arg(QFileInfo(journal).fileName()).arg(line); }
};

struct Login
{
    Origin origin;
    QString card;
    qint64 session = 0;
};

struct ExpectedRow
{
    QString action;
    QString card;
    // Signed as in the ledger: negative for a withdrawal and for the outgoing half of a transfer.
    qint64 units = 0;
    qint64 session = 0;
    QString flag;
    QString manager;
    Origin origin;
    int login = -1;
};

// An operation whose rows may or may not be there: cut short by a kill, or
// ended by a database error.
struct OptionalOp
{
    // Taken from the begin line, like the other values here. The amount has no ledger sign yet, so
    // matchCutShort turns it before looking for outgoing rows.
    QString op;
    QString card;
    std::optional<qint64> units;   // amount asked for, when it was a number
    QString target;                // transfer
    QString manager;               // deposit
    Origin origin;
    int login = -1;
};

// A posting key from a journal and what its worker was told of it.
struct KeyFact
{
    enum class Told { Posted, Absent, Unknown };
    QString key;
    Told told = Told::Unknown;
    QString why;        // the refusal's kind, or how the outcome stayed unknown
    Origin origin;
};

struct JournalFacts
{
    QList<Login> logins;
    QList<ExpectedRow> expected;
    QList<OptionalOp> optional;
    QList<KeyFact> keys;
};

// Journal facts and ledger rows both get their key here. Two rows that agree in these six values
// are interchangeable for the matching.
QString rowKey(const QString &action, const QString &card, qint64 units, qint64 session, const QString &flag,
               const QString &manager)
{
    return QStringList{action, card, QString::number(units), QString::number(session), flag, manager}.join(
        QLatin1Char('|'));
}

std::optional<qint64> unitsOf(const QString &text)
{
    const std::optional<Money> m = Money::parse(text.trimmed());
    if (!m)
        return std::nullopt;
    return m->units();
}

// Reads one worker's journal into the facts (who logged in, which rows each
// reported success stands for, which operations may or may not have left
// rows) and reports a journal that is out of order or incomplete.
class JournalReader final
{
public:
    // Keeps references, so the worker, the facts and the report must outlive the reader. The facts
    // and the report are shared by the readers of a run, each of which adds to them.
    JournalReader(const WorkerRecord &worker, JournalFacts &facts, CheckReport &report)
        : m_worker(worker), m_facts(facts), m_report(report)
    {
    }

    void read()
    {
        const Journal journal = ReadJournal(m_worker.journalPath);
        if (journal.lines.isEmpty() && !m_worker.killed) {
            violation(QStringLiteral("worker %1.%2 left no journal %3")
                          .arg(m_worker.worker).arg(m_worker.incarnation).arg(m_worker.journalPath));
            return;
        }
        if (journal.tornLastLine && !m_worker.killed)
            violation(QStringLiteral("%1 ends in a torn line although its worker was not killed")
                          .arg(m_worker.journalPath));
        bool ended = false;
        for (const JournalLine &line : journal.lines) {
            if (line.verb == QLatin1String("begin")) {
                begin(line);
                continue;
            }
            const bool outcome = line.verb == QLatin1String("ok") || line.verb == QLatin1String("refused")
                                 || line.verb == QLatin1String("error") || line.verb == QLatin1String("login")
                                 || line.verb == QLatin1String("unresolved");
            if (outcome)
                countOutcome(line);
            if (line.verb == QLatin1String("login"))
                login(line);
            else if (line.verb == QLatin1String("ok"))
                success(line);
            else if (line.verb == QLatin1String("refused"))
                refusal(line);
            else if (line.verb == QLatin1String("error"))
                error(line);
            else if (line.verb == QLatin1String("took"))
                took(line);
            else if (line.verb == QLatin1String("indoubt"))
                inDoubt(line);
            else if (line.verb == QLatin1String("unresolved"))
                unresolved();
            else if (line.verb == QLatin1String("resume"))
                resume(line);
            else if (line.verb == QLatin1String("roundtrips"))
                m_report.roundTrips += field(line, 0).toLongLong();
            else if (line.verb == QLatin1String("end"))
                ended = true;
            else if (line.verb == QLatin1String("key"))
                key(line);
            else if (line.verb == QLatin1String("at"))
                postedAt(line);
            if (outcome) {
                settleKey(line);
                m_pending.reset();
            }
        }
        finish(ended);
    }

private:
    // A missing field reads as empty text, so a short line gives an operation with gaps instead of
    // an access past the end of the list.
    static QString field(const JournalLine &line, int i)
    {
        return i < line.fields.size() ? line.fields.at(i) : QString();
    }

    Origin origin(const JournalLine &line) const { return Origin{m_worker.journalPath, line.number}; }

    void violation(const QString &text, const QString &kind = QStringLiteral("journal"))
    {
        addViolation(m_report, kind, text);
    }

    // The operation of a begin line, as far as it can be known without its outcome.
    OptionalOp optionalFrom(const JournalLine &begin) const
    {
        // A begin line holds the operation, the card, the amount, and then the target or the
        // manager, depending on the operation. Other operations keep `units` empty, and
        // matchCutShort passes them by since they are not looked up in the ledger.
        OptionalOp op;
        op.op = field(begin, 0);
        op.card = JournalWriter::decode(field(begin, 1));
        op.origin = origin(begin);
        op.login = m_login;
        if (op.op == QLatin1String("withdraw") || op.op == QLatin1String("transfer")
            || op.op == QLatin1String("deposit"))
            op.units = unitsOf(JournalWriter::decode(field(begin, 2)));
        if (op.op == QLatin1String("transfer"))
            op.target = JournalWriter::decode(field(begin, 3));
        if (op.op == QLatin1String("deposit"))
            op.manager = JournalWriter::decode(field(begin, 3));
        return op;
    }

    void begin(const JournalLine &line)
    {
        if (m_pending)
            violation(QStringLiteral("%1: operation begun before the previous one ended").arg(origin(line).text()));
        m_pending = line;
    }

    // Every outcome follows the begin line of its own operation.
    void countOutcome(const JournalLine &line)
    {
        const QString pendingOp = m_pending ? field(*m_pending, 0) : QString();
        // A login line starts with the card, not with an operation's name, so the name is supplied
        // here. With nothing open pendingOp is empty, and an outcome that names its operation is
        // reported.
        const QString outcomeOp = line.verb == QLatin1String("login") ? QStringLiteral("login") : field(line, 0);
        if (pendingOp != outcomeOp)
            violation(QStringLiteral("%1: outcome of %2 does not follow its begin").arg(origin(line).text(), outcomeOp));
        ++m_report.operations;
    }

    void login(const JournalLine &line)
    {
        m_facts.logins.append(Login{origin(line), field(line, 0), field(line, 1).toLongLong()});
        m_login = int(m_facts.logins.size() - 1);
        m_ownLogins.insert(cardKey(field(line, 0)), m_login);
        m_report.successesByOp[QStringLiteral("login")] += 1;
    }

    // The terminal takes up a session of its own again (--logins 0).
    void resume(const JournalLine &line)
    {
        // The card's latest login in this journal (its session number may
        // have been claimed afresh at its first posting since).
        const auto it = m_ownLogins.constFind(cardKey(field(line, 0)));
        if (it == m_ownLogins.constEnd()) {
            violation(QStringLiteral("%1: resumes session %2 of card %3, which it never logged in to")
                          .arg(origin(line).text(), field(line, 1), field(line, 0)));
            return;
        }
        m_login = *it;
    }

    // A reported success: the rows that must be in the ledger.
    void success(const JournalLine &line)
    {
        const QString op = field(line, 0);
        m_report.successesByOp[op] += 1;
        const QString card = field(line, 1);
        const std::optional<qint64> units = unitsOf(field(line, 2));
        const qint64 session = field(line, 3).toLongLong();
        const Origin from = origin(line);
        // "pin" is let through without an amount and adds no expected row. For other operations an
        // unreadable amount leaves nothing to expect, so a row they did write will come out as
        // unreported.
        if (!units && op != QLatin1String("pin")) {
            violation(QStringLiteral("%1: unreadable amount").arg(from.text()));
        } else if (op == QLatin1String("withdraw")) {
            // The journal gives the amount withdrawn, the ledger stores it negative, hence the
            // turned sign. Flag and manager are empty here, and a row matches only if both are
            // empty there as well.
            m_facts.expected.append({actionText(LedgerAction::Withdrawal), card, -*units, session, {}, {}, from, m_login});
        } else if (op == QLatin1String("transfer")) {
            // One success stands for two rows: for 300 from A to B, one of -300 on A with flag B
            // and one of +300 on B with flag A, both under the session number from the journal
            // line.
            const QString target = field(line, 4);
            m_facts.expected.append(
                {actionText(LedgerAction::TransferOut), card, -*units, session, target, {}, from, m_login});
            m_facts.expected.append(
                {actionText(LedgerAction::TransferIn), target, *units, session, card, {}, from, m_login});
        } else if (op == QLatin1String("deposit")) {
            // A deposit row is expected with session 0, whatever the journal line says; its fifth
            // field names the manager.
            m_facts.expected.append({actionText(LedgerAction::Deposit), card, *units, 0, {},
                                     JournalWriter::decode(field(line, 4)), from, m_login});
        }
    }

    void took(const JournalLine &line)
    {
        bool ok = false;
        const qint64 micros = field(line, 1).toLongLong(&ok);
        if (field(line, 0) == QLatin1String("withdraw") && ok && micros >= 0)
            m_report.withdrawalMicros.append(micros);
    }

    // A COMMIT that went unanswered and how its key was found afterwards.
    void inDoubt(const JournalLine &line)
    {
        if (!m_pending || field(*m_pending, 0) != field(line, 0))
            violation(QStringLiteral("%1: in-doubt posting outside its operation").arg(origin(line).text()));
        m_report.inDoubt[field(line, 2)] += 1;
        m_report.inDoubtByKind[field(line, 0) + QLatin1Char(' ') + field(line, 2)] += 1;
    }

    // Still unknown when the worker gave up asking: its rows may be there
    // (once) or not.
    void unresolved()
    {
        if (m_pending)
            m_facts.optional.append(optionalFrom(*m_pending));
    }

    void refusal(const JournalLine &line)
    {
        // A refusal should leave no rows, so no fact is recorded; a row that was written all the
        // same is then left over and reported as unreported.
        ++m_report.refusals;
        m_report.refusalsByKind[field(line, 0) + QLatin1Char(' ') + field(line, 1)] += 1;
    }

    // A worker's database error: a fault, and the operation may or may not have posted.
    void error(const JournalLine &line)
    {
        QStringList words = line.fields.mid(1);
        for (QString &w : words)
            w = JournalWriter::decode(w);
        violation(QStringLiteral("%1: %2 failed: %3").arg(origin(line).text(), field(line, 0), words.join(QLatin1Char(' '))),
                  QStringLiteral("worker-error"));
        if (m_pending)
            m_facts.optional.append(optionalFrom(*m_pending));
    }

    // The key of the posting under way.
    void key(const JournalLine &line)
    {
        if (!m_pending || field(*m_pending, 0) != field(line, 0) || m_pendingKey)
            violation(QStringLiteral("%1: posting key outside its operation").arg(origin(line).text()));
        m_pendingKey = KeyFact{field(line, 1), KeyFact::Told::Unknown, QString(), origin(line)};
        m_pendingSentMs = field(line, 2).toLongLong();   // 0 when the line has no moment
    }

    void postedAt(const JournalLine &line)
    {
        bool ok = false;
        const qint64 ms = field(line, 1).toLongLong(&ok);
        if (ok)
            m_report.postingMoments.append({m_lastSentMs, ms});
        m_lastSentMs = 0;
    }

    // What the worker was told of the posting whose key it journalled.
    void settleKey(const JournalLine &line)
    {
        if (!m_pendingKey)
            return;
        KeyFact fact = *m_pendingKey;
        m_pendingKey.reset();
        if (line.verb == QLatin1String("ok")) {
            fact.told = KeyFact::Told::Posted;
            m_lastSentMs = m_pendingSentMs;
        } else if (line.verb == QLatin1String("refused")) {
            fact.told = KeyFact::Told::Absent;
            fact.why = field(line, 1);
        } else {
            fact.why = line.verb;   // error, unresolved
        }
        m_facts.keys.append(fact);
    }

    // The end of the journal: an operation left open, and how the worker ended.
    void finish(bool ended)
    {
        if (m_pendingKey) {
            m_pendingKey->why = QStringLiteral("cut short");
            m_facts.keys.append(*m_pendingKey);
            m_pendingKey.reset();
        }
        if (m_pending) {
            if (m_worker.killed)
                ++m_report.inFlight;
            else
                violation(QStringLiteral("%1: operation without outcome in a worker that was not killed")
                              .arg(origin(*m_pending).text()));
            m_facts.optional.append(optionalFrom(*m_pending));
        }
        if (m_worker.crashed)
            violation(QStringLiteral("worker %1.%2 died without being killed (exit code %3)")
                          .arg(m_worker.worker).arg(m_worker.incarnation).arg(m_worker.exitCode),
                      QStringLiteral("worker-crash"));
        else if (!m_worker.killed && !ended)
            violation(QStringLiteral("%1 has no end line").arg(m_worker.journalPath));
    }

    const WorkerRecord &m_worker;
    JournalFacts &m_facts;
    CheckReport &m_report;
    int m_login = -1;                       // the worker's latest login
    QHash<QString, int> m_ownLogins;        // this journal's latest login of each card
    std::optional<JournalLine> m_pending;   // the begin line still without outcome
    std::optional<KeyFact> m_pendingKey;    // its posting key, once journalled
    qint64 m_pendingSentMs = 0;             // when that posting was sent
    qint64 m_lastSentMs = 0;                // when the posting just told success was sent
};

// The run's rows, each explained by at most one journal fact, and the logins
// that posted under each session number of a card.
class RowMatch final
{
public:
    // m_used takes its size from m_rows, not from the moved-from parameter, and so needs m_rows to
    // be declared before it. Both indexes list positions in ledger order, which makes the take
    // functions hand out the earliest fitting row.
    explicit RowMatch(QList<LedgerRow> rows) : m_rows(std::move(rows)), m_used(m_rows.size(), false)
    {
        for (int i = 0; i < m_rows.size(); ++i) {
            const LedgerRow &r = m_rows.at(i);
            m_byKey[rowKey(r.action, r.card, r.units, r.session, r.flag, r.manager)].append(i);
            m_byCard[r.action + QLatin1Char('|') + r.card].append(i);
        }
    }

    const QList<LedgerRow> &rows() const { return m_rows; }
    bool isUsed(int i) const { return m_used.at(i); }

    // The first row not yet explained with exactly this key; -1 when none.
    int take(const QString &key)
    {
        auto it = m_byKey.find(key);
        if (it == m_byKey.end() || it->isEmpty())
            return -1;
        // The row leaves m_byKey but stays in m_byCard, where takeLoose() passes it by through
        // m_used.
        const int index = it->takeFirst();
        m_used[index] = true;
        return index;
    }

    // The first row not yet explained of `action` and `card` that has `flag`
    // and whatever else is known; -1 when none.
    int takeLoose(const QString &action, const QString &card, std::optional<qint64> units,
                  std::optional<qint64> session, const QString &flag, const std::optional<QString> &manager)
    {
        // An empty optional accepts any value, but an optional holding an empty string demands an
        // empty one. Passing QString() as the manager of a withdrawal thus rules out rows that
        // name a manager, while std::nullopt for its session accepts whichever number the row has.
        for (const int i : m_byCard.value(action + QLatin1Char('|') + card)) {
            const LedgerRow &r = m_rows.at(i);
            if (m_used[i] || r.flag != flag)
                continue;
            if ((units && r.units != *units) || (session && r.session != *session)
                || (manager && r.manager != *manager))
                continue;
            // Taken out of the exact index as well, so that a later take() cannot hand out the
            // same row again.
            m_byKey[rowKey(r.action, r.card, r.units, r.session, r.flag, r.manager)].removeOne(i);
            m_used[i] = true;
            return i;
        }
        return -1;
    }

    // A withdrawal or outgoing transfer row posted by `login` (-1: unknown).
    void notePosting(int index, int login)
    {
        const LedgerRow &row = m_rows.at(index);
        // Deposits and incoming halves are left out: a deposit is expected without a session, and
        // an incoming row lies on the receiver's card while its number is from the sender's
        // session. Neither shows who used a session of that card.
        if (login < 0
            || (row.action != actionText(LedgerAction::Withdrawal) && row.action != actionText(LedgerAction::TransferOut)))
            return;
        m_postedBy[{row.card, row.session}].insert(login);
        m_postedRows[{row.card, row.session}].append(row);
    }

    using SessionKey = QPair<QString, qint64>;
    const QMap<SessionKey, QSet<int>> &postedBy() const { return m_postedBy; }
    QList<LedgerRow> postedRows(const SessionKey &key) const { return m_postedRows.value(key); }

private:
    QList<LedgerRow> m_rows;
    QList<bool> m_used;
    QHash<QString, QList<int>> m_byKey;    // rows by their full key
    QHash<QString, QList<int>> m_byCard;   // rows by action and card
    QMap<SessionKey, QSet<int>> m_postedBy;
    QMap<SessionKey, QList<LedgerRow>> m_postedRows;
};

struct Tally {
    qint64 count = 0;
    Sum units = 0;
};

// Every reported success must have its rows; returns what the workers were told, by action.
QMap<QString, Tally> matchSuccesses(const JournalFacts &facts, RowMatch &match, CheckReport &report)
{
    QMap<QString, Tally> told;
    for (const ExpectedRow &e : facts.expected) {
        // Counted before the row is looked up, so the summary shows what was reported even when
        // the row is missing.
        told[e.action].count += 1;
        told[e.action].units += e.units;
        // take() uses the row up: two equal successes need two equal rows, and with only one in
        // the ledger the second success is reported as missing.
        const int index = match.take(rowKey(e.action, e.card, e.units, e.session, e.flag, e.manager));
        if (index < 0) {
            addViolation(report, QStringLiteral("missing-row"),
                         QStringLiteral("%1: reported success, but no %2 row of card %3 amount %4 session %5%6")
                             .arg(e.origin.text(), e.action, e.card, money(e.units))
                             .arg(e.session)
                             .arg(e.flag.isEmpty() ? QString() : QStringLiteral(" other card %1").arg(e.flag)));
            continue;
        }
        match.notePosting(index, e.login);
    }
    return told;
}

// An operation cut short may have left its rows (all of them, transfers in one
// piece) or none; returns how many did.
int matchCutShort(const JournalFacts &facts, RowMatch &match)
{
    const auto negated = [](std::optional<qint64> u) { return u ? std::optional<qint64>(-*u) : std::nullopt; };
    int withRows = 0;
    // Has to run after matchSuccesses. Loose matching accepts any session, so it could otherwise
    // take a row that a reported success needs and make that success look lost.
    for (const OptionalOp &op : facts.optional) {
        if (op.op == QLatin1String("withdraw")) {
            const int i = match.takeLoose(actionText(LedgerAction::Withdrawal), op.card, negated(op.units),
                                          std::nullopt, QString(), QString());
            if (i >= 0) {
                match.notePosting(i, op.login);
                ++withRows;
            }
        } else if (op.op == QLatin1String("transfer")) {
            const int i = match.takeLoose(actionText(LedgerAction::TransferOut), op.card, negated(op.units),
                                          std::nullopt, op.target, QString());
            // A lone half (either one) is left over and reported as unreported.
            if (i >= 0) {
                match.notePosting(i, op.login);
                ++withRows;
                const LedgerRow &outRow = match.rows().at(i);
                // Amount and session come from the outgoing row just found, not from the begin
                // line, so the two halves agree even when the requested amount could not be read.
                // If there is no such row nothing is taken, and checkTransferTwins reports the
                // lone half.
                match.takeLoose(actionText(LedgerAction::TransferIn), op.target, -outRow.units, outRow.session,
                                op.card, QString());
            }
        } else if (op.op == QLatin1String("deposit")) {
            if (match.takeLoose(actionText(LedgerAction::Deposit), op.card, op.units, std::nullopt, QString(),
                                op.manager) >= 0)
                ++withRows;
        }
    }
    return withRows;
}

// One session number of a card used by two logins: their rows ran together.
void reportReusedSessions(const JournalFacts &facts, const RowMatch &match, CheckReport &report)
{
    for (auto it = match.postedBy().cbegin(); it != match.postedBy().cend(); ++it) {
        if (it.value().size() < 2)
            continue;
        QStringList who;
        for (int login : it.value())
            who.append(QStringLiteral("%1 (logged in with %2)")
                           .arg(facts.logins.at(login).origin.text())
                           .arg(facts.logins.at(login).session));
        // A QSet has no fixed order; sorting gives the same text for the same findings.
        who.sort();
        addViolation(report, QStringLiteral("session-reused"),
                     QStringLiteral("card %1 session %2 posted by %3 logins: %4")
                         .arg(it.key().first)
                         .arg(it.key().second)
                         .arg(it.value().size())
                         .arg(who.join(QStringLiteral(", "))),
                     match.postedRows(it.key()));
    }
}

void summarise(const JournalFacts &facts, const RowMatch &match, const QMap<QString, Tally> &told,
               int cutShortWithRows, CheckReport &report)
{
    QMap<QString, Tally> found;
    for (const LedgerRow &row : match.rows()) {
        found[row.action].count += 1;
        found[row.action].units += row.units;
    }
    // Gives a line for each of the four actions even when nothing was told or found, since value()
    // then yields an empty Tally. Rows of unknown actions are left to checkRowShapes.
    for (const LedgerAction action :
         {LedgerAction::Deposit, LedgerAction::Withdrawal, LedgerAction::TransferOut, LedgerAction::TransferIn}) {
        const QString name = actionText(action);
        report.summary.append(QStringLiteral("%1: told success %2 (%3), rows %4 (%5)")
                                  .arg(name)
                                  .arg(told.value(name).count)
                                  .arg(money(told.value(name).units))
                                  .arg(found.value(name).count)
                                  .arg(money(found.value(name).units)));
    }
    report.summary.append(QStringLiteral("logins %1, operations cut short by kills %2, operations ended by an "
                                         "error %3; %4 of these left their rows")
                              .arg(facts.logins.size())
                              .arg(report.inFlight)
                              .arg(facts.optional.size() - report.inFlight)
                              .arg(cutShortWithRows));
}

// Every key a worker was told was posted is in the ledger, every key it was
// told was not posted is not; the keys it never learnt about are counted by
// what the ledger shows.
void checkKeys(const SideConnection &connection, const JournalFacts &facts, CheckReport &report)
{
    if (facts.keys.isEmpty())
        return;
    QSqlQuery query(connection.db());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(R"(SELECT "Key" FROM "CorvanPostings")"))) {
        addViolation(report, QStringLiteral("posting-key"),
                     QStringLiteral("cannot read the posting keys: %1").arg(query.lastError().text()));
        return;
    }
    QSet<QString> present;
    while (query.next())
        present.insert(query.value(0).toString());
    report.keysChecked = facts.keys.size();
    qint64 posted = 0, absent = 0;
    for (const KeyFact &fact : facts.keys) {
        const bool there = present.contains(fact.key);
        switch (fact.told) {
        case KeyFact::Told::Posted:
            ++posted;
            if (!there) {
                ++report.acknowledgedLost;
                addViolation(report, QStringLiteral("acknowledged-lost"),
                             QStringLiteral("%1: told success, but posting key %2 is not in the ledger")
                                 .arg(fact.origin.text(), fact.key));
            }
            break;
        case KeyFact::Told::Absent:
            ++absent;
            if (there) {
                ++report.absentFound;
                addViolation(report, QStringLiteral("absent-posted"),
                             QStringLiteral("%1: told nothing was posted (%2), but posting key %3 is in the ledger")
                                 .arg(fact.origin.text(), fact.why, fact.key));
            }
            break;
        case KeyFact::Told::Unknown:
            report.unknownKeys[there ? QStringLiteral("posted") : QStringLiteral("not posted")] += 1;
            break;
        }
    }
    report.notes.append(QStringLiteral("posting keys of the journals: %1 told posted (%2 not in the ledger), %3 told "
                                       "not posted (%4 in the ledger), %5 never learnt (%6 posted, %7 not)")
                            .arg(posted)
                            .arg(report.acknowledgedLost)
                            .arg(absent)
                            .arg(report.absentFound)
                            .arg(report.unknownKeys.value(QStringLiteral("posted"))
                                 + report.unknownKeys.value(QStringLiteral("not posted")))
                            .arg(report.unknownKeys.value(QStringLiteral("posted")))
                            .arg(report.unknownKeys.value(QStringLiteral("not posted"))));
}

// The rows the run wrote against what its workers were told.
void checkAgainstJournals(const SideConnection &connection, const QList<LedgerRow> &allRows, const RunRecord &run,
                          CheckReport &report)
{
    JournalFacts facts;
    for (const WorkerRecord &worker : run.workers)
        JournalReader(worker, facts, report).read();

    QList<LedgerRow> rows;
    for (const LedgerRow &row : allRows) {
        if (row.rowid >= run.firstRowid)
            rows.append(row);
    }
    RowMatch match(rows);
    const QMap<QString, Tally> told = matchSuccesses(facts, match, report);
    const int cutShortWithRows = matchCutShort(facts, match);
    for (int i = 0; i < match.rows().size(); ++i) {
        if (!match.isUsed(i))
            addViolation(report, QStringLiteral("unreported-row"),
                         QStringLiteral("row of card %1 that no worker was told had succeeded")
                             .arg(match.rows().at(i).card),
                         {match.rows().at(i)});
    }
    reportReusedSessions(facts, match, report);
    summarise(facts, match, told, cutShortWithRows, report);
    checkKeys(connection, facts, report);
}

} // namespace

QString DescribeRow(const LedgerRow &row)
{
    // An amount that is no valid integer prints as "?", since row.units is then no figure to rely
    // on.
    return QStringLiteral("rowid %1: CardID %2, Momeny %3, Action %4, FlagCardID %5, ManagerID %6, LogInCount %7, date %8")
        .arg(row.rowid)
        .arg(row.card, row.amountValid ? money(row.units) : QStringLiteral("?"), row.action,
             row.flag.isEmpty() ? QStringLiteral("-") : row.flag,
             row.manager.isEmpty() ? QStringLiteral("-") : row.manager)
        .arg(row.session)
        .arg(row.date);
}

CheckReport CheckDatabase(const QString &databasePath, const RunRecord *run)
{
    CheckReport report;
    if (EngineFor(databasePath).keepsDatabaseInFile() && !QFileInfo(databasePath).isFile()) {
        report.fatal = QStringLiteral("no database file %1").arg(DisplayLocation(databasePath));
        return report;
    }
    // The checker's own connection, opened by the engine for reading (its
    // session settings, waiting for a writer as the program does; nothing of a
    // file is changed, a missing one is never created, an empty one or one
    // that is no database is refused as it is).
    const SideConnection connection(databasePath, SideConnection::Access::Read, QStringLiteral("stress-check"));
    if (!connection.isOpen()) {
        report.fatal = QStringLiteral("cannot open %1: %2").arg(DisplayLocation(databasePath), connection.error());
        return report;
    }
    checkIntegrity(connection, report);
    QList<LedgerRow> rows;
    QString error;
    if (!readRows(connection, rows, error)) {
        report.fatal = QStringLiteral("cannot read the ledger of %1: %2").arg(DisplayLocation(databasePath), error);
        return report;
    }
    report.rowsChecked = rows.size();
    QMap<qint64, QString> members;
    if (!readMembers(connection, members, error)) {
        report.fatal = QStringLiteral("cannot read the members of %1: %2").arg(DisplayLocation(databasePath), error);
        return report;
    }
    checkForeignTriggers(connection, report);
    checkCardHistories(members, rows, run, report);
    checkRowShapes(rows, report);
    checkBalances(rows, report);
    checkWithdrawalMultiples(rows, report);
    checkDayLimit(rows, report);
    checkSessionLimit(rows, report);
    checkTransferTwins(rows, report);
    checkTotals(rows, report);
    checkCardTotals(connection, rows, report);
    checkPostingKeys(connection, rows, report);
    if (run)
        checkAgainstJournals(connection, rows, *run, report);
    return report;
}

qint64 Postings(const CheckReport &report)
{
    // Counts operations, not rows: a transfer is one posting although it writes two rows. Logins
    // and other successes are left out, and an operation without an entry adds 0.
    return report.successesByOp.value(QStringLiteral("withdraw")) + report.successesByOp.value(QStringLiteral("transfer"))
           + report.successesByOp.value(QStringLiteral("deposit"));
}

// Takes the nearest rank: with 10 values a share of 0.95 gives ceil(9.5) = 10, the largest, and
// 0.5 gives 5, the fifth smallest. The list is passed by value because it is sorted here.
qint64 Quantile(QList<qint64> values, double share)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = qsizetype(std::ceil(share * double(values.size())));
    // Ranks count from 1, positions from 0. The bound catches a share of 0, whose rank 0 would
    // give position -1.
    return values.at(qBound<qsizetype>(0, rank - 1, values.size() - 1));
}

void PrintReport(const CheckReport &report, QTextStream &out)
{
    if (!report.fatal.isEmpty())
        out << "FATAL " << report.fatal << '\n';
    QHash<QString, int> printed;
    for (const Violation &v : report.violations) {
        int &n = printed[v.kind];
        if (++n > kPrintedPerKind) {
            if (n == kPrintedPerKind + 1)
                out << "VIOLATION " << v.kind << ": (further violations of this kind not shown)\n";
            continue;
        }
        out << "VIOLATION " << v.kind << ": " << v.text << '\n';
        for (const LedgerRow &row : v.rows)
            out << "    " << DescribeRow(row) << '\n';
    }
    for (const QString &note : report.notes)
        out << "note: " << note << '\n';
    for (const QString &line : report.summary)
        out << "journal: " << line << '\n';
    if (!report.refusalsByKind.isEmpty()) {
        QStringList parts;
        for (auto it = report.refusalsByKind.cbegin(); it != report.refusalsByKind.cend(); ++it)
            parts.append(QStringLiteral("%1 %2").arg(it.key()).arg(it.value()));
        out << "refusals: " << parts.join(QStringLiteral(", ")) << '\n';
    }
    if (report.operations > 0 || !report.inDoubt.isEmpty()) {
        qint64 all = 0;
        QStringList parts;
        for (auto it = report.inDoubt.cbegin(); it != report.inDoubt.cend(); ++it) {
            parts.append(QStringLiteral("%1 %2").arg(it.key()).arg(it.value()));
            all += it.value();
        }
        out << "in doubt: " << all;
        if (!parts.isEmpty())
            out << " (" << parts.join(QStringLiteral(", ")) << ")";
        out << "\n";
        if (!report.inDoubtByKind.isEmpty()) {
            QStringList kinds;
            for (auto it = report.inDoubtByKind.cbegin(); it != report.inDoubtByKind.cend(); ++it)
                kinds.append(QStringLiteral("%1 %2").arg(it.key()).arg(it.value()));
            out << "in doubt by kind: " << kinds.join(QStringLiteral(", ")) << '\n';
        }
    }
    if (report.keysChecked >= 0)
        out << "acknowledged postings lost: " << report.acknowledgedLost << '\n';
    if (!report.successesByOp.isEmpty()) {
        QStringList parts;
        for (auto it = report.successesByOp.cbegin(); it != report.successesByOp.cend(); ++it)
            parts.append(QStringLiteral("%1 %2").arg(it.key()).arg(it.value()));
        out << "successes: " << parts.join(QStringLiteral(", ")) << '\n';
    }
    out.flush();
}

QStringList OutageFigures(const CheckReport &report, const QString &eventsPath)
{
    QFile file(eventsPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {QStringLiteral("failover: cannot read %1").arg(eventsPath)};
    QList<qint64> times;   // when each posting was told, sorted
    for (const CheckReport::PostingMoment &m : report.postingMoments)
        times.append(m.toldMs);
    std::sort(times.begin(), times.end());
    const auto countIn = [&](qint64 from, qint64 to) {   // [from, to)
        return std::lower_bound(times.cbegin(), times.cend(), to) - std::lower_bound(times.cbegin(), times.cend(), from);
    };
    constexpr qint64 kWindowMs = 10000;
    QStringList lines;
    QList<qint64> gaps;
    int losses = 0;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool ok = false;
        if (f.size() < 4 || f.at(0) != QLatin1String("loss"))
            continue;
        const qint64 at = f.at(1).toLongLong(&ok);
        if (!ok)
            continue;
        ++losses;
        const QString what = QStringLiteral("loss of %1 (%2)").arg(f.at(2), f.at(3));
        // The first posting sent after the loss (a moment unknown counts as
        // the moment it was told).
        std::optional<qint64> first;
        for (const CheckReport::PostingMoment &m : report.postingMoments) {
            if ((m.sentMs > 0 ? m.sentMs : m.toldMs) > at && (!first || m.toldMs < *first))
                first = m.toldMs;
        }
        const double before = double(countIn(at - kWindowMs, at)) / (kWindowMs / 1000.0);
        if (!first) {
            lines.append(QStringLiteral("failover: %1: no posting after it (%2 postings/s in the 10 s before)")
                             .arg(what)
                             .arg(before, 0, 'f', 1));
            continue;
        }
        const qint64 gap = *first - at;
        gaps.append(gap);
        const double after = double(countIn(*first, *first + kWindowMs)) / (kWindowMs / 1000.0);
        lines.append(QStringLiteral("failover: %1: first posting sent after it stood %2 s after it; %3 postings/s in the 10 s before, "
                                    "%4 postings/s in the 10 s after")
                         .arg(what)
                         .arg(gap / 1000.0, 0, 'f', 1)
                         .arg(before, 0, 'f', 1)
                         .arg(after, 0, 'f', 1));
    }
    if (losses > 0) {
        const bool all = gaps.size() == losses;
        lines.append(QStringLiteral("failover: %1 losses, %2 with a posting after them; time to the first posting: "
                                    "median %3 s, worst %4")
                         .arg(losses)
                         .arg(gaps.size())
                         .arg(Quantile(gaps, 0.5) / 1000.0, 0, 'f', 1)
                         .arg(all ? QStringLiteral("%1 s").arg(Quantile(gaps, 1.0) / 1000.0, 0, 'f', 1)
                                  : QStringLiteral("never")));
    } else {
        lines.append(QStringLiteral("failover: no loss in %1").arg(eventsPath));
    }
    return lines;
}

} // namespace Stress

namespace Stress {

bool ReadMembersAtStart(const QString &databasePath, RunRecord &run)
{
    // The checker's own connection, opened by the engine for reading (its
    // session settings, waiting for a writer as the program does; nothing of a
    // file is changed, a missing one is never created, an empty one or one
    // that is no database is refused as it is).
    const SideConnection connection(databasePath, SideConnection::Access::Read, QStringLiteral("stress-check"));
    QString error;
    run.members.clear();
    run.membersKnown = connection.isOpen() && readMembers(connection, run.members, error);
    return run.membersKnown;
}

qint64 NextLedgerRowid(const QString &databasePath)
{
    // The checker's own connection, opened by the engine for reading (its
    // session settings, waiting for a writer as the program does; nothing of a
    // file is changed, a missing one is never created, an empty one or one
    // that is no database is refused as it is).
    const SideConnection connection(databasePath, SideConnection::Access::Read, QStringLiteral("stress-check"));
    if (!connection.isOpen())
        return 0;
    QSqlQuery query(connection.db());
    if (!query.exec(QStringLiteral(R"(SELECT COALESCE(MAX(%1), 0) FROM "tblAccount")")
                        .arg(connection.engine().ledgerRowOrder()))
        || !query.next())
        return 0;
    return query.value(0).toLongLong() + 1;
}

} // namespace Stress

namespace Stress {

// Puts one fact on a line, its words parted by spaces, as ReadRunRecord expects; the two must
// change together. "worker w3.txt 3 1 1 0 9" stands for journal w3.txt, worker 3, incarnation 1,
// killed, not crashed, exit code 9.
bool WriteRunRecord(const QString &folder, const RunRecord &run)
{
    QFile file(QDir(folder).filePath(QStringLiteral("run.txt")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out << "first-rowid " << run.firstRowid << '\n';
    if (run.membersKnown) {
        // Tells a known but empty set of members from an unknown one. It has to come before the
        // member lines, which the reader refuses without it.
        out << "members\n";
        for (auto it = run.members.cbegin(); it != run.members.cend(); ++it)
            out << "member " << it.key() << ' ' << JournalWriter::encode(it.value()) << '\n';
    }
    // Only the journal's file name is stored; ReadRunRecord puts the folder in front again, so the
    // folder can be moved as a whole.
    for (const WorkerRecord &w : run.workers)
        out << "worker " << QFileInfo(w.journalPath).fileName() << ' ' << w.worker << ' ' << w.incarnation << ' '
            << int(w.killed) << ' ' << int(w.crashed) << ' ' << w.exitCode << '\n';
    // Text still in the stream's buffer cannot have failed yet; flushing brings a write error such
    // as a full disk to light before error() is asked.
    out.flush();
    return file.error() == QFileDevice::NoError;
}

bool ReadRunRecord(const QString &folder, RunRecord &run, QString &error)
{
    QFile file(QDir(folder).filePath(QStringLiteral("run.txt")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("no run.txt in %1").arg(folder);
        return false;
    }
    run = RunRecord();
    bool haveFirst = false;
    QTextStream in(&file);
    int number = 0;
    while (!in.atEnd()) {
        // Counted before blank lines are skipped, so the number in an error message is that of the
        // line in the file.
        ++number;
        const QStringList f = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.isEmpty())
            continue;
        bool ok = true;
        // A line is recognised by its first word and its exact number of fields; one field too
        // many or too few sends it to the last branch, where it counts as damaged.
        if (f.at(0) == QLatin1String("first-rowid") && f.size() == 2) {
            run.firstRowid = f.at(1).toLongLong(&ok);
            haveFirst = ok;
        } else if (f.at(0) == QLatin1String("members") && f.size() == 1) {
            run.membersKnown = true;
        } else if (f.at(0) == QLatin1String("member") && f.size() == 3 && run.membersKnown) {
            run.members.insert(f.at(1).toLongLong(&ok), JournalWriter::decode(f.at(2)));
        } else if (f.at(0) == QLatin1String("worker") && f.size() == 7) {
            WorkerRecord w;
            w.journalPath = QDir(folder).filePath(f.at(1));
            // toInt() overwrites its flag on each call, so a single shared flag would tell only
            // about the last conversion.
            bool a = false, b = false, c = false, d = false, e = false;
            w.worker = f.at(2).toInt(&a);
            w.incarnation = f.at(3).toInt(&b);
            w.killed = f.at(4).toInt(&c) != 0;
            w.crashed = f.at(5).toInt(&d) != 0;
            w.exitCode = f.at(6).toInt(&e);
            ok = a && b && c && d && e;
            run.workers.append(w);
        } else {
            ok = false;
        }
        if (!ok) {
            error = QStringLiteral("run.txt line %1 is damaged").arg(number);
            return false;
        }
    }
    // Without the start row the run's rows cannot be told from older ones, so such a record is
    // refused, an empty file included.
    if (!haveFirst) {
        error = QStringLiteral("run.txt has no first-rowid");
        return false;
    }
    return true;
}

} // namespace Stress
