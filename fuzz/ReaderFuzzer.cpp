// The input as a WAV file: reading it must not crash, and every way of
// reading gives the same record.
#include "BwfMetadataReader.h"
#include "FuzzSupport.h"
#include "RecordText.h"

#include <sstream>

namespace {

constexpr const char* kHarness = "reader";

void expectSame(const std::string& what, const std::string& expected, const std::string& actual)
{
    if (expected != actual)
        fuzz::fail(kHarness, what + "\n--- readMetadata:\n" + expected + "--- other:\n" + actual);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzz::ScratchDir scratch;
    static const std::string path = scratch.file("input.wav");
    fuzz::writeFile(path, data, size);

    const BwfMetadata whole = BwfMetadataReader::readMetadata(path);
    if (whole.fileSize != size || whole.filename != "input.wav")
        fuzz::fail(kHarness, "file name or size wrong: " + fuzz::recordText(whole));

    // The three steps by path, each opening the file itself.
    BwfMetadata byPath;
    BwfMetadataReader::readFileInfo(path, byPath);
    BwfMetadataReader::readBextChunk(path, byPath);
    BwfMetadataReader::readIxmlChunk(path, byPath);
    expectSame("steps by path differ", fuzz::recordText(whole), fuzz::recordText(byPath));

    // The same bytes as an in-memory stream, one stream for all three steps.
    std::istringstream memory(std::string(reinterpret_cast<const char*>(data), size));
    BwfMetadata fromMemory;
    BwfMetadataReader::readFileInfo(memory, fromMemory);
    BwfMetadataReader::readBextChunk(memory, fromMemory);
    BwfMetadataReader::readIxmlChunk(memory, fromMemory);
    expectSame("in-memory stream differs", fuzz::recordText(whole, false), fuzz::recordText(fromMemory, false));
    return 0;
}
