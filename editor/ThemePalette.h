#pragma once

#include <juce_graphics/juce_graphics.h>

// The window's fixed colours. Several names share a value on purpose: each
// names a use, so one use can change without touching the others.
namespace quenta::theme
{
inline const juce::Colour background       { 0xff16181b };
inline const juce::Colour panel            { 0xff22262b };
inline const juce::Colour control          { 0xff2a2f35 };
inline const juce::Colour outline          { 0xff333a41 };
inline const juce::Colour text             { 0xffe8eaed };
inline const juce::Colour textDim          { 0xff9aa0a6 };
inline const juce::Colour textSoft         { 0xffc2c6cf };
inline const juce::Colour accent           { 0xffe8a33d };
inline const juce::Colour accentBright     { 0xffffd27a };
inline const juce::Colour teal             { 0xff46e0c0 };
inline const juce::Colour roomAccent       { 0xffe8a33d };
inline const juce::Colour roomAccentBright { 0xffffd27a };
inline const juce::Colour roomText         { 0xffe8eaed };
inline const juce::Colour roomTextDim      { 0xff8b9097 };
inline const juce::Colour drums            { 0xff5b8cff };
inline const juce::Colour bass             { 0xff9b7bff };
inline const juce::Colour vocals           { 0xffe8a33d };
inline const juce::Colour instruments      { 0xff46cfa0 };
inline const juce::Colour unknown          { 0xff7a808a };
inline const juce::Colour orbHot           { 0xffff5a5a };
inline const juce::Colour orbClash         { 0xffff6ab0 };

// X at alpha NN keeps X's red, green and blue and replaces only the alpha byte.
inline juce::Colour withAlphaByte (juce::Colour colour, juce::uint8 alpha) noexcept
{
    return colour.withAlpha (alpha);
}
} // namespace quenta::theme
