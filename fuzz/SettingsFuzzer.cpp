// The input as a settings file: load, save, load gives the same values, the
// values are the ones the file's lines state, and saving again writes the
// very same bytes.
#include "ConfigManager.h"
#include "FuzzSupport.h"

#include <map>

namespace {

constexpr const char* kHarness = "settings";

// What the file's lines state, read the way the file format is documented:
// a line per entry, comments start with "#" or ";", the key is the text
// before the first "=" without trailing blanks, the value the text after it
// without leading blanks; a later line wins.
std::map<std::string, std::string> linesOf(const std::string& file)
{
    std::map<std::string, std::string> entries = {
        {"audio.driver", ""}, {"audio.samplerate", "48000"}, {"audio.buffersize", "256"},
        {"media.format", "0"}, {"media.bitdepth", "24"},     {"recording.directory", ""},
    };
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t start = 0;
    while (start < file.size()) {
        size_t end = file.find('\n', start);
        if (end == std::string::npos)
            end = file.size();
        const std::string line = file.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        size_t keyEnd = eq;
        while (keyEnd > 0 && blank(line[keyEnd - 1]))
            --keyEnd;
        size_t valueBegin = eq + 1;
        while (valueBegin < line.size() && blank(line[valueBegin]))
            ++valueBegin;
        entries[line.substr(0, keyEnd)] = line.substr(valueBegin);
    }
    return entries;
}

void expectValues(ConfigManager& config, const std::map<std::string, std::string>& entries, const char* when)
{
    for (const auto& [key, value] : entries) {
        const std::string stored = config.getString(key, "\x01missing");
        if (stored != value)
            fuzz::fail(kHarness, std::string(when) + ": [" + key + "] holds [" + stored + "], the file says ["
                           + value + "]");
    }
}

std::string fileOf(const std::map<std::string, std::string>& entries)
{
    std::string out = "# Velmora Configuration\n\n";
    for (const auto& [key, value] : entries)
        out += key + "=" + value + "\n";
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The store's own file lives under HOME: keep it in the scratch folder.
    static const fuzz::ScratchDir home;
    ::setenv("HOME", home.file("home").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzz::ScratchDir scratch;
    static const std::string input = scratch.file("input.ini");
    static const std::string first = scratch.file("first.ini");
    static const std::string second = scratch.file("second.ini");
    ConfigManager& config = ConfigManager::getInstance();

    fuzz::writeFile(input, data, size);
    const std::map<std::string, std::string> entries =
        linesOf(std::string(reinterpret_cast<const char*>(data), size));

    config.resetForTests();
    if (!config.loadConfig(input))
        fuzz::fail(kHarness, "the input file did not load");
    expectValues(config, entries, "after loading the input");
    if (!config.saveConfig(first))
        fuzz::fail(kHarness, "saving failed");
    const std::string saved = fuzz::readFile(first);
    if (saved != fileOf(entries))
        fuzz::fail(kHarness, "the saved file is not the header and the entries in order:\n" + saved);
    if (!config.saveConfig(first) || fuzz::readFile(first) != saved)
        fuzz::fail(kHarness, "a second save of the same store differs");

    config.resetForTests();
    if (!config.loadConfig(first))
        fuzz::fail(kHarness, "the saved file did not load");
    expectValues(config, entries, "after loading the saved file");
    if (!config.saveConfig(second) || fuzz::readFile(second) != saved)
        fuzz::fail(kHarness, "saving the reloaded store wrote other bytes");
    return 0;
}
