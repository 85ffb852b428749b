// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sf2drums/VoiceCount.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ritmello::sf2 {
namespace {

// Little-endian readers, the byte order WAV uses.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

Recording ReadWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(&b[8], "WAVE", 4))
        throw std::runtime_error(path + " is not a WAV file");
    Recording r;
    int channels = 0, bits = 0;
    // Walks the chunks after the 12-byte RIFF/WAVE header. The fmt chunk must come before data;
    // otherwise bits is still 0 and the data chunk throws.
    for (size_t pos = 12; pos + 8 <= b.size();) {
        const uint32_t size = U32(&b[pos + 4]);
        // The chunk's end is clamped to the file size.
        const size_t data = pos + 8, end = std::min(b.size(), data + size);
        if (!std::memcmp(&b[pos], "fmt ", 4) && size >= 16) {
            if (U16(&b[data]) != 1) throw std::runtime_error(path + ": only PCM is read");
            channels = U16(&b[data + 2]);
            r.rate = U32(&b[data + 4]);
            bits = U16(&b[data + 14]);
        } else if (!std::memcmp(&b[pos], "data", 4)) {
            if (bits != 16 || channels < 1) throw std::runtime_error(path + ": only 16-bit PCM is read");
            // Only the first 16-bit value of each frame is taken, using a stride of 2 × channels.
            // In stereo, bytes 0-1 are kept and bytes 2-3 skipped. A partial last frame is
            // dropped, and several data chunks are appended one after another.
            for (size_t at = data; at + 2 * size_t(channels) <= end; at += 2 * size_t(channels))
                r.frames.push_back(int16_t(U16(&b[at])));
        }
        // Odd-sized chunks are followed by a pad byte.
        pos = data + size + (size & 1);
    }
    if (r.frames.empty()) throw std::runtime_error(path + ": no samples");
    return r;
}

void TrimLeadingSilence(Recording& r, int threshold) {
    size_t first = 0;
    while (first < r.frames.size() && std::abs(int(r.frames[first])) < threshold) ++first;
    first = first > 64 ? first - 64 : 0;  // keep the onset's run-up
    r.frames.erase(r.frames.begin(), r.frames.begin() + long(first));
}

void Normalize(Recording& r, int peak) {
    // Starting at 1 avoids dividing by zero on an all-zero recording. Example: a loudest frame of
    // 15000 with a peak of 30000 doubles every frame.
    int loudest = 1;
    for (int16_t v : r.frames) loudest = std::max(loudest, std::abs(int(v)));
    for (int16_t& v : r.frames) v = int16_t(std::clamp(int(v) * peak / loudest, -32768, 32767));
}

bool AddCounts(Font& font, const std::vector<Recording>& counts, uint16_t program) {
    Preset* kit = nullptr;
    // The loop does not stop at a match, so the last matching preset wins.
    for (auto& p : font.presets)
        if (p.bank == kDrumBank && p.program == program) kit = &p;
    if (!kit || counts.empty()) return false;
    Instrument voice;
    voice.name = "Spoken count";
    for (size_t i = 0; i < counts.size(); ++i) {
        Sample s;
        s.name = "count" + std::to_string(i + 1);
        s.data = counts[i].frames;
        s.sampleRate = counts[i].rate;
        s.originalPitch = uint8_t(kFirstCountKey + i);
        s.loopStart = 0;
        s.loopEnd = uint32_t(s.data.size());
        font.samples.push_back(std::move(s));
        const uint16_t key = uint16_t(kFirstCountKey + i);
        Zone z;
        // Both bounds of the key range are the same key. The sample index is its position after
        // the push_back.
        z.gens = {{kGenKeyRange, uint16_t(key | key << 8)}, {kGenSampleId, uint16_t(font.samples.size() - 1)}};
        voice.zones.push_back(std::move(z));
    }
    font.instruments.push_back(std::move(voice));
    Zone pz;
    // One preset zone covers every count key. Example: 8 counts span keys 96..103, so the amount
    // is 96 | 103 << 8.
    const uint16_t last = uint16_t(kFirstCountKey + counts.size() - 1);
    pz.gens = {{kGenKeyRange, uint16_t(kFirstCountKey | last << 8)}, {kGenInstrument, uint16_t(font.instruments.size() - 1)}};
    kit->zones.push_back(std::move(pz));
    return true;
}

}  // namespace ritmello::sf2
