#pragma once

#include "hub/PlacementRules.h"
#include "hub/QuentaHub.h"

#include <map>
#include <string>

// Places every registered instance relative to the others: a pan, a level
// offset against the session's anchor level, a role, and between tracks that
// share a frequency lane a band to carve. The whole solve runs over one set
// of records (visited in ascending id order) and the session rulebook's
// placement rules, and returns the session level in dB (-120 when nothing is
// heard). Every output is recomputed on each call. The caller must own the
// records' guarded fields for the duration (the hub runs it under its lock).
float solvePlacement (const std::map<int, QuentaHub::InstancePtr>& instances,
                      const PlacementRules& rules,
                      bool spatialEnabled);

// A track counts as heard once its level is above the floor.
bool isHeardLevel (double levelDb) noexcept;

// The instruments that sing the lead.
bool isLeadVocalKey (const std::string& instrumentKey) noexcept;
