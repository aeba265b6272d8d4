#pragma once
// The operator side's rules without windows: the login check and its attempt
// texts, the level names, the checks of a new operator account, the deletion
// that never removes the last super administrator, and the level gates of the
// back office's menus (data/keys/OperatorGate.h).

#include "data/keys/OperatorGate.h"

#include <QString>
#include <QVariant>

class Recordset;
class clsCurrentDb;

// ---------------------------------------------------------------- levels

// "超级管理员" 1, "管理员" 2, "普通用户" 3, anything else (blanks included) 0.
int LevelNumberFromText(const QString &text);

// ---------------------------------------------------------------- login

inline constexpr int kMaxLoginAttempts = 10;

// The operator row that `name` and `password` log in as: the level as the text
// of its number ("1", "2", "3"), or "" when the login fails. It fails unless
// exactly one tblUser row matches the name (the database's comparison) and its
// stored hash verifies the password exactly (a password still in the clear is
// compared exactly and then replaced by its hash, VerifyOperatorPassword); a
// matching row without a usable level (null, empty, not a whole number) cannot
// log in either.
QString OperatorLoginLevel(clsCurrentDb &db, const QString &name, const QString &password);

// Runs the check on the shared session; on success sets OperatorLoggedIn,
// OperatorName (`name` as typed) and OperatorLevel, and returns true.
bool TryOperatorLogin(const QString &name, const QString &password);

// The message after the `failedCount`-th failed attempt in a row (1..10): the
// attempts left, or at 10 the limit message after which the program ends.
QString FailedLoginMessage(int failedCount);
bool LoginAttemptsExhausted(int failedCount);

// ---------------------------------------------------------------- operator accounts

inline constexpr const char16_t *kPasswordsDiffer = u"输入的密码二次不一致,请确认!";
inline constexpr const char16_t *kInvalidLevel = u"请选择合法的职位!";
inline constexpr const char16_t *kNameExists = u"库里已经有改用名,请输入新的用户名称!";
inline constexpr const char16_t *kLastSuperAdministrator = u"不能删除唯一一个超级管理员!";

// Exact comparison of the two typed passwords.
bool PasswordsMatch(const QString &first, const QString &second);

// True when a row of `records` has the UserName `name`, compared as the
// database compares names (letter case of A-Z ignored), so that a name the
// database would refuse as a duplicate is found here first.
bool OperatorNameExists(const Recordset &records, const QString &name);

// Adds a row to `records` and writes it: UserName `name`, Password the hash of
// `password`, UserID and UserLevel `level`. Throws DbError.
void AddOperatorRow(Recordset &records, const QString &name, const QString &password, int level);

// True when the tblUser row(s) named `name` are level 1 and the table holds
// exactly one level-1 row: the refusal that comes before the confirmation.
bool IsOnlySuperAdministrator(clsCurrentDb &db, const QString &name);

enum class OperatorDeletion { Deleted, NoCurrentRow, OnlySuperAdministrator };

// Deletes the current row of `records` (a record set of tblUser opened on `db`).
// The test for the last super administrator and the deletion run in one write
// transaction, so two sessions cannot remove the last two at the same time.
// Throws DbError (nothing deleted).
OperatorDeletion DeleteCurrentOperator(Recordset &records, clsCurrentDb &db);

// A new hash for a password typed over the grid's password cell; false (keep
// the stored one) for an empty entry.
bool NewPasswordForGrid(QVariant &value);
