#include "Corpus.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace corpus {

std::string filesDir()
{
    std::error_code ec;
    const fs::path dir = fs::path(QUILLOX_CORPUS_DIR) / "files";
    return fs::is_directory(dir, ec) ? dir.string() : std::string();
}

std::string file(const std::string& name)
{
    const std::string dir = filesDir();
    if (dir.empty())
        return {};
    std::error_code ec;
    const fs::path p = fs::path(dir) / name;
    return fs::is_regular_file(p, ec) ? p.string() : std::string();
}

std::vector<std::string> fileNames()
{
    std::vector<std::string> names;
    const std::string dir = filesDir();
    if (dir.empty())
        return names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace corpus
