// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stylecheck/StyleCheck.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <stdexcept>

#include "tools/sf2drums/DrumKits.h"

namespace ritmello::content {
namespace {

// Reads a big-endian 32-bit value. The caller must make sure four bytes exist at `at`.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A cursor bounded to one track's bytes, so reading past the track's end throws instead of running
// into the next chunk.
class TrackReader {
public:
    TrackReader(const std::vector<uint8_t>& b, size_t begin, size_t end) : b_(b), pos_(begin), end_(end) {}
    bool More() const { return pos_ < end_; }
    uint8_t Byte() {
        if (pos_ >= end_) throw std::runtime_error("track ends inside an event");
        return b_[pos_++];
    }
    // Takes 7 bits from each byte and stops at the first byte with its top bit clear. For example,
    // 0x81 0x00 gives 128. A fourth byte that still has its top bit set throws, which caps the
    // value at 28 bits.
    uint32_t VarLen() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t c = Byte();
            v = (v << 7) | (c & 0x7f);
            if (!(c & 0x80)) return v;
        }
        throw std::runtime_error("variable-length number too long");
    }

private:
    const std::vector<uint8_t>& b_;
    size_t pos_, end_;
};

// Program change and channel pressure carry one data byte, and every other channel message carries
// two.
int DataBytes(uint8_t status) {
    switch (status & 0xf0) {
        case 0xc0: case 0xd0: return 1;
        default: return 2;
    }
}

// Adds each delta to a running absolute tick. Events from every track go into the one list in f.
// At the end-of-track event, f.endTick keeps the latest end over all tracks, and any bytes after
// it are ignored.
void ReadTrack(const std::vector<uint8_t>& b, size_t begin, size_t end, MidiFile& f) {
    TrackReader r(b, begin, end);
    int tick = 0;
    uint8_t running = 0;
    while (r.More()) {
        tick += int(r.VarLen());
        MidiEvent e;
        e.tick = tick;
        uint8_t s = r.Byte();
        if (s == 0xff) {
            e.status = 0xff;
            e.metaType = r.Byte();
            uint32_t len = r.VarLen();
            for (uint32_t i = 0; i < len; ++i) e.data.push_back(r.Byte());
            if (e.metaType == 0x2f) { f.endTick = std::max(f.endTick, tick); return; }
        } else if (s == 0xf0 || s == 0xf7) {
            e.status = s;
            uint32_t len = r.VarLen();
            for (uint32_t i = 0; i < len; ++i) e.data.push_back(r.Byte());
        } else {
            // A status byte starts a new running status. A data byte in status position reuses the
            // last status and counts as the first data byte.
            if (s & 0x80) { running = s; e.data.clear(); }
            else {
                if (!running) throw std::runtime_error("data byte without a status");
                e.data.push_back(s);
            }
            e.status = running;
            while (int(e.data.size()) < DataBytes(running)) e.data.push_back(r.Byte());
        }
        f.events.push_back(std::move(e));
    }
    throw std::runtime_error("track without an end-of-track event");
}

// The same six channels as kSectionChannels.
bool IsSectionChannel(int ch) { return ch == 0 || ch == 1 || ch == 4 || ch == 6 || ch == 8 || ch == 10; }

// A note-on with velocity 0 counts as a note-off, as in standard MIDI.
bool IsNoteOn(const MidiEvent& e) { return e.Kind() == 0x90 && e.data[1] > 0; }
bool IsNoteOff(const MidiEvent& e) { return e.Kind() == 0x80 || (e.Kind() == 0x90 && e.data[1] == 0); }

}  // namespace

// Requires a header length of at least 6. Each track is found by following chunk lengths from the
// end of the header, so extra header bytes are skipped. The stable sort keeps track order and
// in-track order within a tick.
MidiFile ReadMidi(const std::vector<uint8_t>& b) {
    if (b.size() < 14 || std::string(b.begin(), b.begin() + 4) != "MThd" || Be32(b, 4) < 6)
        throw std::runtime_error("not a Standard MIDI File");
    MidiFile f;
    f.format = b[8] << 8 | b[9];
    int tracks = b[10] << 8 | b[11];
    f.division = b[12] << 8 | b[13];
    size_t pos = 8 + Be32(b, 4);
    for (int t = 0; t < tracks; ++t) {
        if (pos + 8 > b.size() || std::string(b.begin() + long(pos), b.begin() + long(pos) + 4) != "MTrk")
            throw std::runtime_error("track " + std::to_string(t + 1) + " missing");
        size_t len = Be32(b, pos + 4);
        if (pos + 8 + len > b.size()) throw std::runtime_error("track " + std::to_string(t + 1) + " cut short");
        ReadTrack(b, pos + 8, pos + 8 + len, f);
        pos += 8 + len;
    }
    std::stable_sort(f.events.begin(), f.events.end(), [](const MidiEvent& a, const MidiEvent& c) { return a.tick < c.tick; });
    return f;
}

// Returns every problem found, or an empty list when the file passes. A file that cannot be read
// yields only the read error.
std::vector<std::string> CheckStyle(const std::vector<uint8_t>& bytes, const CatalogueStyle& entry) {
    std::vector<std::string> bad;
    MidiFile f;
    try { f = ReadMidi(bytes); } catch (const std::exception& e) { return {e.what()}; }
    const int T = entry.ticksPerBeat;
    // With T = 480, the expected division is 480, or 960 under an x/8 meter.
    const int expectedDivision = entry.Denominator() == 8 ? 2 * T : T;
    if (f.division != expectedDivision)
        bad.push_back("division " + std::to_string(f.division) + ", expected " + std::to_string(expectedDivision));

    int beats = 0;
    bool tempoOk = false;
    for (const auto& e : f.events) {
        // Only the first time signature at tick 0 counts. Its second data byte is a power of two,
        // so 3 means a denominator of 8.
        if (e.status == 0xff && e.metaType == 0x58 && e.tick == 0 && e.data.size() >= 2 && beats == 0) {
            beats = e.data[0];
            if ((1 << e.data[1]) != entry.Denominator()) bad.push_back("time signature denominator differs from the catalogue's");
        }
        if (e.status == 0xff && e.metaType == 0x51 && e.tick == 0 && e.data.size() == 3)
            tempoOk = uint32_t(e.data[0] << 16 | e.data[1] << 8 | e.data[2]) == uint32_t(60000000 / entry.tempo);
    }
    const int num = entry.Numerator();
    if (beats == 0) return {"no time signature at tick 0"};
    // One bar, two bars, or (for a three-beat dance under a "4/4" row) two
    // bars of three, which the player handles without a middle sync.
    const bool twoBars = beats == 2 * num || (num == 4 && beats == 6);
    // A metronome must be exactly one bar long. Other styles may also be two bars, or six beats
    // under a 4/4 row.
    if (beats != num && (entry.isMetronome || !twoBars))
        bad.push_back("pattern of " + std::to_string(beats) + " beats under a " + entry.timeSig + " entry");
    if (!tempoOk) bad.push_back("no tempo of " + std::to_string(entry.tempo) + " at tick 0");
    // The length is counted in T per beat, not in the file division.
    const int length = beats * T;
    if (f.endTick != length) bad.push_back("ends at tick " + std::to_string(f.endTick) + ", not " + std::to_string(length));

    bool kit = false;
    std::set<int> muted;
    std::array<std::vector<const MidiEvent*>, 16> ons;
    std::map<std::pair<int, int>, int> open;  // (channel, key) -> sounding count
    for (const auto& e : f.events) {
        // Meta and system-exclusive events carry no channel.
        if (e.status >= 0xf0) continue;
        const int ch = e.Channel();
        if (!IsSectionChannel(ch)) { bad.push_back("event on channel " + std::to_string(ch)); continue; }
        // Note-offs may sit at the pattern end, but every other event must come before it.
        if (e.tick >= length && !IsNoteOff(e)) bad.push_back("event at tick " + std::to_string(e.tick) + " past the pattern");
        if (e.Kind() == 0xc0) {
            bool known = false;
            for (const auto& slot : sf2::KitSlots()) known |= slot.program == e.data[0];
            if (ch != 0 || e.tick != 0 || !known) bad.push_back("program change other than a known kit on channel 0 at tick 0");
            kit |= ch == 0 && e.tick == 0 && known;
        } else if (e.Kind() == 0xb0 && e.data[0] == 7 && e.data[1] == 0 && e.tick == 0) {
            muted.insert(ch);
        } else if (IsNoteOn(e)) {
            if (!muted.count(ch)) bad.push_back("note on channel " + std::to_string(ch) + " before its volume is 0");
            ons[ch].push_back(&e);
            // Counts sounding notes per channel and key. A positive count left at the end means
            // the note was never released, while extra note-offs only push the count negative.
            ++open[{ch, e.data[0]}];
        } else if (IsNoteOff(e)) {
            --open[{ch, e.data[0]}];
        }
    }
    if (!kit) bad.push_back("no kit program change on channel 0 at tick 0");
    for (int ch : {0, 1, 4, 6, 8, 10})
        if (!muted.count(ch)) bad.push_back("channel " + std::to_string(ch) + " volume not 0 at tick 0");
    for (const auto& [k, n] : open)
        if (n > 0) bad.push_back("key " + std::to_string(k.second) + " on channel " + std::to_string(k.first) + " never released");

    // Each note-on is mapped to the beat it falls in, found as tick / T.
    auto beatsWithNotes = [&](int ch) {
        std::set<int> b;
        for (auto* e : ons[ch]) b.insert(e->tick / T);
        return b;
    };
    // Every beat must have a note exactly on its first tick on channel 0. The first beat counts as
    // accented if its loudest velocity beats the loudest on the other beats, or if it uses a key
    // no other beat uses. The section checks are skipped for a metronome.
    if (entry.isMetronome) {
        auto b = beatsWithNotes(0);
        for (int i = 0; i < beats; ++i)
            if (!std::any_of(ons[0].begin(), ons[0].end(), [&](auto* e) { return e->tick == i * T; }))
                bad.push_back("metronome silent on beat " + std::to_string(i + 1));
        std::set<int> firstKeys, otherKeys;
        int firstVel = 0, otherVel = 0;
        for (auto* e : ons[0]) {
            if (e->tick % T != 0) continue;
            (e->tick == 0 ? firstKeys : otherKeys).insert(e->data[0]);
            (e->tick == 0 ? firstVel : otherVel) = std::max(e->tick == 0 ? firstVel : otherVel, int(e->data[1]));
        }
        bool accent = firstVel > otherVel || std::any_of(firstKeys.begin(), firstKeys.end(), [&](int k) { return !otherKeys.count(k); });
        if (!accent) bad.push_back("metronome's first beat not accented");
        return bad;
    }
    // Indexed by channel, so only the six section channels have names.
    const char* names[] = {"STANDARD", "VARIATION", "", "", "INTRO", "", "END", "", "FILL", "", "PERCS"};
    for (int ch : {0, 1, 4, 6, 8, 10})
        if (ons[ch].empty()) bad.push_back(std::string(names[ch]) + " has no notes");
    // FILL must sound somewhere in every beat of the pattern.
    auto fill = beatsWithNotes(8);
    for (int i = 0; i < beats; ++i)
        if (!ons[8].empty() && !fill.count(i)) bad.push_back("FILL silent in beat " + std::to_string(i + 1));
    auto main = beatsWithNotes(0);
    if (!ons[0].empty() && !main.count(0)) bad.push_back("STANDARD silent in its first beat");
    // Keys 35 to 40 are BD2 through SN2 in the notation's names.
    for (auto* e : ons[10])
        if (e->data[0] >= 35 && e->data[0] <= 40) bad.push_back("PERCS plays kick or snare key " + std::to_string(e->data[0]));
    return bad;
}

}  // namespace ritmello::content
