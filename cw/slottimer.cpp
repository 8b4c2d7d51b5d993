#include "slottimer.h"

#include "pauses.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vostrel::cw {

namespace {

constexpr double keptS = 12.0; // the longest window fitted
// Kept, so a late fit still cuts the first characters: near the noise the
// first fit may come only a frame or two in (a frame at 22 wpm: 45 s).
constexpr double historyS = 96.0;
constexpr double edge = 0.05; // of a slot, left out at each end
constexpr double firstFitS = 3.0;
constexpr double everyS = 0.1;
constexpr int dotEvery = 10;    // the dot length every second
constexpr int relockEvery = 80; // every 8 s
constexpr double relockContrast = 2.0;
constexpr double lookaheadS = 0.1;
// Searched down to 9.5 wpm where the keying stands plainly over the noise
// and its runs tell a grid of twice the dot from the dot's. Nearer the
// noise, twice the dot of 19-23 wpm keying fits about as well as its own:
// the search stops at 11.5 wpm.
constexpr double minWpm = 9.5;
constexpr double minWpmNearNoise = 11.5;
constexpr double maxWpm = 36.0;
constexpr double findContrast = 3.5; // best score over the median score
constexpr double endContrast = 2.0;  // the same, when the input has ended: a short message
constexpr double followContrast = 1.5;
constexpr double phaseGain = 0.2;
constexpr double followGain = 0.1;
// Keying or not: the envelope's mean over the last half second, in units of
// the noise per bin, against thresholds no higher than a share of the keyed
// level (for an envelope whose noise is far below one).
constexpr double activityS = 0.5;
constexpr double keyedAbove = 1.8;
constexpr double quietBelow = 1.4;
constexpr double keyedShare = 0.3;
constexpr double quietShare = 0.25;
constexpr double keyedQuantile = 0.95;
constexpr double holdS = 1.0; // in a pause, slots are cut this far behind, so a new frame's are not
constexpr double settleS = 2.0; // of a new frame's keying, fitted for its phase before it is cut
constexpr double marginS = 0.2; // before the keying was seen, fitted too
// The searches for the dot length and grid phase.
constexpr int phases = 24;    // grid phases tried for one dot length
constexpr int phaseLanes = 4; // summed side by side
static_assert(phases % phaseLanes == 0);
constexpr int minSlotsFitted = 4;        // fewer slots in the window say nothing about a grid
constexpr int firstEstimateColumns = 64; // too little envelope for any fit before this
constexpr int levelStride = 4;     // every fourth column kept makes the keyed level's quantile
constexpr int wideSteps = 240;     // dot lengths tried from the slowest to the fastest speed, ...
constexpr double fineSpan = 0.005; // ... then within +-0.5 % of the best
constexpr int fineSteps = 10;
// A grid of half dots also fits a keying: the dot twice as long is searched
// within +-1 %, and taken while it scores at least this share of the shorter.
constexpr double doubleSpan = 0.01;
constexpr int doubleSteps = 16;
constexpr double doubleShare = 0.85;
// Fast light keying (dot 0.8, gap 1.2), smeared by the spectrogram's window,
// fits a grid of two dots as well as one, and slow light keying fits one of
// two thirds of a dot better: those slots are tidy too, but their runs are no
// Morse. On the dot's grid keyed runs are dots (one slot) and dashes (two to
// five), and most unkeyed runs between them are one slot; the likeness is the
// least of those three shares. Where the keying stands plainly over the noise
// the dot length is the best fit among the search's peaks whose runs are
// plainly like Morse, and a lock on a grid less like it gives way. Near the
// noise noise breaks the runs on any grid: the scores alone decide.
constexpr double plainKeyed = 15.0; // the keyed level over the noise per bin
constexpr int longestRun = 8;       // longer unkeyed runs are pauses, not gaps
constexpr int longestDash = 5;      // slots
constexpr int minRuns = 20;         // of each kind, to judge a grid by its runs
constexpr double clearlyMorse = 0.2;
constexpr double peakShare = 0.4; // peaks scoring less than this share of the best are not tried
constexpr std::size_t maxPeaks = 16;
constexpr double relockShare = 0.5; // and fits at least this share as well
constexpr double moreChanges = 1.2; // a coarser grid, merging elements, tells fewer
constexpr double lowQuantile = 0.1; // of the slot means: where the two clusters start
constexpr int clusterRounds = 10;
constexpr double sameDot = 0.05;     // a new fit nearer than 5 % is the dot length followed
constexpr double agreeingDot = 0.01; // two first fits within 1 % agree
// The dot length followed within +-2 % of the one locked.
constexpr double followSpan = 0.02;
constexpr int followSteps = 24;
constexpr double tinyScore = 1e-12; // a median of zero still asks for a positive best
// A strong tone fading 20 dB and back every second (spin fading) would be
// fitted on its loudest seconds alone, where a few characters fit a wrong dot
// length as well: its dot length is searched on the envelope compressed
// (logarithmic) above a knee well under the keyed level, so the troughs
// weigh too; the dot length found is then refined on the envelope as it is.
// Near the noise there is nothing to compress: the knee must stand well over
// the noise.
constexpr double kneeUnderKeyed = 30.0; // 15 dB
constexpr double kneeOverNoise = 10.0;  // in units of the noise per bin
} // namespace

SlotTimer::SlotTimer(double columnPeriodS)
    : m_periodS(columnPeriodS)
    , m_capacity(std::lround(historyS / columnPeriodS))
    , m_lookahead(std::lround(lookaheadS / columnPeriodS))
{
    m_ring.resize(static_cast<std::size_t>(m_capacity));
    m_baseband.resize(static_cast<std::size_t>(m_capacity));
}

float SlotTimer::at(std::int64_t index) const
{
    index = std::clamp(index, std::max<std::int64_t>(0, m_pushed - m_capacity), m_pushed - 1);
    return m_ring[static_cast<std::size_t>(index % m_capacity)];
}

SlotTimer::Fit SlotTimer::fit(double dot, std::int64_t from) const
{
    // The slot means over a grid spread most when its slots are purely keyed
    // or purely not. Shorter slots spread more whatever the phase, so the
    // score is how much the best phase beats the average phase: near zero
    // for a wrong dot length, large for the right one.
    if (!(dot > 0.0))
        return Fit{}; // no grid: a step of nothing would never end
    const auto n = static_cast<double>(m_prefix.size() - 1);
    const double *prefix = m_prefix.data();
    Fit best;
    best.dot = dot;
    double total = 0.0;
    double top = -1e300;
    // A few phases side by side, each summed exactly as alone: their sums do
    // not wait on each other.
    for (int group = 0; group < phases; group += phaseLanes) {
        std::array<double, phaseLanes> a{};
        std::array<double, phaseLanes> previous{};
        std::array<double, phaseLanes> sum{};
        std::array<double, phaseLanes> squares{};
        std::array<int, phaseLanes> count{};
        for (int l = 0; l < phaseLanes; ++l) {
            a[l] = dot * (group + l) / phases;
            previous[l] = prefix[static_cast<std::ptrdiff_t>(a[l])];
        }
        auto step = [&](int l) {
            const double to = prefix[static_cast<std::ptrdiff_t>(a[l] + dot)];
            const double slot = to - previous[l];
            previous[l] = to;
            sum[l] += slot;
            squares[l] += slot * slot;
            ++count[l];
            a[l] += dot;
        };
        // The latest phase ends first: all step together while it fits.
        while (a[phaseLanes - 1] + dot <= n)
            for (int l = 0; l < phaseLanes; ++l)
                step(l);
        for (int l = 0; l < phaseLanes; ++l) {
            while (a[l] + dot <= n)
                step(l);
            if (count[l] < minSlotsFitted)
                return Fit{dot, 0.0, 0.0};
            const double mean = sum[l] / dot / count[l];
            const double spread = squares[l] / (dot * dot) / count[l] - mean * mean;
            total += spread;
            if (spread > top) {
                top = spread;
                best.phase = static_cast<double>(from) + dot * (group + l) / phases;
            }
        }
    }
    best.score = top - total / phases;
    best.average = total / phases;
    return best;
}

SlotTimer::Fit SlotTimer::search(double lowDot, double highDot, int steps, std::int64_t from,
                                 double *median, std::vector<Fit> *all) const
{
    Fit best;
    std::vector<double> scores;
    for (int i = 0; i <= steps; ++i) {
        const double dot = lowDot * std::pow(highDot / lowDot, static_cast<double>(i) / steps);
        const Fit f = fit(dot, from);
        scores.push_back(f.score);
        if (all)
            all->push_back(f);
        if (f.score > best.score)
            best = f;
    }
    if (median) {
        const auto mid = scores.begin() + static_cast<std::ptrdiff_t>(scores.size() / 2);
        std::nth_element(scores.begin(), mid, scores.end());
        *median = *mid;
    }
    return best;
}

SlotTimer::Runs SlotTimer::runs(const Fit &grid) const
{
    Runs r;
    if (!(grid.dot > 0.0))
        return r;
    const auto n = static_cast<double>(m_prefix.size() - 1);
    double a = grid.phase - static_cast<double>(m_from);
    a -= std::floor(a / grid.dot) * grid.dot;
    std::vector<double> means;
    for (; a + grid.dot <= n; a += grid.dot)
        means.push_back((m_prefix[static_cast<std::size_t>(a + grid.dot)]
                         - m_prefix[static_cast<std::size_t>(a)])
                        / grid.dot);
    if (means.size() < 2 * minRuns)
        return r;
    // Keyed or not: cut between the two clusters of the slot means.
    std::vector<double> sorted = means;
    const auto at = [&](double q) {
        const auto k = sorted.begin()
                       + static_cast<std::ptrdiff_t>(q * static_cast<double>(sorted.size() - 1));
        std::nth_element(sorted.begin(), k, sorted.end());
        return *k;
    };
    double threshold = 0.5 * (at(lowQuantile) + at(1.0 - lowQuantile));
    for (int round = 0; round < clusterRounds; ++round) {
        std::array<double, 2> sum{};
        std::array<int, 2> count{};
        for (const double m : means) {
            const bool keyed = m >= threshold;
            sum[keyed] += m;
            ++count[keyed];
        }
        if (count[0] == 0 || count[1] == 0)
            return r;
        threshold = 0.5 * (sum[0] / count[0] + sum[1] / count[1]);
    }
    // The runs between the first change and the last, by length.
    std::array<std::array<int, longestRun + 1>, 2> lengths{};
    std::size_t start = 0;
    for (std::size_t i = 1; i < means.size(); ++i) {
        const bool keyed = means[i - 1] >= threshold;
        if ((means[i] >= threshold) == keyed)
            continue;
        ++r.changes;
        const std::size_t length = i - start;
        if (start > 0 && length <= longestRun)
            ++lengths[keyed][length];
        start = i;
    }
    const auto total = [](const std::array<int, longestRun + 1> &l, int from, int to) {
        int t = 0;
        for (int k = from; k <= to; ++k)
            t += l[static_cast<std::size_t>(k)];
        return t;
    };
    const int keyedRuns = total(lengths[1], 1, longestRun);
    const int gaps = total(lengths[0], 1, longestRun);
    if (keyedRuns < minRuns || gaps < minRuns)
        return r;
    const double dots = static_cast<double>(lengths[1][1]) / keyedRuns;
    const double dashes = static_cast<double>(total(lengths[1], 2, longestDash)) / keyedRuns;
    const double elementGaps = static_cast<double>(lengths[0][1]) / gaps;
    r.likeness = std::min({dots, dashes, elementGaps});
    return r;
}

SlotTimer::Fit SlotTimer::likeMorse(const std::vector<Fit> &fits, double top, bool *judged) const
{
    std::vector<Fit> peaks;
    for (std::size_t i = 1; i + 1 < fits.size(); ++i)
        if (fits[i].score >= peakShare * top && fits[i].score >= fits[i - 1].score
            && fits[i].score >= fits[i + 1].score)
            peaks.push_back(fits[i]);
    std::sort(peaks.begin(), peaks.end(),
              [](const Fit &a, const Fit &b) { return a.score > b.score; });
    peaks.resize(std::min<std::size_t>(peaks.size(), maxPeaks));
    // Of those like Morse the best fit, unless one tells many more changes
    // apart: a coarser grid merges elements.
    std::vector<Fit> fine;
    for (const Fit &peak : peaks)
        fine.push_back(search(peak.dot * (1 - fineSpan), peak.dot * (1 + fineSpan), fineSteps,
                              m_from, nullptr));
    std::sort(fine.begin(), fine.end(),
              [](const Fit &a, const Fit &b) { return a.score > b.score; });
    Fit chosen;
    int changes = 0;
    for (const Fit &f : fine) {
        const Runs r = runs(f);
        *judged = *judged || r.likeness >= 0.0;
        if (r.likeness >= clearlyMorse
            && (chosen.dot <= 0.0 || r.changes > moreChanges * changes)) {
            chosen = f;
            changes = r.changes;
        }
    }
    return chosen;
}

SlotTimer::Fit SlotTimer::longest(Fit best, double slowest) const
{
    best = search(best.dot * (1 - fineSpan), best.dot * (1 + fineSpan), fineSteps, m_from, nullptr);
    // A grid of half dots fits too, if less well: prefer the longer.
    while (best.dot * 2 <= slowest) {
        const Fit twice = search(best.dot * 2 * (1 - doubleSpan), best.dot * 2 * (1 + doubleSpan),
                                 doubleSteps, m_from, nullptr);
        if (twice.score < doubleShare * best.score)
            break;
        best = twice;
    }
    return best;
}

bool SlotTimer::givesWay(const Fit &held, const Fit &chosen) const
{
    // A lock on a grid less like Morse, or one telling far fewer changes
    // apart (coarser: two thirds of a dot's grid fits fast light keying
    // too), gives way to a grid chosen by its runs that fits about as well.
    const Runs was = runs(held);
    return was.likeness >= 0.0 && chosen.score >= relockShare * held.score
           && (was.likeness < clearlyMorse || runs(chosen).changes > moreChanges * was.changes);
}

bool SlotTimer::window(double seconds, Envelope envelope)
{
    const std::int64_t columns = std::lround(seconds / m_periodS);
    m_from = std::max<std::int64_t>({0, m_pushed - columns, m_pushed - m_capacity});
    m_prefix.resize(static_cast<std::size_t>(m_pushed - m_from) + 1);
    m_prefix[0] = 0.0;
    auto ring = static_cast<std::size_t>(m_from % m_capacity);
    const double knee
        = envelope == Envelope::Compressed ? keyedLevel(m_from) / kneeUnderKeyed : 0.0;
    if (knee > kneeOverNoise) {
        for (std::size_t i = 1; i < m_prefix.size(); ++i) {
            m_prefix[i] = m_prefix[i - 1] + knee * std::log1p(std::max(m_ring[ring], 0.0f) / knee);
            if (++ring == m_ring.size())
                ring = 0;
        }
        return true;
    }
    for (std::size_t i = 1; i < m_prefix.size(); ++i) {
        m_prefix[i] = m_prefix[i - 1] + m_ring[ring];
        if (++ring == m_ring.size())
            ring = 0;
    }
    return false;
}

double SlotTimer::keyedLevel(std::int64_t from)
{
    // A high quantile of the envelope from there: the keyed level, if anything was keyed.
    m_sorted.clear();
    for (std::int64_t t = std::max<std::int64_t>(from, m_pushed - m_capacity); t < m_pushed;
         t += levelStride)
        m_sorted.push_back(at(t));
    const auto q
        = m_sorted.begin()
          + static_cast<std::ptrdiff_t>(keyedQuantile * static_cast<double>(m_sorted.size() - 1));
    std::nth_element(m_sorted.begin(), q, m_sorted.end());
    return *q;
}

void SlotTimer::followActivity()
{
    // Keying, a pause, keying again: after a pause the slots wait until the
    // new keying's phase is fitted, so a frame is cut on its own grid from
    // its first character.
    if (m_estimates % dotEvery == 1 || m_keyedLevel <= 0.0)
        m_keyedLevel = keyedLevel(0);
    const std::int64_t span = std::lround(activityS / m_periodS);
    const double mean = m_activitySum / static_cast<double>(std::min(span, m_pushed));
    switch (m_state) {
    case State::Keying:
        m_quietFor = mean < std::min(quietBelow, quietShare * m_keyedLevel) ? m_quietFor + 1 : 0;
        if (m_quietFor * everyS >= keyingPauseS)
            m_state = State::Paused;
        break;
    case State::Paused:
        if (mean > std::min(keyedAbove, keyedShare * m_keyedLevel)) {
            m_state = State::Settling;
            m_keyingFrom = m_pushed - span - std::lround(marginS / m_periodS);
        }
        break;
    case State::Settling:
        if ((m_pushed - m_keyingFrom) * m_periodS >= settleS)
            settle();
        break;
    }
}

void SlotTimer::settle()
{
    window((m_pushed - m_keyingFrom) * m_periodS);
    const Fit now = fit(m_dot, m_from);
    if (now.score > 0.0) // the new grid from the next slot boundary not yet cut
        m_next = now.phase + std::ceil((m_next - now.phase) / m_dot) * m_dot;
    m_state = State::Keying;
    m_quietFor = 0;
}

void SlotTimer::findDot(bool atEnd)
{
    const double dotAtOneWpm = 1.2 / m_periodS;
    double median = 0.0;
    // The dot length comes from all the envelope kept: a beacon keeps its
    // speed, and the longer the window the finer the fit. Searched again
    // now and then, in case a first fit on little signal was wrong.
    const bool compressed = window(keptS, Envelope::Compressed);
    const bool plain = keyedLevel(m_from) >= plainKeyed;
    const double slowest = dotAtOneWpm / (plain ? minWpm : minWpmNearNoise);
    std::vector<Fit> fits;
    Fit best = search(dotAtOneWpm / maxWpm, slowest, wideSteps, m_from, &median, &fits);
    if (best.dot <= 0.0)
        return; // no dot length fits better than none (silence, a steady level)
    const double top = best.score;
    bool judged = false;
    const Fit morse = plain ? likeMorse(fits, top, &judged) : Fit{};
    if (plain && !judged && !atEnd)
        return; // plainly keyed: the grid waits until its runs can be judged
    best = morse.dot > 0.0 ? morse : longest(best, dotAtOneWpm / minWpmNearNoise);
    // At the end of a short input the fit may take less: a short message.
    // After a long one it has had every chance. A grid chosen by its runs
    // may score less than the best: the best tells there is keying.
    const bool shortInput = atEnd && m_pushed * m_periodS < keptS;
    if (std::max(best.score, top)
        < (shortInput ? endContrast : findContrast) * std::max(median, tinyScore))
        return;
    if (m_locked) {
        // A window of little keying (most of it a pause) cannot tell.
        // Plainly keyed, the runs judge: a lock gives way only to a grid
        // like Morse (over a pause to a frame of another grid phase, a
        // coarser grid may fit better). Near the noise, where the runs on
        // the dot's grid break too, a much better fit takes over.
        if (runs(best).likeness < 0.0)
            return;
        const Fit now = fit(m_dot, m_from);
        if (plain ? !(morse.dot > 0.0 && givesWay(now, morse))
                  : best.score < relockContrast * now.score)
            return;
    }
    if (compressed) {
        window(keptS);
        best = search(best.dot * (1 - fineSpan), best.dot * (1 + fineSpan), fineSteps, m_from,
                      nullptr);
        if (best.dot <= 0.0)
            return;
    }
    if (m_locked) {
        if (std::abs(best.dot / m_dot - 1.0) < sameDot)
            return;
        m_dot = best.dot; // the phase follows below
    } else {
        // Two fits in a row must agree: one on little signal may be wrong.
        const bool agrees = std::abs(best.dot / m_candidate - 1.0) < agreeingDot;
        m_candidate = best.dot;
        if (!agrees && !atEnd)
            return;
        m_locked = true;
        m_dot = best.dot;
        const double oldest = static_cast<double>(std::max<std::int64_t>(0, m_pushed - m_capacity));
        m_next = best.phase + std::ceil((oldest - best.phase) / m_dot) * m_dot;
        m_keyingFrom = m_from;
        m_state = State::Keying;
    }
}

void SlotTimer::estimate(bool atEnd)
{
    if (m_pushed < firstEstimateColumns)
        return;
    ++m_estimates;
    if (m_locked && !atEnd)
        followActivity();
    if (!m_locked || m_estimates % relockEvery == 0) {
        if (!m_locked && !atEnd && m_estimates % dotEvery != 0)
            return;
        const bool wasLocked = m_locked;
        findDot(atEnd);
        // Just locked: its grid is fresh. Locked before: the dot and the
        // phase are followed as ever, whether the search moved the dot or not.
        if (!wasLocked)
            return;
    }
    double median = 0.0;
    if (m_estimates % dotEvery == 0) {
        window(keptS);
        const Fit best = search(m_dot * (1 - followSpan), m_dot * (1 + followSpan), followSteps,
                                m_from, &median);
        if (best.score >= followContrast * std::max(median, tinyScore))
            m_dot += followGain * (best.dot - m_dot);
    }
    if (m_state != State::Keying)
        return;
    // Within a frame the grid stays: its phase from all the keying since the
    // pause before it, up to the columns kept, only followed.
    window(std::min(keptS, (m_pushed - m_keyingFrom) * m_periodS));
    const Fit now = fit(m_dot, m_from);
    if (now.score <= 0.0)
        return;
    const double grid = now.phase + std::round((m_next - now.phase) / m_dot) * m_dot;
    m_next += phaseGain * (grid - m_next);
}

void SlotTimer::cut(std::vector<Slot> &out, std::int64_t until)
{
    const std::int64_t oldest = std::max<std::int64_t>(0, m_pushed - m_capacity);
    while (m_next + m_dot <= static_cast<double>(until)) {
        // Columns whose centre lies in the slot, leaving the keying edges out.
        const auto first
            = std::max(oldest, static_cast<std::int64_t>(std::ceil(m_next + edge * m_dot)));
        const auto last = std::min(
            m_pushed - 1,
            std::max(first, static_cast<std::int64_t>(std::floor(m_next + (1 - edge) * m_dot))));
        std::complex<double> sum = 0.0;
        for (std::int64_t t = first; t <= last; ++t)
            sum += std::complex<double>(m_baseband[static_cast<std::size_t>(t % m_capacity)]);
        const auto columns = static_cast<double>(last - first + 1);
        out.push_back({std::norm(sum) / columns, m_dot * m_periodS, m_state != State::Keying,
                       columns * m_periodS, m_next + m_dot, sum / std::sqrt(columns)});
        m_next += m_dot;
    }
}

void SlotTimer::push(float envelope, std::span<const Baseband> mixed, std::vector<Slot> &out)
{
    if (mixed.empty())
        return;
    const std::int64_t uncut = firstUncut();
    for (const Baseband &b : mixed.first(mixed.size() - 1)) {
        if (b.column >= uncut && b.column < m_pushed)
            m_baseband[static_cast<std::size_t>(b.column % m_capacity)] = b.sum;
    }
    const std::complex<float> baseband = mixed.back().sum;
    const std::int64_t span = std::lround(activityS / m_periodS);
    if (m_pushed >= span)
        m_activitySum -= at(m_pushed - span);
    m_activitySum += envelope;
    m_ring[static_cast<std::size_t>(m_pushed % m_capacity)] = envelope;
    m_baseband[static_cast<std::size_t>(m_pushed % m_capacity)] = baseband;
    ++m_pushed;
    const std::int64_t every = std::lround(everyS / m_periodS);
    if (m_pushed % every == 0 && m_pushed * m_periodS >= firstFitS)
        estimate(false);
    if (!m_locked)
        return;
    switch (m_state) {
    case State::Keying:
        cut(out, m_pushed - m_lookahead);
        break;
    case State::Paused:
        cut(out, m_pushed - std::lround(holdS / m_periodS));
        break;
    case State::Settling:
        cut(out, std::min(m_keyingFrom, m_pushed - std::lround(holdS / m_periodS)));
        break;
    }
}

std::int64_t SlotTimer::firstUncut() const
{
    const std::int64_t oldest = std::max<std::int64_t>(0, m_pushed - m_capacity);
    return m_locked ? std::max(oldest, static_cast<std::int64_t>(std::ceil(m_next))) : oldest;
}

void SlotTimer::flush(std::vector<Slot> &out)
{
    if (!m_locked)
        estimate(true);
    if (m_state == State::Settling)
        settle();
    if (m_locked)
        cut(out, m_pushed);
}

} // namespace vostrel::cw
