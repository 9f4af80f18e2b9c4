#pragma once

#include <string>
#include <vector>

// Production metadata of a Cantar-style bext Description: one "KEY=value" line
// per item. Strings are the file's bytes (UTF-8 as stored).
struct CantarMetadata {
    std::string ubits;       // "TS" / "DUBITS"
    std::string scene;
    std::string take;
    std::string tape;
    std::string frameRate;   // text, without a trailing "FF" or a "-ND" suffix
    std::string tag;         // the writer keeps the project name here
    std::string note;
    std::vector<std::string> trackNames;  // entry n-1 = track key number n
    bool usesDPrefix = false;             // the "d" key style was read
};

// Text-only codec of Cantar-style descriptions. Stateless and reentrant;
// never throws, whatever the input.
class CantarMetadataParser {
public:
    // Track keys numbered above this are ignored like unreadable ones.
    static constexpr int kMaxTrackNumber = 1024;

    // Copy without leading/trailing space, tab, CR and LF (nothing else).
    [[nodiscard]] static std::string trim(const std::string& text);

    // Copy with each run of CR and LF as one space: a line break inside a
    // value would end its line and start another.
    [[nodiscard]] static std::string foldLineBreaks(const std::string& text);

    // Reads one "KEY=value" line into `meta`; sets at most one field.
    static void parseField(const std::string& line, CantarMetadata& meta);

    // Same, and tells whether the line was one the codec knows (a table key or
    // a usable track key), so a rebuild can carry the other lines along.
    static bool parseKnownField(const std::string& line, CantarMetadata& meta);

    [[nodiscard]] static CantarMetadata parseDescription(const std::string& description);

    // The item one description line states, whoever wrote it: the codec's
    // own keys by its reading table, and another maker's keys ("sSCENE",
    // "gTAKE", "sPROJECT", "sTRK1", also without the maker letter) by the
    // item they name. A project is the codec's tag.
    struct LineItem {
        std::string CantarMetadata::*field = nullptr;  // a text item, or null
        int track = 0;                                 // a track line's number, else 0
        bool codecKey = false;                         // the codec reads the line
        std::string value;                             // trimmed

        [[nodiscard]] bool sameItem(const LineItem& other) const
        {
            return field == other.field && track == other.track;
        }
    };
    [[nodiscard]] static LineItem itemOfLine(const std::string& line);

    // Builds the description lines (LF-terminated) in the style the record
    // was read in; `frameRate` above 0 wins over the record's frame-rate text.
    [[nodiscard]] static std::string buildDescription(const CantarMetadata& meta, double frameRate);
};
