#pragma once
// A COMMIT whose answer never came: the connection to the database server
// broke after the statement was sent. The posting may or may not stand; the
// caller resolves it by looking its posting key up (PostingKeys.h), never by
// posting again.

#include "data/MessageError.h"

class CommitInDoubt final : public MessageError
{
public:
    using MessageError::MessageError;
};
