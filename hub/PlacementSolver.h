#pragma once

#include "hub/PlacementRules.h"
#include "hub/QuentaHub.h"

#include <map>

// Places every registered instance relative to the others: a pan, a level
// offset against the session's anchor level, a role, and between tracks that
// share a frequency lane a band to carve. Runs with the hub's mutex held
// (from publishToHub and from removal); does nothing until some instance has
// published a rulebook. Every output is recomputed on each call.
void solvePositions (QuentaHub& hub);

// The whole solve over one set of records (visited in ascending id order) and
// the session rulebook's placement rules; returns the session level in dB
// (-120 when nothing is heard). `solvePositions` is this plus the hub's loaded
// check and the write of the session level. The caller must own the records'
// guarded fields for the duration (the hub's mutex).
float solvePlacement (const std::map<int, QuentaHub::InstancePtr>& instances,
                      const PlacementRules& rules,
                      bool spatialEnabled);
