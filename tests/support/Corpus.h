#pragma once

#include <string>
#include <vector>

// The shared folder of real recorder files. Tests that need it skip with a
// clear message when it is absent; the files are read in place, never copied
// into the repository.
namespace corpus {

// Folder holding the files (…/corpus/files), or empty when absent.
std::string filesDir();
// Full path of one corpus file, or empty when the folder or file is absent.
std::string file(const std::string& name);
// Every file name in the folder, sorted.
std::vector<std::string> fileNames();
// One value that EXPECTED.tsv (beside the files folder) states for `field`,
// per file: globs and comma-separated lists in its file column are expanded
// over the folder, in the table's order. Empty when the table is absent.
struct ExpectedValue {
    std::string file;
    std::string value;
};
std::vector<ExpectedValue> expectedValues(const std::string& field);
// The message a test skips with when the corpus is not there.
inline const char* kMissing = "corpus folder ../shared/corpus/files is absent; real-file tests skipped";

} // namespace corpus
