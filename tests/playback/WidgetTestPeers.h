#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "MeterWidget.h"
#include "WaveformWidget.h"

// Friends of the meter and the waveform view: tests read their state here
// instead of widening their interfaces.
struct MeterWidgetTestPeer {
    static float level(const MeterWidget& m) { return m.level; }
    static int peakHold(const MeterWidget& m) { return m.peakHold; }
    static int clipTicks(const MeterWidget& m) { return m.clipTicks; }
    static bool clipLatched(const MeterWidget& m) { return m.clipLatched; }
};

struct WaveformWidgetTestPeer {
    static const std::vector<std::pair<float, float>>& peaks(const WaveformWidget& w) { return w.peaks; }
    static double playbackPosition(const WaveformWidget& w) { return w.playbackPosition; }
    static double duration(const WaveformWidget& w) { return w.duration; }
    static int64_t totalFrames(const WaveformWidget& w) { return w.totalFrames; }
};
