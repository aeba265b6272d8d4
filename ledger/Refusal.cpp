/*
 * Turns refusal codes into the Chinese messages a window shows, and builds the success line that
 * carries a new balance. Two codes, the day limit and the failed login, splice in a number from
 * RefusalValues, so the caller has to fill that field first. No state is kept between calls.
 */
#include "ledger/Refusal.h"

QString RefusalText(RefusalCode code, const RefusalValues &values)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point at
    // a new code without a text.
    switch (code) {
    case RefusalCode::None:
        return {};
    case RefusalCode::WithdrawNotANumber:
        return QStringLiteral("请输入正确的金额!");
    case RefusalCode::WithdrawNegative:
        return QStringLiteral("取款金额不能为负数!");
    case RefusalCode::WithdrawOverBalance:
    case RefusalCode::TransferOverBalance:
        return QStringLiteral("您卡上没有这么多的钱!");
    case RefusalCode::WithdrawNotMultiple:
        return QStringLiteral("您提取地金额必须为50地倍数!");
    case RefusalCode::WithdrawSessionLimit:
        return QStringLiteral("您本次登录提取的金额已经超过了1000元,此次操作中止!");
    case RefusalCode::WithdrawDayLimit:
        return QStringLiteral("每日取钱的最大数目只能为5000元!您今天已经取出") + values.takenToday.toString()
            + QStringLiteral("元钱,于您现在要取出的钱数总额超出规定范围,无法完成该动作!");
    case RefusalCode::TransferOwnCard:
        return QStringLiteral("不可以针对自己做此操作!");
    case RefusalCode::TransferUnknownCard:
        return QStringLiteral("您输入的卡号有误!");
    case RefusalCode::TransferNotANumber:
        return QStringLiteral("请输入正确的转账金额!");
    case RefusalCode::TransferNegative:
        return QStringLiteral("转账金额不能为负数!");
    case RefusalCode::TransferTooLarge:
        return QStringLiteral("转账金额过大,对方卡上余额将超出可记账的范围,无法转账!");
    case RefusalCode::DepositCardUnknown:
        return QStringLiteral("银行卡号不存在");
    case RefusalCode::DepositAmountInvalid:
        return QStringLiteral("请输入正确的存入金额!");
    case RefusalCode::DepositNegative:
        return QStringLiteral("操作失败!");
    case RefusalCode::DepositTooLarge:
        return QStringLiteral("存入金额过大,卡上余额将超出可记账的范围,无法存入!");
    case RefusalCode::PinWrongLength:
        return QStringLiteral("密码长度必须为6位,请重试!!");
    case RefusalCode::PinMismatch:
        return QStringLiteral("密码二次输入有误,请重试!!");
    case RefusalCode::MonthMissing:
        return QStringLiteral("请指定月份");
    case RefusalCode::MonthInvalid:
        return QStringLiteral("请输入合法月份");
    // With chancesLeft at 2 the text ends in "您还有2次机会!"; left at its default it would announce 0.
    case RefusalCode::LoginFailed:
        return QStringLiteral("卡号或密码错误,请重试!! 您还有") + QString::number(values.chancesLeft)
            + QStringLiteral("次机会!");
    case RefusalCode::LoginTooManyAttempts:
        return QStringLiteral("错误达到最大限度 :(");
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return {};
}

// The refusal's focus plays no part in the text; the window reads it separately.
QString RefusalText(const Refusal &refusal)
{
    return RefusalText(refusal.code, refusal.values);
}

// The balance is printed as passed in, not looked up again.
QString OperationDoneText(Money newBalance)
{
    return QStringLiteral("操作成功! 您卡上有金额") + newBalance.toString();
}
