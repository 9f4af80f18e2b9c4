#pragma once

#include "BwfMetadata.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace fuzz {

// Every field of a record as one text, doubles by their bits, so two records
// compare with == and a difference prints whole. fileFields=false leaves out
// the name and size that only a read by path fills.
inline std::string recordText(const BwfMetadata& r, bool fileFields = true)
{
    auto bits = [](double d) {
        uint64_t u = 0;
        std::memcpy(&u, &d, sizeof u);
        return std::to_string(u);
    };
    auto text = [](const std::string& s) { return "[" + s + "]"; };
    std::string out;
    out += "sampleRate=" + std::to_string(r.sampleRate) + " channels=" + std::to_string(r.channels)
        + " bits=" + std::to_string(r.bitsPerSample) + " timeReference=" + std::to_string(r.timeReference)
        + " tcSampleRate=" + std::to_string(r.tcSampleRate) + " frameRate=" + bits(r.frameRate)
        + " dropFrame=" + std::to_string(r.dropFrame) + " rf64=" + std::to_string(r.isRF64) + "\n";
    out += "description=" + text(r.description) + "\noriginator=" + text(r.originator) + " reference="
        + text(r.originatorReference) + " date=" + text(r.originationDate) + " time=" + text(r.originationTime)
        + " version=" + std::to_string(r.bextVersion) + "\numid=" + text(r.umid) + "\nhistory="
        + text(r.codingHistory) + "\n";
    out += "ubits=" + text(r.ubits) + " circled=" + std::to_string(r.circled) + " wild="
        + std::to_string(r.wildTrack) + " scene=" + text(r.scene) + " project=" + text(r.project) + " tape="
        + text(r.tape) + " take=" + text(r.take) + " notes=" + text(r.notes) + "\n";
    for (const BwfTrackInfo& t : r.tracks)
        out += "track " + std::to_string(t.channelIndex) + " " + text(t.name) + " " + text(t.function) + "\n";
    out += "duration=" + bits(r.duration) + "\n";
    if (fileFields)
        out += "filename=" + text(r.filename) + " size=" + std::to_string(r.fileSize) + "\n";
    return out;
}

} // namespace fuzz
