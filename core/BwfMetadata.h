#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One recorded track of a file. Its position in BwfMetadata::tracks (from 1)
// is its interleave position; channelIndex is the channel number the file states.
struct BwfTrackInfo {
    int32_t channelIndex = 0;
    std::string name;
    std::string function;
};

// Value record of one audio file. A default-constructed record holds the
// "not given" value in every field; the reader fills only what the file holds.
// As a record of changes (writer input) an empty text, a timeReference of 0 and
// an empty track list mean "keep the file's value"; circled and wildTrack always
// state the wanted value. Texts are the file's bytes, read as UTF-8 by the UI.
struct BwfMetadata {
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
    uint64_t timeReference = 0;   // samples since midnight; 0 = no timecode start
    uint32_t tcSampleRate = 0;    // rate timeReference counts in; 0 = use sampleRate
    double frameRate = 0.0;       // timecode frames per second; 0 = none stated
    bool dropFrame = false;
    bool isRF64 = false;
    std::string description;
    std::string originator;
    std::string originatorReference;
    std::string originationDate;
    std::string originationTime;
    uint16_t bextVersion = 0;
    std::string umid;             // 128 lower-case hex digits, empty without bext
    std::string codingHistory;
    std::string ubits;
    bool circled = false;
    bool wildTrack = false;
    std::string scene;
    std::string project;
    std::string tape;
    std::string take;
    std::string notes;
    std::vector<BwfTrackInfo> tracks;
    double duration = 0.0;        // seconds
    std::string filename;         // last path component
    uint64_t fileSize = 0;        // bytes
};
