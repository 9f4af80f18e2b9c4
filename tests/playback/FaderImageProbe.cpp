#include <QCoreApplication>

#include <cstdio>

#include "FaderSlider.h"

// Prints where a fader looks for its knob image when the executable stands
// where this program was copied to.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::printf("%s\n", FaderSlider::findFaderImagePath().toUtf8().constData());
    return 0;
}
