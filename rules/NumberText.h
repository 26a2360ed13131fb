#pragma once

#include <string>

// Numbers as text that no locale a host sets can change: always a point for
// the decimals, never a thousands separator. A rounded -0 is written as 0, so
// one value never has two texts.

// Fixed notation with `decimals` places ("-3.0", "1.50").
std::string fixedText (double value, int decimals);

// General notation with up to six significant digits ("62.5", "11000").
std::string generalText (double value);
