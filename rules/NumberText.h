#pragma once

#include <optional>
#include <string>
#include <string_view>

// Numbers as text that no locale a host sets can change: always a point for
// the decimals, never a thousands separator. A rounded -0 is written as 0, so
// one value never has two texts.

// Fixed notation with `decimals` places ("-3.0", "1.50").
std::string fixedText (double value, int decimals);

// General notation with up to six significant digits ("62.5", "11000").
std::string generalText (double value);

// The decimal number that fills the whole of `text`, with spaces around it and
// a leading "+" allowed ("-3.5", " 2 ", "1e3"); nothing for any other text.
// A number a double cannot hold ("1e999", "1e-999") reads as NaN, and "inf"
// and "nan" as themselves: callers that want a finite value check for one.
std::optional<double> decimalValue (std::string_view text);
