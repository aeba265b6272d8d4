#include "data/keys/OperatorGate.h"

#include "data/session/SessionState.h"

namespace {

constexpr const char16_t *kNoRights = u"权限不足,无法完成此动作!";
constexpr const char16_t *kNoDeleteRight = u"你没有权限删除";

} // namespace

bool GateAllows(BackOfficeGate gate, int level)
{
    switch (gate) {
    case BackOfficeGate::UserAccounts:
    case BackOfficeGate::MemberDelete:
        return level == kLevelSuperAdministrator;
    case BackOfficeGate::CardPasswordChange:
    case BackOfficeGate::MemberRecords:
        return level != kLevelOrdinaryUser;
    }
    return false;
}

QString GateRefusal(BackOfficeGate gate)
{
    return QString::fromUtf16(gate == BackOfficeGate::MemberDelete ? kNoDeleteRight : kNoRights);
}

bool OperatorPasses(BackOfficeGate gate)
{
    return GateAllows(gate, OperatorLevelNumber());
}
