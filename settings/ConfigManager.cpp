#include "ConfigManager.h"

#include "DecimalText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace {

constexpr const char* kConfigSubdir = "/.config/Velmora";
constexpr const char* kConfigFile = "/config.ini";
constexpr const char* kHeader = "# Velmora Configuration";

// Lines and the first "=" are the only separators and nothing is escaped, so
// these texts would split into keys nobody set or merge into a neighbour.
bool isStorable(const std::string& key, const std::string& value)
{
    return key.find_first_of("=\n\r") == std::string::npos && value.find('\n') == std::string::npos;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// mkdir of every leading folder of target, then of the whole folder part.
// Failures (mostly "exists already") are left to the open of the temporary
// file to surface.
void makeParentFolders(const std::string& target)
{
    const std::size_t lastSlash = target.rfind('/');
    if (lastSlash == std::string::npos)
        return;
    const std::string folder = target.substr(0, lastSlash);
    for (std::size_t i = 0; i < folder.size(); ++i) {
        if (folder[i] == '/')
            ::mkdir(folder.substr(0, i + 1).c_str(), 0755);
    }
    if (!folder.empty())
        ::mkdir(folder.c_str(), 0755);
}

int openRetrying(const std::string& path, int flags, mode_t mode = 0)
{
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool fsyncRetrying(int fd)
{
    int result = 0;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Creates or truncates path, writes text and fsyncs it. False on any error;
// a file it created or truncated is removed again then (never what stood in
// its way when it could not be opened).
bool writeDurably(const std::string& path, const std::string& text)
{
    const int fd = openRetrying(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    ok = ok && fsyncRetrying(fd);
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        std::remove(path.c_str());
    return ok;
}

// fsyncs the folder that holds path, so a rename in it is on the medium.
// File systems that cannot sync a folder (EINVAL) have nothing to sync.
bool syncFolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = openRetrying(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = fsyncRetrying(fd) || errno == EINVAL;
    ::close(fd);
    return ok;
}

} // namespace

ConfigManager& ConfigManager::getInstance()
{
    static ConfigManager instance;
    return instance;
}

ConfigManager::ConfigManager()
{
    if (const char* home = std::getenv("HOME"))
        configPath = std::string(home) + kConfigSubdir + kConfigFile;
    putBuiltInValues();
}

void ConfigManager::putBuiltInValues()
{
    values.emplace("audio.driver", "");
    values.emplace("audio.samplerate", "48000");
    values.emplace("audio.buffersize", "256");
    values.emplace("media.format", "0");
    values.emplace("media.bitdepth", "24");
    values.emplace("recording.directory", "");
}

void ConfigManager::resetForTests()
{
    const std::lock_guard lock(mutex);
    values.clear();
    putBuiltInValues();
    dirty = false;
}

ConfigManager::~ConfigManager()
{
    // Writes only when a change is still unsaved; nobody is left to tell.
    (void)saveConfig(std::string());
}

bool ConfigManager::loadConfig(const std::string& path)
{
    const std::lock_guard lock(mutex);
    const std::string& source = path.empty() ? configPath : path;
    if (source.empty())
        return false;
    std::ifstream in(source, std::ios::in | std::ios::binary);
    if (!in.is_open())
        return false;

    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::size_t keyEnd = eq;
        while (keyEnd > 0 && isBlank(line[keyEnd - 1]))
            --keyEnd;
        std::size_t valueStart = eq + 1;
        while (valueStart < line.size() && isBlank(line[valueStart]))
            ++valueStart;
        // A carriage return of a CR LF file stays part of the value.
        values[line.substr(0, keyEnd)] = line.substr(valueStart);
    }
    dirty = false;
    return true;
}

bool ConfigManager::saveConfig(const std::string& path)
{
    const std::lock_guard lock(mutex);
    if (path.empty() && !dirty)
        return true;
    const std::string& target = path.empty() ? configPath : path;
    if (target.empty())
        return false;

    makeParentFolders(target);

    const std::string temporary = target + ".tmp";
    std::string text = std::string(kHeader) + "\n\n";
    for (const auto& [key, value] : values) {
        text += key;
        text += '=';
        text += value;
        text += '\n';
    }
    // The new file is on the medium before it replaces the old one, and the
    // replacement is on the medium before the save counts as done: a power
    // cut at any point leaves the old file or the new one, never an empty one.
    if (!writeDurably(temporary, text))
        return false;
    // Same folder, so the old file is replaced in one step or not at all.
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    if (!syncFolderOf(target))
        return false;
    dirty = false;
    return true;
}

void ConfigManager::setString(const std::string& key, const std::string& value)
{
    if (!isStorable(key, value))
        return;
    const std::lock_guard lock(mutex);
    values[key] = value;
    dirty = true;
}

std::string ConfigManager::getString(const std::string& key, const std::string& defaultValue) const
{
    const std::lock_guard lock(mutex);
    const auto it = values.find(key);
    return it != values.end() ? it->second : defaultValue;
}

void ConfigManager::setInt(const std::string& key, int32_t value)
{
    if (!isStorable(key, std::string()))
        return;
    const std::string text = std::to_string(value);
    const std::lock_guard lock(mutex);
    values[key] = text;
    dirty = true;
}

int32_t ConfigManager::getInt(const std::string& key, int32_t defaultValue) const
{
    const std::lock_guard lock(mutex);
    const auto it = values.find(key);
    if (it == values.end())
        return defaultValue;
    // strtol skips leading white space and ignores whatever follows the
    // digits, so "300 px" and "300\r" both read as 300.
    const char* begin = it->second.c_str();
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX)
        return defaultValue;
    return static_cast<int32_t>(parsed);
}

void ConfigManager::setFloat(const std::string& key, float value)
{
    if (!isStorable(key, std::string()))
        return;
    // The file always holds a "." even when the application runs under a
    // locale with a decimal comma.
    char buffer[64];
    const auto result = DecimalText::formatFixed(buffer, buffer + sizeof buffer, value, 6);
    if (result.ec != std::errc())
        return;
    const std::string text(buffer, result.ptr);
    const std::lock_guard lock(mutex);
    values[key] = text;
    dirty = true;
}

float ConfigManager::getFloat(const std::string& key, float defaultValue) const
{
    const std::lock_guard lock(mutex);
    const auto it = values.find(key);
    if (it == values.end())
        return defaultValue;
    const std::string& text = it->second;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    while (first != last && (*first == ' ' || (*first >= '\t' && *first <= '\r')))
        ++first;
    if (first != last && *first == '+' && first + 1 != last && *(first + 1) != '-')
        ++first;
    float parsed = 0.0f;
    const auto result = DecimalText::parse(first, last, parsed);
    if (result.ec != std::errc())
        return defaultValue;
    return parsed;
}

void ConfigManager::setBool(const std::string& key, bool value)
{
    if (!isStorable(key, std::string()))
        return;
    const std::lock_guard lock(mutex);
    values[key] = value ? "true" : "false";
    dirty = true;
}

bool ConfigManager::getBool(const std::string& key, bool defaultValue) const
{
    const std::lock_guard lock(mutex);
    const auto it = values.find(key);
    if (it == values.end())
        return defaultValue;
    const std::string& text = it->second;
    return text == "true" || text == "1" || text == "yes";
}

std::string ConfigManager::getConfigDirectory() const
{
    const char* home = std::getenv("HOME");
    return home ? std::string(home) + kConfigSubdir : std::string();
}

std::string ConfigManager::getConfigPath() const
{
    const std::lock_guard lock(mutex);
    return configPath;
}

std::string ConfigManager::getAsioDriverName() const
{
    return getString("audio.driver", "");
}

void ConfigManager::setAsioDriverName(const std::string& value)
{
    setString("audio.driver", value);
}

int32_t ConfigManager::getSampleRate() const
{
    return getInt("audio.samplerate", 48000);
}

void ConfigManager::setSampleRate(int32_t value)
{
    setInt("audio.samplerate", value);
}

int32_t ConfigManager::getBufferSize() const
{
    return getInt("audio.buffersize", 256);
}

void ConfigManager::setBufferSize(int32_t value)
{
    setInt("audio.buffersize", value);
}

void ConfigManager::setMediaFormat(int32_t format, int32_t bitDepth)
{
    setInt("media.format", format);
    setInt("media.bitdepth", bitDepth);
}

int32_t ConfigManager::getMediaFormat() const
{
    return getInt("media.format", 0);
}

int32_t ConfigManager::getMediaBitDepth() const
{
    return getInt("media.bitdepth", 24);
}

std::string ConfigManager::getRecordingDirectory() const
{
    return getString("recording.directory", "");
}

void ConfigManager::setRecordingDirectory(const std::string& value)
{
    setString("recording.directory", value);
}
