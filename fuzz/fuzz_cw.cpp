// Feeds the CW decoder random samples in random block sizes at a random sample
// rate, live or as a recording, and the recording reader random bytes. Neither
// may crash, hang or read out of bounds; a decoder's output is only text. The
// samples are 16-bit values, or raw floats (NaN, infinity, huge, clipped
// runs), as a float file may hold them.

#include "audiofilereader.h"
#include "cwdecoder.h"
#include "framelayout.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4)
        return 0;
    // The first bytes choose the rate and the block sizes; the rest are samples.
    const double rates[] = {8000, 11025, 16000, 22050, 44100, 48000, 96000, 192000};
    const double rate = rates[data[0] % 8];
    const std::size_t blockSeed = data[1] | (data[2] << 8);
    const bool asRecording = (data[3] & 1) != 0;
    const bool rawFloats = (data[3] & 2) != 0;
    const auto pace = (data[3] & 4) != 0 ? vostrel::cw::CwDecoder::Pace::Recording
                                         : vostrel::cw::CwDecoder::Pace::Live;
    data += 4;
    size -= 4;

    if (asRecording) {
        // Random bytes as a file: the reader refuses them or reads what it can.
        char path[] = "/tmp/fuzz_cw_XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0)
            return 0;
        const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
        close(fd);
        if (written) {
            vostrel::cw::AudioFileReader reader;
            if (reader.open(path) && reader.sampleRate() >= 8000) {
                vostrel::cw::CwDecoder decoder(
                    reader.sampleRate(), [](std::string_view, double) {}, vostrel::frameGrammar(),
                    vostrel::cw::CwDecoder::Pace::Recording);
                std::vector<float> block(4096);
                for (std::ptrdiff_t n; (n = reader.read(block)) > 0;)
                    decoder.process(
                        std::span<const float>(block).first(static_cast<std::size_t>(n)));
                decoder.finish();
            }
        }
        unlink(path);
        return 0;
    }

    std::vector<float> samples;
    if (rawFloats) {
        // Every four bytes a float, whatever it holds; a run of one value
        // (a clipped stretch) where a byte asks for it.
        for (std::size_t i = 0; i + 4 <= size; i += 4) {
            float raw;
            std::memcpy(&raw, data + i, sizeof raw);
            const std::size_t run = data[i] == 0xff ? data[i + 1] * 16u + 1 : 1;
            samples.insert(samples.end(), run, raw);
        }
    } else {
        samples.resize(size / 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const auto v = static_cast<std::int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
            samples[i] = static_cast<float>(v) / 32768.0f;
        }
        // A few bytes can also be taken as a raw float: NaN, infinity, huge.
        if (size >= 8) {
            float raw;
            std::memcpy(&raw, data, sizeof raw);
            samples[0] = raw;
        }
    }
    std::string text;
    vostrel::cw::CwDecoder decoder(
        rate,
        [&text](std::string_view t, double) {
            text += t;
            if (text.size() > (1u << 20))
                text.clear();
        },
        vostrel::frameGrammar(), pace);
    std::size_t at = 0;
    std::size_t block = blockSeed % 5000 + 1;
    while (at < samples.size()) {
        const std::size_t n = std::min(block, samples.size() - at);
        decoder.process(std::span<const float>(samples).subspan(at, n));
        at += n;
        block = (block * 31 + 7) % 5000 + 1;
        (void)decoder.status();
    }
    decoder.finish();
    return 0;
}
