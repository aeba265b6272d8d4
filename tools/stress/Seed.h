#pragma once
// The cards the workers play with, and a database to play on.

#include "data/Money.h"
#include <QString>
#include <QStringList>

namespace Stress {

// Card passwords the workers know: cards start with the first; the PIN change
// sets one of the two, so a worker that finds one refused tries the other.
inline const QString kPinA = QStringLiteral("135790");
inline const QString kPinB = QStringLiteral("246802");
// A card number that no member has (for the refusals of transfer and deposit).
inline const QString kUnknownCard = QStringLiteral("999999999999999");
inline constexpr Money kOpeningDeposit = Money::fromYuan(4000);
inline const QString kSeedOperator = QStringLiteral("stress-seed");

// Card `index` (0-based) of the stress cards: 15 digits.
QString CardNumber(int index);
// The cards of group `group` (the workers play on one group at a time).
QStringList GroupCards(int group, int cardsPerGroup);

// Creates the database file with the schema when it does not exist (on a
// server: makes the schema in an empty database), then makes
// sure that the first `cardCount` stress cards are members (a missing one is
// added with password kPinA and an opening deposit). The shared session must
// point at `databasePath` (program folder seam). Returns the number of cards
// added. Throws DbError.
int PrepareDatabase(const QString &databasePath, int cardCount, bool &created);

} // namespace Stress
