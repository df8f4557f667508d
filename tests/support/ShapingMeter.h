#pragma once

#include <QtGlobal>

// Counts the text that Qt hands to HarfBuzz to shape, which is what laying out a text costs: linked into a
// test program, it stands in front of HarfBuzz's hb_buffer_add_utf16 (the program exports that symbol, so
// Qt's calls reach it first) and passes every call on.
namespace shaping {

struct Tally
{
    // Code units shaped since the last reset.
    qint64 units = 0;
    // The longest run of combining marks in one text shaped: what one cluster may cost.
    qint64 longestMarkRun = 0;
};

void reset();
Tally tally();
// Whether Qt's shaping is counted at all (it would not be with a HarfBuzz built into Qt): shapes a word
// and looks. Resets the tally.
bool isCounting();

} // namespace shaping
