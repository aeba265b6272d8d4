#pragma once
// One worker process: plays card logins, withdrawals, transfers, PIN changes
// and counter deposits on the current group of stress cards, through the same
// rule functions the terminal's panels and the back office's windows call, and
// journals every step.

#include "Options.h"

#include "ledger/Refusal.h"

#include <QString>

namespace Stress {

// Runs until the stop file exists or the worker's operations are done. Returns
// the process exit code (0; 3 when the journal cannot be written).
int RunWorker(const WorkerOptions &options);

// Short name of a refusal of the rules ("balance", "day-limit", ...), as the
// journals and the report count them.
QString RefusalKind(RefusalCode code);

} // namespace Stress
