#pragma once
#include "data/MessageError.h"

// The one error type of the data layer. Every failed database operation throws
// it; window handlers catch it (ui: RunGuarded) and report it in one message box.
class DbError final : public MessageError
{
public:
    using MessageError::MessageError;
};
