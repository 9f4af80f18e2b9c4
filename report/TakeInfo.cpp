#include "TakeInfo.h"

// std::string::compare orders by char_traits<char>, which compares as
// unsigned bytes, so UTF-8 letters sort after every ASCII one.
bool compareTakes(const TakeInfo& a, const TakeInfo& b)
{
    if (const int c = a.fileId.compare(b.fileId); c != 0)
        return c < 0;
    if (const int c = a.scene.compare(b.scene); c != 0)
        return c < 0;
    return a.take.compare(b.take) < 0;
}
