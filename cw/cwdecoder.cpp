#include "cwdecoder.h"

#include "characterdecider.h"
#include "decimator.h"
#include "elementtimer.h"
#include "impulseblanker.h"
#include "keyingruns.h"
#include "leveltracker.h"
#include "linechooser.h"
#include "mixer.h"
#include "slottimer.h"
#include "spectrogram.h"
#include "tonemedian.h"
#include "tonetracker.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <stdexcept>

namespace vostrel::cw {

namespace {
constexpr double minRate = 8000.0;
constexpr double maxRate = 192000.0;
constexpr double statusBandHz = 2500.0; // the level as radio amateurs state it
// The first line waits this long to learn whether the signal is strong and
// its keying's timing, within the history the slot timer keeps.
constexpr double firstLineWaitS = 10.0;
// How often a dash fades into the noise for a moment (spin fading, an AGC
// pumping); the grid's slots keep the level, so a dip is left to the frame's
// grammar to judge. The runs' slots keep only the decision.
constexpr double dipInDash = 0.05;
// A recording's grid mixes each column at the tracked tone's median over this
// either side: longer than the tracker's strays near the noise; where a
// drifting tone turns back, the median falls short of the turn by the drift
// over half of this (10 Hz at 50 Hz/s). Live, a frame must be whole within a
// second of its end, and the median's delay would come on top of the rest.
constexpr double recordingToneHalfWindowS = 0.4;
// Then at that median's own median over this either side, where the two stand
// within steadyApartHz: a slot's phase is foretold from the slots around it,
// and the tone left over after mixing must turn their phases steadily. The
// first median still wanders by a few hertz near the noise; where it stands
// further from the second, the tone moved.
constexpr double steadyToneHalfWindowS = 2.0;
constexpr double steadyApartHz = 10.0;
} // namespace

// The chain, top to bottom: samples -> working rate -> spectrogram columns ->
// columns with clicks and bursts blanked -> envelope at the tone -> the tone's
// median, and a steadier one (recordings) -> baseband at that tone -> dot
// slots -> likelihood ratios (a recording's with the phase foretold) ->
// characters; beside the dot slots, for a strong signal: envelope ->
// keyed runs -> slots of learnt timing -> characters; between lines, one of
// the two readings is chosen for the next.
struct CwDecoder::Impl
{
    Impl(double sampleRate, TextSink sink, const LineGrammar &grammar, Pace pace)
        : decimator(sampleRate)
        , spectrogram(decimator.workRate())
        , blanker(spectrogram.bins(), spectrogram.window() / spectrogram.hop(),
                  spectrogram.columnPeriodS())
        , tone(spectrogram.binHz(), spectrogram.firstBinHz(), spectrogram.bins(),
               spectrogram.columnPeriodS())
        , toneMedian(spectrogram.columnPeriodS(),
                     pace == Pace::Recording ? recordingToneHalfWindowS : 0.0)
        , steadyTone(spectrogram.columnPeriodS(),
                     pace == Pace::Recording ? steadyToneHalfWindowS : 0.0, steadyApartHz)
        , mixer(decimator.workRate(), spectrogram.hop(), spectrogram.window())
        , timer(spectrogram.columnPeriodS())
        , level(pace == Pace::Recording ? LevelTracker::Reading::Phase
                                        : LevelTracker::Reading::Energy)
        , keying(spectrogram.columnPeriodS())
        , chooser(std::move(sink), grammar)
        , gridDecider([this](std::string_view t,
                             double endS) { chooser.push(LineChooser::Source::Grid, t, endS); },
                      grammar, dipInDash)
        , runsDecider([this](std::string_view t,
                             double endS) { chooser.push(LineChooser::Source::Runs, t, endS); },
                      grammar)
    {
    }

    void onColumn(std::span<const float> column)
    {
        envelope.clear();
        const BlankedColumn c = blanker.push(column, spectrogram.spectrum());
        tone.push(c.power, c.spectrum, envelope, c.heard);
        onEnvelope();
        forward();
    }
    void onEnvelope()
    {
        runs.clear();
        steadied.clear();
        for (const EnvelopeSample &e : envelope) {
            keying.push(e, spectrogram.columnTimeS(static_cast<double>(envelopeColumns++)), runs);
            medians.clear();
            toneMedian.push(e, medians);
            steady();
        }
        onRuns();
        onSteadied();
    }
    // The columns at the tone's median go on to the steadier tone.
    void steady()
    {
        for (const EnvelopeSample &m : medians)
            steadyTone.push(m, steadied);
    }
    void onSteadied()
    {
        slots.clear();
        for (const EnvelopeSample &e : steadied) {
            mixed.clear();
            mixer.push(e, timer.firstUncut(), mixed);
            timer.push(e.power, mixed, slots);
        }
        onSlots();
    }
    void onRuns()
    {
        ratios.clear();
        for (const KeyingRun &r : runs)
            elements.push(r, ratios);
        for (const SlotRatio &r : ratios)
            runsDecider.push(r.llr, r.dotS, r.endS);
    }
    // The grid reads a weak signal; runs of learnt timing a strong one, unless
    // it fades deeply (spin fading) or its lines have lately fitted the
    // grammar worse than the grid's. The
    // first line waits a while for the signal's strength and timing.
    void forward(bool atEnd = false)
    {
        using Source = LineChooser::Source;
        const double nowS = spectrogram.columnTimeS(static_cast<double>(envelopeColumns));
        std::optional<Source> wanted
            = keying.strong() && elements.clean() && !level.fadingDeeply() && chooser.lead() >= 0
                  ? Source::Runs
                  : Source::Grid;
        if (!atEnd && !(keying.strong() && elements.clean()) && nowS < firstLineWaitS)
            wanted.reset();
        chooser.take(wanted, nowS);
    }
    void onSlots()
    {
        for (const Slot &s : slots) {
            llrs.clear();
            slotEnds.push_back(spectrogram.columnTimeS(s.end));
            level.push(s, llrs);
            dotS = s.dotS;
            decide();
        }
    }
    // The level tracker may hold slots back: their times wait in slotEnds.
    void decide()
    {
        for (const SlotLlr &l : llrs) {
            const double endS = slotEnds.empty() ? 0.0 : slotEnds.front();
            if (!slotEnds.empty())
                slotEnds.pop_front();
            gridDecider.push(l, dotS > 0 ? dotS : 1.2 / 22, endS);
        }
    }

    Decimator decimator;
    Spectrogram spectrogram;
    ImpulseBlanker blanker;
    ToneTracker tone;
    ToneMedian toneMedian;
    ToneMedian steadyTone;
    Mixer mixer;
    SlotTimer timer;
    LevelTracker level;
    KeyingRuns keying;
    ElementTimer elements;
    LineChooser chooser;
    CharacterDecider gridDecider;
    CharacterDecider runsDecider;
    std::vector<float> input;
    std::vector<float> work;
    std::vector<EnvelopeSample> envelope;
    std::vector<EnvelopeSample> medians;  // at the tone's median
    std::vector<EnvelopeSample> steadied; // and at the steadier one, for the grid
    std::vector<Baseband> mixed;
    std::vector<Slot> slots;
    std::vector<SlotLlr> llrs;
    std::vector<KeyingRun> runs;
    std::vector<SlotRatio> ratios;
    std::int64_t envelopeColumns = 0;
    std::deque<double> slotEnds; // where the slots in the level tracker end, seconds
    double dotS = 0.0;
    bool finished = false;
};

CwDecoder::CwDecoder(double sampleRate, TextSink sink, const LineGrammar &grammar, Pace pace)
{
    if (!(sampleRate >= minRate && sampleRate <= maxRate))
        throw std::invalid_argument("the sample rate must be 8 to 192 kHz");
    m_impl = std::make_unique<Impl>(sampleRate, std::move(sink), grammar, pace);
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
        d.input.assign(part.begin(), part.end());
        ImpulseBlanker::guard(d.input);
        d.work.clear();
        d.decimator.process(d.input, d.work);
        d.mixer.keep(d.work);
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
    d.medians.clear();
    d.toneMedian.flush(d.medians);
    d.steadied.clear();
    d.steady();
    d.steadyTone.flush(d.steadied);
    d.onSteadied();
    d.slots.clear();
    d.timer.flush(d.slots);
    d.onSlots();
    d.llrs.clear();
    d.level.flush(d.llrs);
    d.decide();
    d.runs.clear();
    d.keying.flush(d.runs);
    d.onRuns();
    d.ratios.clear();
    d.elements.flush(d.ratios);
    for (const SlotRatio &r : d.ratios)
        d.runsDecider.push(r.llr, r.dotS, r.endS);
    d.gridDecider.flush();
    d.runsDecider.flush();
    d.forward(true);
    d.chooser.flush();
}

DecoderStatus CwDecoder::status() const
{
    const Impl &d = *m_impl;
    DecoderStatus s;
    // Whichever timing reads the signal now.
    const bool byRuns = d.chooser.active() == LineChooser::Source::Runs && d.elements.ready();
    s.locked = d.tone.locked() && (byRuns || d.timer.locked());
    s.toneHz = d.tone.locked() ? d.tone.toneHz() : 0.0;
    s.wpm = byRuns ? d.elements.wpm() : d.timer.wpm();
    if (d.level.started())
        s.levelDb = d.level.snrDb(statusBandHz);
    return s;
}

} // namespace vostrel::cw
