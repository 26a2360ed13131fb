#pragma once

#include "rules/TickHost.h"

#include <string>
#include <utility>

namespace quenta::test
{
// What a tick publishes for one track: its instrument, its level and the
// rulebook it is placed by, with no names or role to write.
inline HubPublication publication (std::string instrumentKey, double levelDb, RulebookPtr rulebook)
{
    HubPublication p;
    p.instrumentKey = std::move (instrumentKey);
    p.levelDb = levelDb;
    p.rulebook = std::move (rulebook);
    return p;
}
} // namespace quenta::test
