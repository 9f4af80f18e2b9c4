// The input as an iXML chunk's text. The text-in, text-out updater changes
// nothing but the edited elements, and all edits at once give the single
// edits applied in order; written into a chunk, nothing lands outside it and
// a result that does not fit is refused.
#include "BwfMetadataReader.h"
#include "BwfMetadataWriter.h"
#include "FuzzEdits.h"
#include "FuzzSupport.h"
#include "IxmlUpdater.h"
#include "RecordText.h"

#include <sstream>
#include <utility>

namespace {

constexpr const char* kHarness = "ixml";
constexpr const char* kRootEnd = "</BWFXML>";

struct Allowed {
    std::string tag;
    std::string value;   // as written: escaped
};

// What one edit may do to the text: set the content of its elements to its
// values, insert one of them before the root end tag, or (clearing the wild
// track flag) erase the WILD_TRACK element.
struct EditShape {
    std::vector<Allowed> contents;
    bool insertable = false;
    bool erasesWildTrack = false;
};

std::string lowerAscii(std::string s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Whether `after` is `before` with only what `shape` allows changed: walks
// both texts together and, at each difference, accounts for it as one
// element's new content, one inserted element or one erased element.
bool changedOnlyAsAllowed(const std::string& before, const std::string& after, const EditShape& shape,
                          size_t& badAt)
{
    size_t i = 0;
    size_t k = 0;
    for (;;) {
        while (i < before.size() && k < after.size() && before[i] == after[k]) {
            ++i;
            ++k;
        }
        if (i == before.size() && k == after.size())
            return true;
        badAt = i;

        // New content of an element whose start tag lies before the difference.
        bool accounted = false;
        const size_t lt = i > 0 ? before.rfind('<', i - 1) : std::string::npos;
        const size_t gt = lt == std::string::npos ? std::string::npos : before.find('>', lt);
        if (gt != std::string::npos && gt < i) {
            const std::string tag = before.substr(lt + 1, gt - lt - 1);
            const std::string close = "</" + tag + ">";
            const size_t c = gt + 1;
            const size_t j = before.find('<', c);
            const size_t cAfter = k - (i - c);
            const size_t jAfter = after.find('<', cAfter);
            if (j != std::string::npos && before.compare(j, close.size(), close) == 0 && jAfter != std::string::npos
                && after.compare(jAfter, close.size(), close) == 0) {
                const std::string content = after.substr(cAfter, jAfter - cAfter);
                for (const Allowed& a : shape.contents) {
                    if (a.tag == tag && a.value == content) {
                        accounted = true;
                        i = j;
                        k = jAfter;
                        break;
                    }
                }
            }
        }
        if (accounted)
            continue;

        if (shape.insertable && before.compare(i, 9, kRootEnd) == 0) {
            for (const Allowed& a : shape.contents) {
                const std::string inserted = "  <" + a.tag + ">" + a.value + "</" + a.tag + ">\n";
                if (after.compare(k, inserted.size(), inserted) == 0) {
                    accounted = true;
                    k += inserted.size();
                    break;
                }
            }
        }
        if (accounted)
            continue;

        if (shape.erasesWildTrack) {
            const size_t e0 = before.rfind("<WILD_TRACK>", i);
            const size_t e1 = e0 == std::string::npos ? e0 : before.find("</WILD_TRACK>", e0);
            if (e1 != std::string::npos && k >= i - e0) {
                k -= i - e0;
                i = e1 + 13;
                continue;
            }
        }
        return false;
    }
}

// One record of changes per requested edit, in the order the updater applies
// them, each with what it may do to the text.
std::vector<std::pair<BwfMetadata, EditShape>> singleEdits(const BwfMetadata& current, const BwfMetadata& e)
{
    std::vector<std::pair<BwfMetadata, EditShape>> out;
    auto base = [&current] {
        BwfMetadata r;
        r.circled = current.circled;
        r.wildTrack = current.wildTrack;
        return r;
    };
    const struct {
        std::string BwfMetadata::*field;
        const char* tag;
    } texts[] = {
        {&BwfMetadata::notes, "NOTE"}, {&BwfMetadata::scene, "SCENE"}, {&BwfMetadata::tape, "TAPE"},
        {&BwfMetadata::take, "TAKE"},  {&BwfMetadata::project, "PROJECT"},
    };
    for (const auto& t : texts) {
        if ((e.*t.field).empty())
            continue;
        BwfMetadata r = base();
        r.*t.field = e.*t.field;
        out.push_back({r, {{{t.tag, IxmlUpdater::escape(e.*t.field)}}, true, false}});
    }
    if (e.circled != current.circled) {
        BwfMetadata r = base();
        r.circled = e.circled;
        out.push_back({r, {{{"CIRCLED", e.circled ? "TRUE" : "FALSE"}}, true, false}});
    }
    if (e.wildTrack != current.wildTrack) {
        BwfMetadata r = base();
        r.wildTrack = e.wildTrack;
        out.push_back({r, {{{"WILD_TRACK", "TRUE"}}, e.wildTrack, !e.wildTrack}});
    }
    for (size_t n = 0; n < e.tracks.size(); ++n) {
        BwfMetadata r = base();
        r.tracks.assign(current.tracks.begin(), current.tracks.begin() + std::min(n, current.tracks.size()));
        r.tracks.push_back(e.tracks[n]);
        out.push_back({r,
                       {{{"NAME", IxmlUpdater::escape(e.tracks[n].name)},
                         {"FUNCTION", IxmlUpdater::escape(e.tracks[n].function)}},
                        false,
                        false}});
    }
    if (e.timeReference != 0) {
        BwfMetadata r = base();
        r.timeReference = e.timeReference;
        const std::string high = std::to_string(e.timeReference >> 32);
        const std::string low = std::to_string(e.timeReference & 0xFFFFFFFFu);
        EditShape shape;
        for (const char* tag : {"TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI", "BWF_TIME_REFERENCE_HIGH"}) {
            shape.contents.push_back({tag, high});
            shape.contents.push_back({lowerAscii(tag), high});
        }
        for (const char* tag : {"TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO", "BWF_TIME_REFERENCE_LOW"}) {
            shape.contents.push_back({tag, low});
            shape.contents.push_back({lowerAscii(tag), low});
        }
        out.push_back({r, shape});
    }
    return out;
}

void checkText(const std::string& text, const BwfMetadata& current, const BwfMetadata& edited)
{
    std::string all = text;
    const bool allChanged = IxmlUpdater::apply(all, current, edited);
    if (allChanged != (all != text))
        fuzz::fail(kHarness, "apply's result does not tell whether the text changed");

    std::string stepwise = text;
    for (const auto& [single, shape] : singleEdits(current, edited)) {
        const std::string before = stepwise;
        IxmlUpdater::apply(stepwise, current, single);
        size_t badAt = 0;
        if (!changedOnlyAsAllowed(before, stepwise, shape, badAt))
            fuzz::fail(kHarness, "text outside the edited elements changed near byte " + std::to_string(badAt)
                           + " for:\n" + fuzz::recordText(single, false));
    }
    if (stepwise != all)
        fuzz::fail(kHarness, "all edits at once differ from the single edits in order:\n" + fuzz::recordText(edited, false));
}

bool isFill(char c)
{
    return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string withoutFill(std::string s)
{
    while (!s.empty() && isFill(s.back()))
        s.pop_back();
    return s;
}

void checkChunk(const std::string& text, const BwfMetadata& current, const BwfMetadata& edited)
{
    // Guard bytes on both sides of the chunk, unlike anything a write puts there.
    const std::string guard(37, '\xA5');
    const std::string file = guard + text + guard;
    std::stringstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    const bool result = BwfMetadataWriter::updateIxmlFields(stream, static_cast<uint32_t>(guard.size()),
                                                            static_cast<uint32_t>(text.size()), current, edited);
    const std::string after = stream.str();
    if (after.size() != file.size() || after.compare(0, guard.size(), guard) != 0
        || after.compare(after.size() - guard.size(), guard.size(), guard) != 0)
        fuzz::fail(kHarness, "a write reached outside the chunk");
    if (!result && after != file)
        fuzz::fail(kHarness, "false, but the chunk changed");
    const std::string written = after.substr(guard.size(), text.size());

    // With a plain chunk (one root element, then only fill), the written text
    // is the updater's, whole: with the new start or, when that would not
    // read back, without it. A result longer than the chunk must be refused.
    const std::string stripped = withoutFill(text);
    const bool plain = stripped.size() >= 9 && stripped.compare(stripped.size() - 9, 9, kRootEnd) == 0
        && stripped.find(kRootEnd) == stripped.size() - 9;
    if (!plain)
        return;
    std::string full = text;
    IxmlUpdater::apply(full, current, edited);
    std::string fieldsOnly = text;
    IxmlUpdater::applyFields(fieldsOnly, current, edited);
    const std::string a = withoutFill(full);
    const std::string b = withoutFill(fieldsOnly);
    if (result && written != text) {
        const std::string w = withoutFill(written);
        if (w != a && w != b)
            fuzz::fail(kHarness, "the written text is not the updated text");
    }
    if (result && a.size() > text.size() && b.size() > text.size() && b != stripped)
        fuzz::fail(kHarness, "true for a result that does not fit the chunk");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    BwfMetadata current;
    BwfMetadataReader::parseIxml(text, current);

    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    const uint64_t newStart = (hash & 0x8000'0000u) ? (uint64_t{1} << 32) + 48'000 : current.timeReference + 48'000;

    for (unsigned edits : {unsigned{fuzz::kAll}, hash & fuzz::kAll}) {
        const BwfMetadata edited = fuzz::editsFor(current, edits, newStart);
        checkText(text, current, edited);
        checkChunk(text, current, edited);
    }
    return 0;
}
