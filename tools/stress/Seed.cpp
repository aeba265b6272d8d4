#include "Seed.h"

#include "data/engines/DatabaseEngine.h"
#include "data/keys/Password.h"
#include "data/schema/Schema.h"
#include "data/session/Transaction.h"
#include "data/session/clsCurrentDb.h"
#include "ledger/modAccount.h"

#include <QFileInfo>
#include <QSet>

namespace Stress {

QString CardNumber(int index)
{
    // The index is shifted by one and zero-padded to 11 digits: index 0 gives 622700000000001,
    // index 41 gives 622700000000042.
    return QStringLiteral("6227%1").arg(index + 1, 11, 10, QLatin1Char('0'));
}

QStringList GroupCards(int group, int cardsPerGroup)
{
    QStringList cards;
    // Groups are consecutive index ranges that do not overlap while cardsPerGroup stays the same:
    // group 2 of 4 cards covers indexes 8 to 11.
    for (int i = 0; i < cardsPerGroup; ++i)
        cards.append(CardNumber(group * cardsPerGroup + i));
    return cards;
}

int PrepareDatabase(const QString &databasePath, int cardCount, bool &created)
{
    created = false;
    // A missing file, or an empty server database, gets the schema; a
    // location that cannot be used says why.
    const LocationCheck check = EngineFor(databasePath).checkLocation(databasePath);
    if (check.verdict == LocationCheck::Verdict::Missing || check.verdict == LocationCheck::Verdict::NoSchema) {
        Schema::CreateDatabase(databasePath);
        created = true;
    } else if (check.verdict != LocationCheck::Verdict::Usable) {
        throw DbError(check.message.isEmpty() ? QStringLiteral("数据库无法使用") : check.message);
    }

    QSet<QString> members;
    {
        const RecordsetPtr rs = CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT "卡号" FROM "tblMember")"));
        for (rs->MoveFirst(); !rs->isEOF(); rs->MoveNext())
            members.insert(rs->text(0));
        rs->Close();
    }

    QStringList missing;
    for (int i = 0; i < cardCount; ++i) {
        if (!members.contains(CardNumber(i)))
            missing.append(CardNumber(i));
    }
    if (missing.isEmpty())
        return 0;

    // One hash for every new card: a slow hash per card would make a large seed
    // take minutes, and the salt's job (telling equal passwords apart) does not
    // matter for cards made up for a stress run.
    const QString hash = HashPassword(kPinA);
    WriteTransaction transaction(CurrentDb());
    for (const QString &card : std::as_const(missing)) {
        CurrentDb().Execute(QStringLiteral(R"(INSERT INTO "tblMember" ("卡号", "CardPsw", "名字", "性别", "年龄",
                                 "联系电话", "邮箱", "通信地址", "邮编", "备注", "身份证号")
                                 VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))"),
                           {card, hash, QStringLiteral("压力测试") + card.right(4), QStringLiteral("男"),
                            QStringLiteral("30"), QStringLiteral("13800000000"), QStringLiteral("stress@example.com"),
                            QStringLiteral("测试路1号"), QStringLiteral("100000"), QString(),
                            QStringLiteral("110101199001011234")});
        PostLedgerEntry(card, kOpeningDeposit, LedgerAction::Deposit, QString(), kSeedOperator, 0);
    }
    transaction.commit();
    return int(missing.size());
}

} // namespace Stress
