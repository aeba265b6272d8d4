#include "data/schema/SchemaDescription.h"

namespace Schema {

const std::vector<Table> &Tables()
{
    using K = ColumnKind;
    // Texts that queries compare ("卡号", "名字", "年龄", "CardID", "UserName")
    // are folded; CardPsw and Password hold hashes, compared in code. Momeny
    // is a whole number of ten-thousandths (Money::units).
    static const std::vector<Table> tables{
        {"tblMember",
         1,
         {{"ID", K::Key},
          {"卡号", K::FoldedText},
          {"名字", K::FoldedText},
          {"CardPsw", K::Text},
          {"性别", K::Text},
          {"年龄", K::FoldedText},
          {"联系电话", K::Text},
          {"邮箱", K::Text},
          {"通信地址", K::Text},
          {"邮编", K::Text},
          {"备注", K::Text},
          {"身份证号", K::Text}},
         "ID"},
        {"tblAccount",
         1,
         {{"CardID", K::FoldedText},
          {"Momeny", K::Amount},
          {"Action", K::Text},
          {"FlagCardID", K::Text},
          {"ManagerID", K::Text},
          {"LogInCount", K::Whole},
          {"date", K::Moment},
          {"rowid", K::RowOrder}},
         "rowid"},
        {"tblUser",
         1,
         {{"UserID", K::Whole}, {"UserName", K::FoldedText}, {"Password", K::Text}, {"UserLevel", K::Whole}},
         "UserName"},
        // The version mark and the time zone of the bank's day, on a server
        // (a file keeps its version in its header).
        {"CorvanSchema", 1, {{"version", K::Whole, false, true}, {"TimeZone", K::Text, false, true}}, "version", true},
        // The key of every posting, written in the posting's transaction.
        {"CorvanPostings",
         2,
         {{"Key", K::Text, true, true},
          {"Kind", K::Text, false, true},
          {"CardID", K::FoldedText},
          {"Momeny", K::Amount},
          {"Balance", K::Amount},
          {"LogInCount", K::Amount},
          {"date", K::Moment}},
         "Key"},
        // Each card's total as the two halves the ledger's sums add up
        // (High: the amounts shifted right by 32 bits, Low: their low 32
        // bits), so that a total is as exact as a fresh sum and never wraps.
        {"CorvanCardTotals",
         4,
         {{"CardID", K::FoldedText, true, true}, {"High", K::Amount}, {"Low", K::Amount}},
         "CardID",
         false,
         true},
    };
    return tables;
}

const std::vector<Index> &Indexes()
{
    // Statements read a card's rows in date order through the first ledger
    // index (it carries the amount, so the day's sums read it alone);
    // session numbers look for a card's largest LogInCount.
    static const std::vector<Index> indexes{
        {"uxMemberCard", "tblMember", {"卡号"}, true, 1},
        {"uxUserName", "tblUser", {"UserName"}, true, 1},
        {"ixAccountCardDate", "tblAccount", {"CardID", "date", "Momeny"}, false, 1},
        {"ixAccountCardLogIn", "tblAccount", {"CardID", "LogInCount"}, false, 1},
    };
    return indexes;
}

const Table *FindTable(const QString &name)
{
    for (const Table &table : Tables())
        if (name.compare(QString::fromUtf8(table.name), Qt::CaseInsensitive) == 0)
            return &table;
    return nullptr;
}

QStringList ColumnNames(const QString &table, bool withRowOrder)
{
    QStringList names;
    if (const Table *found = FindTable(table)) {
        for (const Column &column : found->columns)
            if (withRowOrder || column.kind != ColumnKind::RowOrder)
                names.append(QString::fromUtf8(column.name));
    }
    return names;
}

} // namespace Schema
