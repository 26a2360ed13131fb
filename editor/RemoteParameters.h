#pragma once

#include "hub/QuentaHub.h"

#include <optional>

namespace quenta
{
// Another instance's parameters as the window reaches them: through that
// instance's hub record, looked up again for every write. Once the instance
// has left the hub a write changes nothing, so a record kept from an earlier
// tick never reaches a processor that is gone.
//
// Both write the way a click does: the normalised value, the host told, no
// change gesture. Each returns whether the parameter was written; an instance
// that has left, or has no parameter of that id, is not.

bool setRemoteNormalised (const QuentaHub::Instance& record, const char* parameterId, float normalised);

// A parameter's normalised value; nothing once the instance has left or
// when it has no parameter of that id.
std::optional<float> remoteNormalised (const QuentaHub::Instance& record, const char* parameterId);

// `value` is in the parameter's own units and goes through its own range.
bool setRemoteValue (const QuentaHub::Instance& record, const char* parameterId, float value);
} // namespace quenta
