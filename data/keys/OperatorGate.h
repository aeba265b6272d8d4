#pragma once
// The operator levels and the level gates of the back office: which level may
// open which menu item or window, and what a refused operator is told. Kept
// beside the operator session so that the record toolbar (ui/), the back
// office's windows and its rules all ask the same function.

#include <QString>

inline constexpr int kLevelSuperAdministrator = 1;
inline constexpr int kLevelAdministrator = 2;
inline constexpr int kLevelOrdinaryUser = 3;

enum class BackOfficeGate {
    UserAccounts,        // menu 用户管理: level 1 only
    CardPasswordChange,  // menu 修改密码: every level but 3
    MemberRecords,       // the member window when it loads: every level but 3
    MemberDelete,        // the record toolbar's 删除: level 1 only
};

bool GateAllows(BackOfficeGate gate, int level);
// "权限不足,无法完成此动作!" (menus and the member window), "你没有权限删除" (delete).
QString GateRefusal(BackOfficeGate gate);
// GateAllows for the logged-in operator (OperatorLevelNumber()).
bool OperatorPasses(BackOfficeGate gate);
