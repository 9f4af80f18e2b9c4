/*
 * Finds the corpus folder under QUILLOX_CORPUS_DIR anew on each call and reports absence as an
 * empty result, so callers can test for it and skip. The other lookups start from filesDir().
 * expectedValues() joins the rows of the table with the names from fileNames(), so an expectation
 * appears only for a file that is really there.
 */
#include "Corpus.h"

#include <algorithm>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace corpus {

std::string filesDir()
{
    std::error_code ec;
    const fs::path dir = fs::path(QUILLOX_CORPUS_DIR) / "files";
    // With the error_code overload a failed lookup gives an empty string instead of an exception.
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

std::vector<ExpectedValue> expectedValues(const std::string& field)
{
    std::vector<ExpectedValue> out;
    const std::string dir = filesDir();
    if (dir.empty())
        return out;
    std::ifstream in(fs::path(dir).parent_path() / "EXPECTED.tsv");
    const std::vector<std::string> names = fileNames();
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream columns(line);
        std::string files, name, value;
        // Skips rows of other fields and rows short of three tab-separated columns. A row ending
        // right after the second tab is skipped too, since the third getline then reads nothing.
        if (!std::getline(columns, files, '\t') || !std::getline(columns, name, '\t') || name != field
            || !std::getline(columns, value, '\t'))
            continue;
        std::stringstream list(files);
        std::string part;
        while (std::getline(list, part, ',')) {
            const size_t b = part.find_first_not_of(' ');
            const size_t e = part.find_last_not_of(' ');
            if (b == std::string::npos)
                continue;
            part = part.substr(b, e - b + 1);
            // A file that matches two patterns of one list is added twice.
            for (const std::string& candidate : names)
                if (fnmatch(part.c_str(), candidate.c_str(), 0) == 0)
                    out.push_back({candidate, value});
        }
    }
    return out;
}

} // namespace corpus
