#pragma once

#include "BwfMetadata.h"

#include <string>

// Text-level update of an iXML chunk: the production elements, the track names
// and functions and, when the timecode start changes, the start values the
// reader prefers over bext. Plain tag search, no XML parser. An element whose
// tags are out of order, or whose content holds markup, is skipped, so no
// replacement ever reaches past its own element or its TRACK.
class IxmlUpdater {
public:
    // Brings `text` to the values of `edited` (the record of changes):
    // applyFields, then applyStart. Each element is compared with the wanted
    // value itself and rewritten when it reads otherwise; a missing element
    // is inserted only for a value that differs from `current` (the file as
    // read). Returns true when the text changed. Never throws: out of
    // memory, the text stays as it was and the result is false.
    static bool apply(std::string& text, const BwfMetadata& current, const BwfMetadata& edited);
    // The production elements, flags and track names and functions only.
    static bool applyFields(std::string& text, const BwfMetadata& current, const BwfMetadata& edited);
    // The timecode start elements only (never inserted), when a start is
    // given; an element whose number is already the start keeps its text
    // ("0000000000" stays). True when the text changed.
    static bool applyStart(std::string& text, const BwfMetadata& current, const BwfMetadata& edited);

    // "&", "<" and ">" as XML's predefined entity references.
    [[nodiscard]] static std::string escape(const std::string& value);
};
