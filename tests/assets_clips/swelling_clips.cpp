/*
 * Collects the numbers of the clips whose row in clips.tsv has 1 under "swells", finding that
 * column by its name in the first line; the file is sought under SOUNDBOARD_SOURCE_DIR, or the
 * working directory if unset.
 */
#include "tests/assets_clips/swelling_clips.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

std::set<int> swellingClips() {
    const char* source = std::getenv("SOUNDBOARD_SOURCE_DIR");
    std::ifstream tsv(std::string(source ? source : ".") + "/assets/clips/clips.tsv");
    std::set<int> out;
    std::string line;
    std::getline(tsv, line);
    std::istringstream header(line);
    int column = 0, swellsColumn = -1;
    for (std::string name; std::getline(header, name, '\t'); ++column) {
        if (name == "swells") {
            swellsColumn = column;
        }
    }
    // With no such column, or no readable file, swellsColumn stays -1 and the set is empty.
    while (swellsColumn >= 0 && std::getline(tsv, line)) {
        std::istringstream row(line);
        std::string field;
        int button = 0;
        for (int c = 0; c <= swellsColumn && std::getline(row, field, '\t'); ++c) {
            if (c == 0) {
                button = std::stoi(field);
            } else if (c == swellsColumn && field == "1") {
                out.insert(button);
            }
        }
    }
    return out;
}
