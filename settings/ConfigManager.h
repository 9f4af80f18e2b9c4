#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// Process-wide settings store: text keys to text values (UTF-8 bytes), kept
// in memory and written to "$HOME/.config/Velmora/config.ini" when a caller
// asks. Setters only mark the store dirty; callers save right after them.
// Every operation but getInstance and getConfigDirectory holds one mutex, so
// the store may be used from any thread.
//
// The file separates entries by line feeds and keys from values by the first
// "=", with nothing escaped. A set call whose key holds "=", a line feed or a
// carriage return, or whose value holds a line feed, is refused: the old value
// stays and the store does not become dirty.
class ConfigManager {
public:
    // Created on first use; saves once more at exit when a change is unsaved.
    static ConfigManager& getInstance();

    ConfigManager(const ConfigManager&) = delete;
    ConfigManager& operator=(const ConfigManager&) = delete;

    // An empty path means the default file (configPath). Loading merges the
    // file into the store; false when the file cannot be opened.
    bool loadConfig(const std::string& path);
    // Writes every entry to path + ".tmp", then renames it over path, so the
    // old file is never left half written. With an empty path and nothing
    // dirty, returns true without touching the disk.
    bool saveConfig(const std::string& path);

    void setString(const std::string& key, const std::string& value);
    [[nodiscard]] std::string getString(const std::string& key, const std::string& defaultValue) const;
    void setInt(const std::string& key, int32_t value);
    [[nodiscard]] int32_t getInt(const std::string& key, int32_t defaultValue) const;
    // Stored with six digits after the point.
    void setFloat(const std::string& key, float value);
    [[nodiscard]] float getFloat(const std::string& key, float defaultValue) const;
    // Stored as "true" or "false"; read as true only for "true", "1" or "yes".
    void setBool(const std::string& key, bool value);
    [[nodiscard]] bool getBool(const std::string& key, bool defaultValue) const;

    // HOME + "/.config/Velmora"; empty when HOME is not set. Takes no lock.
    [[nodiscard]] std::string getConfigDirectory() const;
    [[nodiscard]] std::string getConfigPath() const;

    // Accessors of the built-in entries.
    [[nodiscard]] std::string getAsioDriverName() const;
    void setAsioDriverName(const std::string& value);
    [[nodiscard]] int32_t getSampleRate() const;
    void setSampleRate(int32_t value);
    [[nodiscard]] int32_t getBufferSize() const;
    void setBufferSize(int32_t value);
    void setMediaFormat(int32_t format, int32_t bitDepth);
    [[nodiscard]] int32_t getMediaFormat() const;
    [[nodiscard]] int32_t getMediaBitDepth() const;
    [[nodiscard]] std::string getRecordingDirectory() const;
    void setRecordingDirectory(const std::string& value);

    // For tests and fuzzing only, which need a store as fresh as at start-up
    // many times in one process: every entry is dropped, the built-in ones are
    // put back and nothing is dirty. The path stays. The program never calls it.
    void resetForTests();

private:
    ConfigManager();
    ~ConfigManager();

    void putBuiltInValues();

    std::map<std::string, std::string> values;
    std::string configPath;
    bool dirty = false;
    mutable std::mutex mutex;
};
