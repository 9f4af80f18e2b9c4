#pragma once

#include "BwfMetadata.h"
#include "CantarMetadataParser.h"

#include <string>

// The production texts a save may edit, each with the field of the bext
// description that keeps it and the iXML element that keeps it. Every step
// of a save (what differs, the description edit, the iXML update, the
// read-back) walks this one table, so a field added here is saved everywhere.
struct EditableText {
    std::string BwfMetadata::*record;
    std::string CantarMetadata::*description;
    const char* ixmlTag;  // null: the iXML update does not write it
};

// In the order the iXML update handles (and inserts) its elements.
inline constexpr EditableText kEditableTexts[] = {
    {&BwfMetadata::notes, &CantarMetadata::note, "NOTE"},
    {&BwfMetadata::scene, &CantarMetadata::scene, "SCENE"},
    {&BwfMetadata::tape, &CantarMetadata::tape, "TAPE"},
    {&BwfMetadata::take, &CantarMetadata::take, "TAKE"},
    {&BwfMetadata::project, &CantarMetadata::tag, "PROJECT"},
    {&BwfMetadata::ubits, &CantarMetadata::ubits, nullptr},
};
