#pragma once

#include "processor/ProgramStart.h"

#include <juce_core/juce_core.h>

namespace quenta
{
// Whether `address` may be handed to the system's browser: an http:// or
// https:// address (scheme in any case) with a host name, an IPv4 address or
// a bracketed IPv6 address, an optional port (up to 65535), and a path, query and fragment
// made only of the characters a web address may hold, every "%" starting a
// two-digit escape. Refused besides: a user name before the host (it makes
// one host read like another), white space, quotes, "$", "(", ")", ";" and
// "`" (which a program further down might hand to a shell of its own),
// anything outside ASCII, and more than 2048 characters.
bool isBrowsableAddress (const juce::String& address);

// The argument list that opens `address` in the system's browser: the
// platform's opener with the address as its one argument.
juce::StringArray browserCommand (const juce::String& address);

// Opens `address` in the system's browser when it is browsable, otherwise
// `fallback` (a built-in address), and says in the log why the address was
// not opened (an empty one falls back without a word). The browser is
// started with an argument list through `start`, never by a shell. Returns
// the address handed to the browser, or nothing when none could be started.
juce::String openWebAddress (const juce::String& address, const juce::String& fallback,
                             const ProgramStarter& start = startProgram);
} // namespace quenta
