/*
 * Builds small WAV files with known metadata. A test fills in a Take, ixmlOf turns it into the
 * iXML text, and write puts that into a file together with the format and the audio length.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "WavBuilder.h"

// WAV files for the report tests: the production fields and the timecode a
// recorder writes into iXML, the format and a length in frames.
namespace takefixture {

// The defaults describe a mono 24-bit file of 10 ms (480 frames at 48 kHz) without any production
// fields or timecode.
struct Take {
    std::string scene, take, tape, project, notes;
    std::vector<std::pair<int, std::string>> tracks;   // (channel index, name)
    std::string timecodeRate;                          // "25/1", "24000/1001"; empty: no SPEED
    std::string timecodeFlag = "NDF";
    uint32_t timestampRate = 0;                        // 0: no TIMESTAMP_SAMPLE_RATE
    uint64_t samplesSinceMidnight = 0;
    uint32_t sampleRate = 48000;
    uint16_t bits = 24;
    uint16_t channels = 1;
    uint64_t frames = 480;
};

inline std::string ixmlOf(const Take& t)
{
    std::string x = "<?xml version=\"1.0\"?><BWFXML>";
    // Leaves out the element for an empty value. Values go in unescaped, so a test that needs < or
    // & must pass the entity itself.
    const auto el = [&x](const char* tag, const std::string& v) {
        if (!v.empty())
            x += std::string("<") + tag + ">" + v + "</" + tag + ">";
    };
    el("PROJECT", t.project);
    el("SCENE", t.scene);
    el("TAKE", t.take);
    el("TAPE", t.tape);
    el("NOTE", t.notes);
    if (!t.timecodeRate.empty()) {
        x += "<SPEED>";
        el("TIMECODE_RATE", t.timecodeRate);
        el("TIMECODE_FLAG", t.timecodeFlag);
        if (t.timestampRate != 0)
            el("TIMESTAMP_SAMPLE_RATE", std::to_string(t.timestampRate));
        // The 64-bit count is written as two 32-bit halves: 5000000000 becomes 1 and 705032704.
        el("TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI", std::to_string(t.samplesSinceMidnight >> 32));
        el("TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO", std::to_string(t.samplesSinceMidnight & 0xFFFFFFFFu));
        x += "</SPEED>";
    }
    if (!t.tracks.empty()) {
        x += "<TRACK_LIST><TRACK_COUNT>" + std::to_string(t.tracks.size()) + "</TRACK_COUNT>";
        for (const auto& [index, name] : t.tracks) {
            x += "<TRACK><CHANNEL_INDEX>" + std::to_string(index) + "</CHANNEL_INDEX>";
            // Written without `el`, so that an empty track name still produces a NAME element.
            x += "<NAME>" + name + "</NAME></TRACK>";
        }
        x += "</TRACK_LIST>";
    }
    return x + "</BWFXML>";
}

inline bool write(const std::string& path, const Take& t)
{
    return WavBuilder{}.fmt(t.sampleRate, t.bits, t.channels).bext(BextFields{}).ixml(ixmlOf(t)).frames(t.frames)
        .writeTo(path);
}

} // namespace takefixture
