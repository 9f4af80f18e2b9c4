#pragma once

#include "BwfMetadata.h"

#include <iosfwd>
#include <string>
#include <string_view>

// The reader's steps for the core's own use. They behave as the public
// members of BwfMetadataReader do, except that an allocation failure leaves
// them as std::bad_alloc: the writer must not decide what to write from a
// record that was read only in part.
namespace reader_steps {

void readFileInfo(std::istream& stream, BwfMetadata& record);
void readBextChunk(std::istream& stream, BwfMetadata& record);
void readIxmlChunk(std::istream& stream, BwfMetadata& record);
void parseIxml(std::string_view text, BwfMetadata& record);

// An iXML element's content as the reader takes it: trimmed, with XML's
// predefined entity references decoded.
std::string elementValue(std::string_view content);

} // namespace reader_steps
