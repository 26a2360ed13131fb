#pragma once

#include "chain/AtomicString.h"
#include "processor/SettingsNotice.h"
#include "rules/BrainClient.h"
#include "rules/RuleEngine.h"
#include "rules/RulebookSnapshot.h"
#include "rules/UserOverrides.h"
#include "rules/listening/ClapEngine.h"
#include "rules/listening/WhisperEngine.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>

// What the rule engine decides with and keeps between its ticks: the engine
// and its mix state, the rulebook in use and where it came from, what the
// user has taken over, and the listening engines and the analysis service it
// starts and reads. The message thread owns it; what the render thread or a
// host's saving thread reads is atomic or published elsewhere under a lock.
struct EngineSide
{
    EngineSide()
        : whisperEngine (std::make_unique<WhisperEngine>()),
          clapEngine (std::make_unique<ClapEngine>())
    {
    }

    RuleEngine ruleEngine;

    // The rulebook in use: the style it was loaded as, the engineer the
    // session file names, and what the window says about it.
    AtomicString currentStyle { "blank" };
    AtomicString sessionEngineer;
    RulebookPtr rulebook = emptyRulebook();
    std::atomic<bool> rulebookLoaded { false };
    juce::String rulebookStatus { "(none)" };
    // Why the last style asked for, or the last edit of the active one, could
    // not be used ("<path>: no such file", the parser's message); empty once
    // one is taken. For the offline renderer, which has no window to show it.
    juce::String rulebookRefusal;
    juce::int64 rulebookMtimeMs = 0;
    bool stylePickedHere = false;

    // The controls the user has taken over, which the engine leaves alone.
    std::array<std::atomic<bool>, numOverrides> userOverrides {};

    // Asks the render thread to start its analysis (levels, song map) again.
    std::atomic<bool> resetAnalysisRequest { false };

    // The role the user chose (a role key), empty while the system chooses.
    std::string userRole;

    // The listening engines hear the input while these are set.
    std::atomic<bool> feedWhisper { false };
    std::atomic<bool> feedClap { false };
    std::unique_ptr<WhisperEngine> whisperEngine;
    std::unique_ptr<ClapEngine> clapEngine;

    // The optional analysis service.
    BrainClient brain;

    // Why session.json, or the analysis service's address, is not used: the
    // window's status line and the renderer's summary tell it once a change.
    quenta::SettingsNotice sessionFileNotice, serviceAddressNotice;
    // The latest of either that was told, and how many were.
    juce::String settingsNotice;
    int settingsNoticeCount = 0;

    JUCE_DECLARE_NON_COPYABLE (EngineSide)
};
