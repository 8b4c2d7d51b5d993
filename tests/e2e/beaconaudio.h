/*
 * Builds keyed audio in memory and writes it out in one go. silence() and key() append to
 * m_samples, so the order of calls is the order of the sound, and the number of samples is the
 * only clock: seconds() derives the time from it. writeWav() changes nothing in the object, so
 * more audio can be added afterwards.
 */
#pragma once

// Beacon audio for the end-to-end tests: text keyed as CW on a steady tone,
// with soft edges, as a 48 kHz mono 16-bit WAV file.

#include <QFile>
#include <QList>
#include <QString>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace vostrel::e2e {

class BeaconAudio
{
public:
    static constexpr int kRate = 48000;

    // A dit lasts 1.2 / wpm seconds, so wpm must be above zero: 25 wpm gives 0.048 s, or 2304
    // samples.
    BeaconAudio(double wpm, double toneHz, double amplitude = 0.5)
        : m_dit(1.2 / wpm), m_tone(toneHz), m_amplitude(amplitude)
    {
    }

    void silence(double seconds) { m_samples.resize(m_samples.size() + samples(seconds), 0.0f); }

    // Keys `text` (letters, digits, blanks); returns the time its last element ends.
    double key(const QString &text)
    {
        // Starts anew in each call: the first character gets no gap in front, so texts keyed by
        // two calls run together unless something separates them.
        bool first = true;
        for (const QChar c : text.toUpper()) {
            if (c == QLatin1Char(' ')) {
                silence(4 * m_dit); // with the 3 after each character: a word gap of 7
                continue;
            }
            const char *code = morse(c.toLatin1());
            // A character without a code leaves no gap either: "A-B" sounds like "AB".
            if (!code)
                continue;
            if (!first)
                silence(3 * m_dit);
            first = false;
            // "A" becomes a dit, a pause of one dit and a dash of three, five dits in all.
            for (const char *e = code; *e; ++e) {
                if (e != code)
                    silence(m_dit);
                tone(*e == '-' ? 3 * m_dit : m_dit);
            }
        }
        return seconds();
    }

    double seconds() const { return static_cast<double>(m_samples.size()) / kRate; }

    bool writeWav(const QString &path) const
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const auto data = static_cast<std::uint32_t>(m_samples.size() * 2);
        QByteArray out;
        auto u32 = [&out](std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out.append(static_cast<char>((v >> (8 * i)) & 0xff));
        };
        auto u16 = [&out](std::uint16_t v) {
            out.append(static_cast<char>(v & 0xff));
            out.append(static_cast<char>(v >> 8));
        };
        out.append("RIFF");
        u32(36 + data);
        out.append("WAVEfmt ");
        u32(16);
        u16(1);
        u16(1);
        u32(kRate);
        u32(kRate * 2);
        u16(2);
        u16(16);
        out.append("data");
        u32(data);
        // Nothing is clamped here, so the amplitude must not exceed 1, where the peak reaches
        // 32767.
        for (const float s : m_samples)
            u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s * 32767.0f))));
        // A short write counts as a failure.
        return file.write(out) == out.size();
    }

private:
    size_t samples(double seconds) const
    {
        return static_cast<size_t>(std::lround(seconds * kRate));
    }

    void tone(double seconds)
    {
        const size_t n = samples(seconds);
        // At 48 kHz an edge is 240 samples. The gain climbs from 0 at the first sample to 1 at the
        // 240th after it, and the end mirrors this.
        const size_t edge = samples(0.005); // 5 ms raised-cosine edges: no key clicks
        for (size_t i = 0; i < n; ++i) {
            double gain = 1.0;
            if (i < edge)
                gain = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / edge);
            else if (n - i <= edge)
                gain = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(n - i) / edge);
            m_samples.push_back(static_cast<float>(
                m_amplitude * gain * std::sin(2 * std::numbers::pi * m_tone * m_phase++ / kRate)));
        }
    }

    static const char *morse(char c)
    {
        static const char *const letters[26]
            = {".-",   "-...", "-.-.", "-..",  ".",   "..-.", "--.",  "....", "..",
               ".---", "-.-",  ".-..", "--",   "-.",  "---",  ".--.", "--.-", ".-.",
               "...",  "-",    "..-",  "...-", ".--", "-..-", "-.--", "--.."};
        static const char *const digits[10] = {"-----", ".----", "..---", "...--", "....-",
                                               ".....", "-....", "--...", "---..", "----."};
        // Only capitals match, which is why key() converts its text first.
        if (c >= 'A' && c <= 'Z')
            return letters[c - 'A'];
        if (c >= '0' && c <= '9')
            return digits[c - '0'];
        return nullptr;
    }

    double m_dit;
    double m_tone;
    double m_amplitude;
    // Counted in tone samples, not radians: at 800 Hz one cycle takes 60. It stands still during
    // silence and runs on from one element to the next.
    double m_phase = 0.0;
    std::vector<float> m_samples;
};

} // namespace vostrel::e2e
