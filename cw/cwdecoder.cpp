#include "cwdecoder.h"

#include "characterdecider.h"
#include "decimator.h"
#include "leveltracker.h"
#include "mixer.h"
#include "slottimer.h"
#include "spectrogram.h"
#include "tonetracker.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace vostrel::cw {

namespace {
constexpr double minRate = 8000.0;
constexpr double maxRate = 192000.0;
constexpr double plainlyKeyed = 8.0; // a slot's log-likelihood ratio
constexpr double toneJumpHz = 20.0;  // from one column to the next: the tone found again
constexpr double remixS = 1.5;       // columns mixed again, at most
} // namespace

// The chain, top to bottom: samples -> working rate -> spectrogram columns ->
// envelope at the tone -> dot slots -> likelihood ratios -> characters.
struct CwDecoder::Impl
{
    Impl(double sampleRate, TextSink sink, const LineGrammar &grammar)
        : decimator(sampleRate)
        , spectrogram(decimator.workRate())
        , tone(spectrogram.binHz(), spectrogram.firstBinHz(), spectrogram.bins(),
               spectrogram.columnPeriodS())
        , mixer(std::make_unique<Mixer>(decimator.workRate()))
        , timer(spectrogram.columnPeriodS())
        , decider(std::move(sink), grammar)
        , kept(static_cast<std::int64_t>(std::ceil(10.0 * decimator.workRate())))
    {
        samples.resize(static_cast<std::size_t>(kept));
    }

    void keep(std::span<const float> work)
    {
        for (float x : work)
            samples[static_cast<std::size_t>(samplesIn++ % kept)] = x;
    }
    // The samples of column t: a hop centred where its spectrum window is.
    std::span<const float> hopOf(std::int64_t t)
    {
        const std::int64_t hop = spectrogram.hop();
        const std::int64_t first = (t + 1) * hop - spectrogram.window() / 2 - hop / 2;
        hopSamples.clear();
        for (std::int64_t i = first; i < first + hop; ++i)
            hopSamples.push_back(i >= 0 && i < samplesIn && i >= samplesIn - kept
                                     ? samples[static_cast<std::size_t>(i % kept)]
                                     : 0.0f);
        return hopSamples;
    }

    void onColumn(std::span<const float> column)
    {
        envelope.clear();
        tone.push(column, spectrogram.spectrum(), envelope);
        onEnvelope();
    }
    void onEnvelope()
    {
        slots.clear();
        for (const EnvelopeSample &e : envelope) {
            const std::int64_t t = columnsOut++;
            if (t > 0 && std::abs(e.toneHz - lastToneHz) > toneJumpHz)
                remix(t, e.toneHz);
            lastToneHz = e.toneHz;
            timer.push(e.power, mixer->column(hopOf(t), e.toneHz), slots);
        }
        onSlots();
    }
    // The tone was found again after a pause in which the following had
    // wandered off: the columns not yet cut into slots are mixed again at the
    // tone found, so a frame's first characters are heard at its tone.
    void remix(std::int64_t t, double toneHz)
    {
        const auto back
            = static_cast<std::int64_t>(std::lround(remixS / spectrogram.columnPeriodS()));
        auto fresh = std::make_unique<Mixer>(decimator.workRate());
        for (std::int64_t u = std::max(timer.firstUncut(), t - back); u < t; ++u)
            timer.replaceBaseband(u, fresh->column(hopOf(u), toneHz));
        mixer = std::move(fresh); // phase-continuous from here on
    }
    void onSlots()
    {
        for (const Slot &s : slots) {
            llrs.clear();
            // Noise taken for keying after a frame's end wears the keyed level
            // down: in the pause the levels return to those of the frame's last
            // plainly keyed slot, and stay there until the next frame.
            if (s.paused && !inPause && keyedLevels)
                level = *keyedLevels;
            inPause = s.paused;
            level.freeze(s.paused);
            level.push(s.energy, llrs);
            if (!s.paused
                && std::any_of(llrs.begin(), llrs.end(), [](double l) { return l > plainlyKeyed; }))
                keyedLevels = level;
            dotS = s.dotS;
            for (double l : llrs)
                decider.push(l, dotS);
        }
    }

    Decimator decimator;
    Spectrogram spectrogram;
    ToneTracker tone;
    std::unique_ptr<Mixer> mixer;
    SlotTimer timer;
    LevelTracker level;
    std::optional<LevelTracker> keyedLevels; // as they were after the last plainly keyed slot
    bool inPause = false;
    CharacterDecider decider;
    std::int64_t kept = 0; // working-rate samples kept for the mixer
    std::vector<float> samples;
    std::int64_t samplesIn = 0;
    std::vector<float> hopSamples;
    std::int64_t columnsOut = 0;
    double lastToneHz = 0.0;
    std::vector<float> work;
    std::vector<EnvelopeSample> envelope;
    std::vector<Slot> slots;
    std::vector<double> llrs;
    double dotS = 0.0;
    bool finished = false;
};

CwDecoder::CwDecoder(double sampleRate, TextSink sink, const LineGrammar &grammar)
{
    if (!(sampleRate >= minRate && sampleRate <= maxRate))
        throw std::invalid_argument("the sample rate must be 8 to 192 kHz");
    m_impl = std::make_unique<Impl>(sampleRate, std::move(sink), grammar);
}

CwDecoder::~CwDecoder() = default;

void CwDecoder::process(std::span<const float> samples)
{
    Impl &d = *m_impl;
    if (d.finished)
        return;
    // Bounded work per call, whatever the block size.
    constexpr std::size_t chunk = 1 << 15;
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
        const auto part = samples.subspan(at, std::min(chunk, samples.size() - at));
        d.work.clear();
        d.decimator.process(part, d.work);
        for (float &x : d.work) {
            if (!std::isfinite(x))
                x = 0.0f; // a broken sample must not poison the averages
        }
        d.keep(d.work);
        d.spectrogram.process(d.work, [&d](std::span<const float> c) { d.onColumn(c); });
    }
}

void CwDecoder::finish()
{
    Impl &d = *m_impl;
    if (d.finished)
        return;
    d.finished = true;
    d.envelope.clear();
    d.tone.flush(d.envelope);
    d.onEnvelope();
    d.slots.clear();
    d.timer.flush(d.slots);
    d.onSlots();
    d.llrs.clear();
    d.level.flush(d.llrs);
    for (double l : d.llrs)
        d.decider.push(l, d.dotS > 0 ? d.dotS : 1.2 / 22);
    d.decider.flush();
}

DecoderStatus CwDecoder::status() const
{
    const Impl &d = *m_impl;
    DecoderStatus s;
    s.locked = d.tone.locked() && d.timer.locked();
    s.toneHz = d.tone.locked() ? d.tone.toneHz() : 0.0;
    s.wpm = d.timer.wpm();
    if (d.level.started()) {
        // Keyed over noise energy of a slot's samples, to a power ratio in
        // 2500 Hz: the slot sums 0.8 dot of samples, noise fills fs/2. The
        // keyed level is followed a little under the slots' mean and the tone's
        // edges and residual offset take from the sum: measured against known
        // signals from 8 to 48 kHz and -6 to 20 dB, that falls short by 2.6 dB.
        constexpr double shortfallDb = 2.6;
        const double excess = std::max(d.level.contrast() - 1.0, 1e-3);
        const double samplesPerSlot = 0.8 * d.dotS * d.decimator.workRate();
        s.levelDb
            = samplesPerSlot > 0
                  ? 10.0 * std::log10(excess / samplesPerSlot * d.decimator.workRate() / 5000.0)
                        + shortfallDb
                  : 0.0;
    }
    return s;
}

} // namespace vostrel::cw
