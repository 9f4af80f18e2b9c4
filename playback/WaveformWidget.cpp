#include "WaveformWidget.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>

#include "WavFileReader.h"

namespace {

constexpr int64_t kMaxBars = 1000;
// Frames per read: few enough reads that they cost about what cat pays, and
// for a typical 8-track file the raw bytes still fit a core's L2 cache.
constexpr int kBlockFrames = 16384;

// Largest |value| of any bar; bars are scaled by its inverse when it is above
// 0.001, so a quiet file still fills the view and silence stays flat.
void normalise(std::vector<std::pair<float, float>>& peaks)
{
    float m = 0.0f;
    for (const auto& [lo, hi] : peaks)
        m = std::max({m, std::fabs(lo), std::fabs(hi)});
    if (m > 0.001f) {
        const float scale = 1.0f / m;
        for (auto& [lo, hi] : peaks) {
            lo *= scale;
            hi *= scale;
        }
    }
}

// A NaN or infinite sample (a damaged float file) is left out of the bars:
// taken as 0, which no bar's range, always holding 0, can notice. One
// infinity would otherwise scale every other bar to nothing.
float barSample(float v)
{
    return std::fabs(v) <= std::numeric_limits<float>::max() ? v : 0.0f;
}

// lo = the smallest of lo and the samples, hi = the largest, for finite lo
// and hi; NaN is never taken. Eight independent lanes keep the compare
// chains short, and since neither -0.0 nor NaN can enter a lane, the lanes'
// order does not change the result.
template <bool SkipInfinity>
void rangeOf(const float* s, int count, float& lo, float& hi)
{
    constexpr int kLanes = 8;
    float l[kLanes];
    float h[kLanes];
    for (int k = 0; k < kLanes; ++k) {
        l[k] = lo;
        h[k] = hi;
    }
    auto take = [](float v) { return SkipInfinity ? barSample(v) : v; };
    int i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (int k = 0; k < kLanes; ++k) {
            const float v = take(s[i + k]);
            l[k] = v < l[k] ? v : l[k];
            h[k] = v > h[k] ? v : h[k];
        }
    }
    for (; i < count; ++i) {
        const float v = take(s[i]);
        l[0] = v < l[0] ? v : l[0];
        h[0] = v > h[0] ? v : h[0];
    }
    for (int k = 0; k < kLanes; ++k) {
        lo = l[k] < lo ? l[k] : lo;
        hi = h[k] > hi ? h[k] : hi;
    }
}

// The range of the finite samples. Infinities are rare enough that the run
// is scanned again only when one turned up, which keeps the common scan at
// two compares a sample.
void extendRange(const float* s, int count, float& lo, float& hi)
{
    float l = lo;
    float h = hi;
    rangeOf<false>(s, count, l, h);
    if (std::isinf(l) || std::isinf(h)) {
        l = lo;
        h = hi;
        rangeOf<true>(s, count, l, h);
    }
    lo = l;
    hi = h;
}

} // namespace

WaveformWidget::WaveformWidget(QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(80);
    setMaximumHeight(120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

bool WaveformWidget::loadFile(const std::string& path)
{
    peaks.clear();
    playbackPosition = 0.0;
    duration = 0.0;
    totalFrames = 0;
    update();

    WavFileReader reader;
    if (!reader.open(path))
        return false;
    totalFrames = reader.totalFrames;
    duration = reader.getDuration();
    if (totalFrames < 1 || reader.channels < 1) {
        reader.close();
        return false;
    }

    // The bars of n samples are min(n, 1000) buckets of n / buckets samples
    // each, the tail beyond the last bucket left out. With n known before
    // reading, each block adds straight into its buckets, and reading stops
    // where the last bucket ends.
    const int64_t n = reader.framesHeld();
    if (n < 1) {
        // A header whose frames are not in the file: nothing to read, no bars.
        reader.close();
        return true;
    }
    const int64_t buckets = std::min(n, kMaxBars);
    const int64_t per = std::max<int64_t>(n / buckets, 1);
    const int64_t covered = buckets * per;
    std::vector<std::pair<float, float>> built(static_cast<size_t>(buckets), {0.0f, 0.0f});

    // Channel 0 only: the reader converts nothing else.
    std::vector<float> block(kBlockFrames);
    int64_t frame = 0;
    size_t bucket = 0;
    int64_t leftInBucket = per;
    while (frame < covered && !reader.isAtEnd()) {
        const int want = static_cast<int>(std::min<int64_t>(kBlockFrames, covered - frame));
        const int got = reader.readFrames(block.data(), want, 1);
        if (got < 1)
            break;
        const float* s = block.data();
        int left = got;
        while (left > 0) {
            // The run of this block that falls into the current bucket.
            const int run = static_cast<int>(std::min<int64_t>(left, leftInBucket));
            auto& [lo, hi] = built[bucket];
            extendRange(s, run, lo, hi);
            s += run;
            left -= run;
            leftInBucket -= run;
            if (leftInBucket == 0) {
                ++bucket;
                leftInBucket = per;
            }
        }
        frame += got;
    }
    reader.close();

    // A read that failed part-way leaves buckets unread: keep only those
    // that hold samples.
    const int64_t filled = frame / per + (frame % per != 0 ? 1 : 0);
    built.resize(static_cast<size_t>(std::min(filled, buckets)));
    normalise(built);
    peaks = std::move(built);
    update();
    return true;
}

void WaveformWidget::generatePeaks(const std::vector<float>& samples)
{
    peaks.clear();
    const auto n = static_cast<int64_t>(samples.size());
    if (n == 0)
        return;
    const int64_t buckets = std::min(n, kMaxBars);
    const int64_t per = std::max<int64_t>(n / buckets, 1);
    peaks.reserve(static_cast<size_t>(buckets));
    for (int64_t b = 0; b < buckets; ++b) {
        float lo = 0.0f;
        float hi = 0.0f;
        const int64_t end = std::min(b * per + per, n);
        for (int64_t i = b * per; i < end; ++i) {
            lo = std::min(lo, barSample(samples[static_cast<size_t>(i)]));
            hi = std::max(hi, barSample(samples[static_cast<size_t>(i)]));
        }
        peaks.emplace_back(lo, hi);
    }
    normalise(peaks);
}

void WaveformWidget::setPlaybackPosition(double position)
{
    const double p = std::clamp(position, 0.0, 1.0);
    // Polled every 50 ms: repaint only for a visible move.
    if (std::fabs(p - playbackPosition) <= 0.001)
        return;
    playbackPosition = p;
    update();
}

void WaveformWidget::clear()
{
    peaks.clear();
    playbackPosition = 0.0;
    duration = 0.0;
    totalFrames = 0;
    update();
}

void WaveformWidget::mousePressEvent(QMouseEvent* event)
{
    if (peaks.empty() || !(duration > 0.0) || event->button() != Qt::LeftButton)
        return;
    const double x = std::round(event->position().x());
    const double w = width();
    if (!(w > 0.0))
        return;
    emit seekRequested(std::clamp(x / w, 0.0, 1.0));
}

void WaveformWidget::paintEvent(QPaintEvent*)
{
    const int w = width();
    const int h = height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), QColor(26, 26, 26));

    if (peaks.empty()) {
        painter.setPen(QColor(80, 80, 80));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Select a file to view waveform"));
        return;
    }

    QLinearGradient gradient(0, 0, 0, h);
    gradient.setColorAt(0.0, QColor(0, 180, 220));
    gradient.setColorAt(0.5, QColor(0, 220, 180));
    gradient.setColorAt(1.0, QColor(0, 180, 220));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);

    const auto count = static_cast<float>(peaks.size());
    const float step = static_cast<float>(w) / count;
    const float barWidth = std::max(1.0f, step - 0.5f);
    const float amplitude = static_cast<float>(h - 10) * 0.5f;
    const int centre = h / 2;
    // Bars are finite and normalised; this guards the conversion to int all
    // the same, where NaN or a value beyond the int range is undefined.
    const float limit = static_cast<float>(h);
    auto pixels = [amplitude, limit](float v) {
        const float y = v * amplitude;
        return std::isnan(y) ? 0 : static_cast<int>(std::clamp(y, -limit, limit));
    };
    for (size_t i = 0; i < peaks.size(); ++i) {
        const int a = pixels(peaks[i].first);
        const int b = pixels(peaks[i].second);
        const qreal x = static_cast<qreal>(static_cast<float>(i) * step);
        if (b > a)
            painter.drawRect(QRectF(x, centre - b, barWidth, b - a));
        else
            painter.drawRect(QRectF(x, centre - 1, barWidth, 2));
    }

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.drawLine(0, centre, w, centre);

    if (playbackPosition > 0.0) {
        const int x = static_cast<int>(playbackPosition * w);
        painter.setPen(QPen(QColor(0, 255, 100), 2));
        painter.drawLine(x, 0, x, h);
    }

    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.drawRect(0, 0, w - 1, h - 1);
}

void WaveformWidget::resizeEvent(QResizeEvent*)
{
    update();
}
