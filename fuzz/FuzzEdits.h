#pragma once

#include "BwfMetadata.h"

#include <string>

// The edits the writer and iXML harnesses ask for: every text with XML
// specials and a line break, both flags flipped, a track's name and function
// and a new start, or any subset of them.
namespace fuzz {

// A requested text as any reader of the file sees it again: the description
// turns a run of line breaks into one space, and every value is read trimmed.
// Written out here rather than taken from the core, so that a fault in the
// core's own folding cannot hide itself from the property.
inline std::string readable(const std::string& value)
{
    std::string out;
    bool inBreak = false;
    for (char c : value) {
        const bool lineBreak = c == '\r' || c == '\n';
        if (!lineBreak)
            out += c;
        else if (!inBreak)
            out += ' ';
        inBreak = lineBreak;
    }
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!out.empty() && blank(out.back()))
        out.pop_back();
    size_t first = 0;
    while (first < out.size() && blank(out[first]))
        ++first;
    return out.substr(first);
}

enum Edit : unsigned {
    kScene = 1u << 0, kProject = 1u << 1, kTape = 1u << 2, kTake = 1u << 3, kNotes = 1u << 4,
    kCircled = 1u << 5, kWild = 1u << 6, kTrack = 1u << 7, kStart = 1u << 8, kAll = (1u << 9) - 1,
};

inline BwfMetadata editsFor(const BwfMetadata& current, unsigned edits, uint64_t newStart)
{
    BwfMetadata e;
    if (edits & kScene)
        e.scene = "S<1>&\n2";
    if (edits & kProject)
        e.project = "P&amp; <x>\r\nQ";
    if (edits & kTape)
        e.tape = "T>\n3";
    if (edits & kTake)
        e.take = "9<&\n1";
    if (edits & kNotes)
        e.notes = "N & <b>\r\nTAKE=7";
    e.circled = (edits & kCircled) ? !current.circled : current.circled;
    e.wildTrack = (edits & kWild) ? !current.wildTrack : current.wildTrack;
    if (edits & kTrack) {
        e.tracks = current.tracks;
        if (e.tracks.empty())
            e.tracks.push_back({1, "", ""});
        e.tracks.resize(1);
        e.tracks[0].name = "Boom <&>\n1";
        e.tracks[0].function = "F&\nG";
    }
    if (edits & kStart)
        e.timeReference = newStart;
    return e;
}

} // namespace fuzz
