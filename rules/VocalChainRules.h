#pragma once

#include "chain/VocalCleanup.h"

#include <nlohmann/json.hpp>

// The vocal clean-up's settings from the rulebook's `vocal_cleanup` section:
// the denoiser's floor from its reduction (either sign; 100 dB or more is
// silence) and its sensitivity (0.5..4), the demud bell as written, and the
// leveler's target, ceiling and strength (0..1).
VocalCleanup::Settings vocalCleanupFrom (const nlohmann::ordered_json& document);
