// The input as a bext Description: parse, build and parse again keeps every
// field the codec knows. The builder writes a line break inside a value as one
// space (a value never starts a line of its own), so that is what comes back.
#include "CantarMetadataParser.h"
#include "FuzzEdits.h"
#include "FuzzSupport.h"

namespace {

constexpr const char* kHarness = "description";

std::string metaText(const CantarMetadata& m)
{
    std::string out = "ubits=[" + m.ubits + "] scene=[" + m.scene + "] take=[" + m.take + "] tape=[" + m.tape
        + "] rate=[" + m.frameRate + "] tag=[" + m.tag + "] note=[" + m.note + "]";
    for (size_t i = 0; i < m.trackNames.size(); ++i) {
        if (!m.trackNames[i].empty())
            out += " trk" + std::to_string(i + 1) + "=[" + m.trackNames[i] + "]";
    }
    return out;
}

// A value as the built line reads back: line breaks as one space, trimmed.
CantarMetadata asBuilt(CantarMetadata m)
{
    for (std::string* v : {&m.ubits, &m.scene, &m.take, &m.tape, &m.frameRate, &m.tag, &m.note})
        *v = fuzz::readable(*v);
    for (std::string& name : m.trackNames)
        name = fuzz::readable(name);
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string description(reinterpret_cast<const char*>(data), size);
    const CantarMetadata first = CantarMetadataParser::parseDescription(description);
    const std::string built = CantarMetadataParser::buildDescription(first, 0.0);
    const CantarMetadata again = CantarMetadataParser::parseDescription(built);

    const std::string expected = metaText(asBuilt(first));
    const std::string actual = metaText(again);
    if (expected != actual)
        fuzz::fail(kHarness, "fields lost in the rebuild\n--- parsed: " + expected + "\n--- rebuilt: " + actual
                       + "\n--- built text:\n" + built);
    // The rebuilt text is the codec's own: building it again changes nothing.
    if (CantarMetadataParser::buildDescription(again, 0.0) != built && again.usesDPrefix == first.usesDPrefix)
        fuzz::fail(kHarness, "a second build differs from the first");
    return 0;
}
