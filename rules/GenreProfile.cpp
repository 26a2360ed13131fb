/*
 * Looks up a genre choice's fixed row of label and four lift amounts in a compile-time table.
 */
#include "rules/GenreProfile.h"

namespace
{
// Row order is the `genre` parameter's choice order.
constexpr GenreProfile genres[kNumGenres] = {
    { "Generic", 0.0, 0.0, 0.0, 0.0 },
    { "Highlife", 0.4, -0.1, -0.3, -1.0 },
    { "Soul", -0.3, 0.1, 0.5, -1.0 },
    { "Afrobeats", 0.2, 0.6, -0.2, 1.0 },
    { "R&B", -0.2, 0.3, 0.3, 0.0 },
    { "Gospel", 0.1, 0.2, 0.7, 0.0 },
    { "Jazz", -0.1, -0.1, 0.4, -3.0 },
    { "Pop", 0.3, 0.2, 0.2, 1.0 },
};
} // namespace

const GenreProfile& genreProfile (int index)
{
    // An index outside the table reads row 0, Generic.
    return genres[index >= 0 && index < kNumGenres ? index : 0];
}
