#pragma once

#include <set>

// The buttons of the clips that clips.tsv marks in its "swells" column: clips that rise from
// silence by nature rather than start at once.
std::set<int> swellingClips();
