#pragma once

#include <QDateTime>

#include <cstdint>
#include <string>
#include <vector>

// The sound report's record of one take (one WAV file of a sound roll). Built
// once when its file is loaded and only read afterwards. Texts are UTF-8.
struct TakeInfo {
    std::string fileId;       // "ZVT…" prefix of the base name; empty otherwise
    std::string fileName;     // name with extension, no folder
    std::string scene;
    std::string take;
    std::string project;
    std::string soundRoll;    // the file's tape
    std::string timecodeIn;   // "HH:MM:SS:FF", empty without a usable timecode
    std::string timecodeOut;
    double duration = 0.0;    // seconds
    std::string notes;
    std::vector<std::string> trackNames;
    // The channels of a file that claims more than get substitute names
    // (then trackNames holds one entry); 0 otherwise, when the track count is
    // the number of trackNames.
    uint32_t claimedChannels = 0;
    std::string filePath;     // absolute
    QDateTime fileDate;       // modification time; invalid when unknown
    double frameRate = 0.0;   // 0 = not given
    uint32_t sampleRate = 0;
    uint16_t bitDepth = 0;
    bool isPoly = false;      // two channels or more
};

// Take order: file id, then scene, then take, each compared as raw bytes (so
// "10" comes before "9" and an empty text before any other). A strict weak
// order; takes equal in all three keys have no order among themselves.
[[nodiscard]] bool compareTakes(const TakeInfo& a, const TakeInfo& b);

// The take's track count as the reports print it.
[[nodiscard]] inline uint64_t trackCountOf(const TakeInfo& take)
{
    return take.claimedChannels != 0 ? take.claimedChannels : take.trackNames.size();
}
