#pragma once

#include "rules/DecisionRecords.h"
#include "rules/TrackFeatures.h"

#include <nlohmann/json.hpp>

#include <string>

// The dynamics rules of a rulebook, as the compression, saturation and
// de-esser decisions read them before the macros act on top.

// A profile's ratio text: "a:b" is a / b (a when b is 0), a plain number is
// itself; text that is no decimal number reads 0. A ratio that is not text at
// all counts as "2:1".
double ratioFromText (const nlohmann::ordered_json& ratio);

// The compressor the `compression` section gives a track with these
// measurements: a profile by instrument (or by crest), parallel for kicks and
// spiky drums, a threshold the aimed-for reduction above the track's level.
// Inactive without the section, or for a track already flat in level and peaks.
CompressorDecision rulebookCompressor (const TrackFeatures& features, const nlohmann::ordered_json& document);

// The saturation the `saturation` section gives: tape for spiky tracks, tube
// for listed ones with low end, console colour for every tonal track when asked.
SaturationDecision rulebookSaturation (const TrackFeatures& features, const nlohmann::ordered_json& document);

// The de-esser of the instrument's `deesser.targets` entry; inactive without one.
DeEsserDecision rulebookDeEsser (const std::string& key, const nlohmann::ordered_json& document);
