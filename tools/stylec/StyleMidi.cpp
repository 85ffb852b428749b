// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stylec/StyleMidi.h"

#include <algorithm>
#include <bit>
#include <map>
#include <stdexcept>
#include <string>

namespace ritmello::content {
namespace {

struct Event {
    int tick;
    // Sorting by order puts a note-off before a note-on at the same tick. A key struck again on
    // the tick where its previous note ends therefore gets the note-off first.
    int order;  // at one tick: meta, then controllers and programs, then note-offs, then note-ons
    std::vector<uint8_t> bytes;
};

// Writes 7 bits per byte, most significant group first, with the top bit set on every byte except
// the last. Example: 200 becomes 0x81 0x48.
void PutVarLen(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t buf[5];
    int n = 0;
    buf[n++] = v & 0x7f;
    while ((v >>= 7)) buf[n++] = uint8_t(0x80 | (v & 0x7f));
    while (n) out.push_back(buf[--n]);
}

// Writes the value big-endian, as the MIDI header does.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// Note-on/off pairs of one section: each note lasts until the next stroke of
// the same key, so cymbals ring, and at the latest to the pattern's last tick.
void AddNotes(std::vector<Event>& ev, const std::vector<DrumNote>& notes, int channel, int offset, int patternTicks) {
    std::map<int, std::vector<int>> starts;
    for (const auto& n : notes) starts[n.key].push_back(n.tick);
    for (const auto& n : notes) {
        const auto& t = starts[n.key];
        // upper_bound needs each key's ticks in ascending order, so the notes are expected in tick
        // order.
        auto next = std::upper_bound(t.begin(), t.end(), n.tick);
        // The last stroke of a key ends at patternTicks − 1. Each note then lasts at least one
        // tick and ends no later than patternTicks. Example: with a 1920-tick pattern, strokes at
        // 0 and 960 end at 960 and 1919.
        int off = next == t.end() ? patternTicks - 1 : *next;
        off = std::max(off, n.tick + 1);
        off = std::min(off, patternTicks);
        ev.push_back({offset + n.tick, 3, {uint8_t(0x90 | channel), uint8_t(n.key), uint8_t(n.velocity)}});
        ev.push_back({offset + off, 2, {uint8_t(0x80 | channel), uint8_t(n.key), 0}});
    }
}

}  // namespace

int FileDivision(const CompiledStyle& style) {
    // In x/8 time the beat is an eighth note, so the ticks per quarter note are doubled. For
    // example, 480 becomes 960.
    return style.entry.Denominator() == 8 ? 2 * style.entry.ticksPerBeat : style.entry.ticksPerBeat;
}

std::vector<uint8_t> WriteStyleMidi(const CompiledStyle& style, const MidiOptions& options) {
    const int length = style.PatternTicks();
    // A delta time of a MIDI file holds at most 28 bits.
    if (options.auditionSection && int64_t{length} * std::max(1, options.loops) > kMaxMidiTicks)
        throw std::runtime_error(std::to_string(options.loops) + " loops of " + std::to_string(length) +
                                 " ticks do not fit a MIDI file; give fewer --loops");
    const int denominator = style.entry.Denominator();
    std::vector<Event> ev;
    // Time signature meta event. The denominator is written as a power of two via countr_zero, so
    // 8 gives 3. Clocks per click are 12 for x/8 and 24 otherwise, followed by 8 thirty-second
    // notes per quarter.
    ev.push_back({0, 0, {0xff, 0x58, 4, uint8_t(style.beats), uint8_t(std::countr_zero(unsigned(denominator))),
                         uint8_t(denominator == 8 ? 12 : 24), 8}});
    // Tempo in microseconds per quarter note. For example, 120 gives 500000.
    const uint32_t usPerQuarter = uint32_t(60000000 / style.entry.tempo);
    ev.push_back({0, 0, {0xff, 0x51, 3, uint8_t(usPerQuarter >> 16), uint8_t(usPerQuarter >> 8), uint8_t(usPerQuarter)}});
    if (options.auditionSection) {
        const int s = *options.auditionSection;
        // An audition plays one section on channel 10 (0xc9), with each loop shifted by a whole
        // pattern length.
        if (style.kit >= 0) ev.push_back({0, 1, {0xc9, uint8_t(style.kit)}});
        for (int loop = 0; loop < std::max(1, options.loops); ++loop) AddNotes(ev, style.sections[s], 9, loop * length, length);
    } else {
        if (style.kit >= 0) ev.push_back({0, 1, {0xc0, uint8_t(style.kit)}});
        // Section channels stay silent with any SoundFont: only what the
        // player re-sends on the drum channel is heard.
        for (int ch : kSectionChannels) ev.push_back({0, 1, {uint8_t(0xb0 | ch), 7, 0}});
        for (int s = 0; s < kSectionCount; ++s) AddNotes(ev, style.sections[s], kSectionChannels[s], 0, length);
    }
    // The sort is stable, so events with the same tick and order keep the order in which they were
    // added.
    std::stable_sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    // The end-of-track event goes at the end of the pattern, or at the end of the last loop when
    // auditioning.
    const int end = options.auditionSection ? length * std::max(1, options.loops) : length;

    std::vector<uint8_t> track;
    int now = 0;
    for (const auto& e : ev) {
        // Deltas are never negative, because the events are sorted by tick.
        PutVarLen(track, uint32_t(e.tick - now));
        now = e.tick;
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    PutVarLen(track, uint32_t(end - now));
    track.insert(track.end(), {0xff, 0x2f, 0});

    // The header chunk has length 6, format 0 and one track, and is followed by the division.
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
    const int division = FileDivision(style);
    file.push_back(uint8_t(division >> 8));
    file.push_back(uint8_t(division));
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    Put32(file, uint32_t(track.size()));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

}  // namespace ritmello::content
