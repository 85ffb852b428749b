// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sf2drums/Sf2Font.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

namespace ritmello::sf2 {
namespace {

// Readers for little-endian integers, the byte order RIFF uses. For example, U16 of the bytes 0x34
// 0x12 gives 0x1234.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// Accepts only printable ASCII, space through tilde. A four-character chunk id is expected to fall
// in this range.
bool IsIdChar(uint8_t c) { return c >= 0x20 && c < 0x7f; }

// Reports whether a full 8-byte chunk header fits before end and its first four bytes are
// printable. ListChunks uses this to decide whether an odd-sized chunk has a pad byte after it.
bool LooksLikeId(const std::vector<uint8_t>& b, size_t pos, size_t end) {
    if (pos + 8 > end) return false;
    return IsIdChar(b[pos]) && IsIdChar(b[pos + 1]) && IsIdChar(b[pos + 2]) && IsIdChar(b[pos + 3]);
}

// Describes one chunk found by ListChunks. The id is the chunk's four raw bytes, and size is
// already clamped so that data + size never passes the end of the enclosing range.
struct Chunk {
    std::string id;
    size_t data = 0;  // offset of the chunk's data
    size_t size = 0;
};

// Lists the chunks in [begin, end). An odd-sized chunk is normally followed by
// a pad byte, but some fonts leave it out: take whichever position holds an id.
std::vector<Chunk> ListChunks(const std::vector<uint8_t>& b, size_t begin, size_t end) {
    std::vector<Chunk> out;
    size_t pos = begin;
    // Stops once fewer than 8 bytes remain, so a partial header at the end is ignored.
    while (pos + 8 <= end) {
        Chunk c;
        c.id.assign(reinterpret_cast<const char*>(&b[pos]), 4);
        c.data = pos + 8;
        // A declared size larger than the space left is cut down. For example, a header at 100
        // with end 120 and a declared size of 50 gives data 108 and size 12, so a truncated file
        // yields a short last chunk rather than a read past the range.
        c.size = std::min<size_t>(U32(&b[pos + 4]), end - c.data);
        out.push_back(c);
        size_t next = c.data + c.size;
        // Example: a 5-byte chunk whose data starts at 20 ends at 25. If the bytes at 25 do not
        // look like an id, the next chunk is taken to start at 26.
        if (c.size % 2 == 1 && !LooksLikeId(b, next, end)) ++next;
        pos = next;
    }
    return out;
}

// Names are fixed 20-byte fields. The name stops at the first zero or after 20 bytes, so a name
// that fills all 20 bytes still works without a terminator.
std::string FixedName(const uint8_t* p) {
    size_t n = 0;
    while (n < 20 && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

template <size_t RecordSize>
size_t RecordCount(const Chunk& c) { return c.size / RecordSize; }

// The generator and modulator start indexes from one 4-byte bag record.
struct RawBag { uint16_t gen, mod; };

// Zone j takes the generators from bags[j].gen up to bags[j+1].gen, and the same for modulators,
// so the bag after the last one is needed; hence j + 1 < bags.size(). Example: bags
// {0,0},{3,1},{5,1} with firstBag 0 and lastBag 2 give zone 0 generators 0..2 and modulator 0, and
// zone 1 generators 3..4 and no modulators.
std::vector<Zone> BuildZones(const std::vector<uint8_t>& b, size_t firstBag, size_t lastBag,
                             const std::vector<RawBag>& bags, const Chunk& gen, const Chunk& mod) {
    std::vector<Zone> zones;
    // Counts whole records only: generator records are 4 bytes and modulator records 10. Every bag
    // index is clamped to these counts so it can never point past the chunk.
    const size_t genCount = gen.size / 4, modCount = mod.size / 10;
    for (size_t j = firstBag; j < lastBag && j + 1 < bags.size(); ++j) {
        Zone z;
        size_t g0 = std::min<size_t>(bags[j].gen, genCount), g1 = std::min<size_t>(bags[j + 1].gen, genCount);
        for (size_t g = g0; g < g1; ++g) z.gens.push_back({U16(&b[gen.data + g * 4]), U16(&b[gen.data + g * 4 + 2])});
        size_t m0 = std::min<size_t>(bags[j].mod, modCount), m1 = std::min<size_t>(bags[j + 1].mod, modCount);
        for (size_t m = m0; m < m1; ++m) {
            Modulator mo;
            std::memcpy(mo.raw.data(), &b[mod.data + m * 10], 10);
            z.mods.push_back(mo);
        }
        // The terminal generator record (all zeros) sometimes sneaks into the last zone.
        if (!z.gens.empty() && z.gens.back().oper == 0 && z.gens.back().amount == 0 && g1 == genCount) z.gens.pop_back();
        zones.push_back(std::move(z));
    }
    return zones;
}

// Each 4-byte record holds a generator index followed by a modulator index. Trailing bytes that do
// not make a whole record are ignored.
std::vector<RawBag> ReadBags(const std::vector<uint8_t>& b, const Chunk& c) {
    std::vector<RawBag> bags;
    for (size_t i = 0; i < c.size / 4; ++i) bags.push_back({U16(&b[c.data + i * 4]), U16(&b[c.data + i * 4 + 2])});
    return bags;
}

// Builds the file in out using little-endian integers. BeginChunk writes a zero size as a
// placeholder and returns its offset; EndChunk fills in the real size and adds a pad byte if the
// size is odd. Nested chunks must be closed innermost first, so that each pad byte falls inside,
// and is counted by, the enclosing chunk.
class Writer {
public:
    void Id(const char* id) { out.insert(out.end(), id, id + 4); }
    void W16(uint32_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); }
    void W32(uint32_t v) { W16(v & 0xffff); W16(v >> 16); }
    // Writes a 20-byte name field holding at most 19 bytes of the string. At least one zero byte
    // therefore always follows the name, and longer names are cut.
    void Name(const std::string& s) {
        char buf[20] = {};
        std::memcpy(buf, s.data(), std::min<size_t>(s.size(), 19));
        out.insert(out.end(), buf, buf + 20);
    }
    void Bytes(const std::vector<uint8_t>& v) { out.insert(out.end(), v.begin(), v.end()); }
    // Starts a chunk; returns the offset of its size field for EndChunk.
    size_t BeginChunk(const char* id) { Id(id); size_t at = out.size(); W32(0); return at; }
    // The size counts the bytes after the 4-byte size field. Example: a size field at offset 4
    // with out at 13 bytes gives a size of 5, so a pad byte is appended that is not counted in the
    // size.
    void EndChunk(size_t at) {
        uint32_t size = uint32_t(out.size() - at - 4);
        for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(size >> (8 * i));
        if (size % 2) out.push_back(0);
    }
    std::vector<uint8_t> out;
};

// Every INFO chunk other than ifil and iver is treated as a string.
bool IsStringInfo(const std::array<char, 4>& id) {
    return std::memcmp(id.data(), "ifil", 4) != 0 && std::memcmp(id.data(), "iver", 4) != 0;
}

// Cuts the bytes at the first zero, caps them at 255 characters, appends a terminator, and pads to
// an even length. Example: "Kit" becomes 4 bytes and "Kits" becomes 6 bytes.
std::vector<uint8_t> EvenZeroTerminated(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> s;
    for (uint8_t c : in) { if (c == 0) break; s.push_back(c); }
    if (s.size() > 255) s.resize(255);
    s.push_back(0);
    if (s.size() % 2) s.push_back(0);
    return s;
}

// Writes the stored INFO chunks in their original order inside one LIST INFO. String chunks are
// rewritten by EvenZeroTerminated; the others are copied as they are.
void WriteInfo(Writer& w, const Font& font) {
    size_t list = w.BeginChunk("LIST");
    w.Id("INFO");
    for (const auto& c : font.info) {
        size_t at = w.BeginChunk(std::string(c.id.data(), 4).c_str());
        w.Bytes(IsStringInfo(c.id) ? EvenZeroTerminated(c.data) : c.data);
        w.EndChunk(at);
    }
    w.EndChunk(list);
}

// Places all samples one after another in a single smpl chunk, with kPadFrames zero frames after
// each. starts records the frame at which each sample begins, and WritePdta turns these into shdr
// offsets. Example: samples of 100 and 50 frames start at frames 0 and 146.
void WriteSamples(Writer& w, const Font& font, std::vector<uint32_t>& starts) {
    size_t list = w.BeginChunk("LIST");
    w.Id("sdta");
    size_t smpl = w.BeginChunk("smpl");
    uint32_t frame = 0;
    for (const auto& s : font.samples) {
        starts.push_back(frame);
        for (int16_t v : s.data) w.W16(uint16_t(v));
        for (int i = 0; i < kPadFrames; ++i) w.W16(0);
        frame += uint32_t(s.data.size()) + kPadFrames;
    }
    w.EndChunk(smpl);
    w.EndChunk(list);
}

// Writes one header/bag/mod/gen quartet; `header` writes a header record given its first bag index.
template <typename Item, typename Header>
void WriteZoneLists(Writer& w, const std::vector<Item>& items, const char* hdrId, const char* bagId,
                    const char* modId, const char* genId, Header header, const char* terminalName) {
    size_t at = w.BeginChunk(hdrId);
    // Each header gets the running total of zones before its item. The terminal header gets the
    // total of all zones, which bounds the zones of the last real item.
    uint32_t bag = 0;
    for (const auto& it : items) { header(it, bag); bag += uint32_t(it.zones.size()); }
    // The terminal is a value-initialised item, so every field except its name is zero.
    Item terminal{};
    terminal.name = terminalName;
    header(terminal, bag);
    w.EndChunk(at);

    at = w.BeginChunk(bagId);
    // Each bag record holds the running totals of generators and modulators before its zone, and
    // one extra record holds the grand totals. Example: zones with 2 and 3 generators give the
    // generator indexes 0, 2 and 5. The bag, mod and gen loops walk the zones in the same order,
    // which keeps these indexes lined up.
    uint32_t gen = 0, mod = 0;
    for (const auto& it : items)
        for (const auto& z : it.zones) { w.W16(gen); w.W16(mod); gen += uint32_t(z.gens.size()); mod += uint32_t(z.mods.size()); }
    w.W16(gen); w.W16(mod);
    w.EndChunk(at);

    at = w.BeginChunk(modId);
    for (const auto& it : items)
        for (const auto& z : it.zones)
            for (const auto& m : z.mods) w.out.insert(w.out.end(), m.raw.begin(), m.raw.end());
    // The terminal modulator record, 10 zero bytes.
    for (int i = 0; i < 10; ++i) w.out.push_back(0);
    w.EndChunk(at);

    at = w.BeginChunk(genId);
    for (const auto& it : items)
        for (const auto& z : it.zones)
            for (const auto& g : z.gens) { w.W16(g.oper); w.W16(g.amount); }
    // The terminal generator record, 4 zero bytes.
    w.W32(0);
    w.EndChunk(at);
}

// The order is phdr, pbag, pmod, pgen, then inst, ibag, imod, igen, then shdr. starts must come
// from WriteSamples for this same font, because starts[i] belongs to sample i.
void WritePdta(Writer& w, const Font& font, const std::vector<uint32_t>& starts) {
    size_t list = w.BeginChunk("LIST");
    w.Id("pdta");
    WriteZoneLists(w, font.presets, "phdr", "pbag", "pmod", "pgen",
                   [&](const Preset& p, uint32_t bag) {
                       // Each preset record is 38 bytes: a 20-byte name, program, bank, bag index,
                       // and three 32-bit fields. This matches the stride ParseFont reads.
                       w.Name(p.name); w.W16(p.program); w.W16(p.bank); w.W16(bag);
                       w.W32(p.library); w.W32(p.genre); w.W32(p.morphology);
                   }, "EOP");
    WriteZoneLists(w, font.instruments, "inst", "ibag", "imod", "igen",
                   [&](const Instrument& i, uint32_t bag) { w.Name(i.name); w.W16(bag); }, "EOI");
    size_t at = w.BeginChunk("shdr");
    for (size_t i = 0; i < font.samples.size(); ++i) {
        const Sample& s = font.samples[i];
        uint32_t start = starts[i];
        // Sample end and loop points are written as absolute frames by adding the sample's start
        // to the stored relative values.
        w.Name(s.name); w.W32(start); w.W32(start + uint32_t(s.data.size()));
        w.W32(start + s.loopStart); w.W32(start + s.loopEnd); w.W32(s.sampleRate);
        w.out.push_back(s.originalPitch); w.out.push_back(uint8_t(s.pitchCorrection));
        w.W16(s.sampleLink); w.W16(s.sampleType);
    }
    // The terminal sample record: a 20-byte name and 26 zero bytes, 46 bytes in all like every
    // other record.
    w.Name("EOS");
    for (int i = 0; i < 26; ++i) w.out.push_back(0);
    w.EndChunk(at);
    w.EndChunk(list);
}

// A range amount keeps the low bound in its low byte and the high bound in its high byte. For
// example, 0x2421 gives {33, 36}. Only the first matching generator counts.
std::pair<int, int> RangeOf(const Zone& z, uint16_t oper, std::pair<int, int> fallback) {
    for (const auto& g : z.gens)
        if (g.oper == oper) return {g.amount & 0xff, g.amount >> 8};
    return fallback;
}

// Returns a pointer into the zone's own generator vector. The pointer stays valid only while that
// vector is left unchanged.
const Generator* Find(const Zone& z, uint16_t oper) {
    for (const auto& g : z.gens) if (g.oper == oper) return &g;
    return nullptr;
}

// Both ends of the range are inclusive.
bool InRange(std::pair<int, int> r, int v) { return v >= r.first && v <= r.second; }

}  // namespace

Font ParseFont(const std::vector<uint8_t>& b) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(&b[8], "sfbk", 4) != 0)
        throw std::runtime_error("not a SoundFont 2 file (no RIFF sfbk header)");
    // The RIFF size field counts the bytes after the first 8, so the end is that size plus 8,
    // clamped to the buffer.
    size_t end = std::min<size_t>(b.size(), size_t(U32(&b[4])) + 8);
    Font font;
    std::map<std::string, Chunk> pdta;
    Chunk smpl;
    bool haveSmpl = false;
    for (const Chunk& list : ListChunks(b, 12, end)) {
        // Only LIST chunks large enough to hold a 4-byte kind are searched. Other top-level chunks
        // are skipped.
        if (list.id != "LIST" || list.size < 4) continue;
        std::string kind(reinterpret_cast<const char*>(&b[list.data]), 4);
        for (const Chunk& c : ListChunks(b, list.data + 4, list.data + list.size)) {
            // INFO keeps every chunk, duplicates included, in file order. For pdta, a later chunk
            // with the same id replaces the earlier one in the map.
            if (kind == "INFO") {
                InfoChunk ic;
                std::memcpy(ic.id.data(), c.id.data(), 4);
                ic.data.assign(b.begin() + c.data, b.begin() + c.data + c.size);
                font.info.push_back(std::move(ic));
            } else if (kind == "sdta" && c.id == "smpl") {
                smpl = c; haveSmpl = true;
            } else if (kind == "pdta") {
                pdta[c.id] = c;
            }
        }
    }
    // All nine pdta chunks and the smpl chunk must be present; otherwise a runtime_error names
    // what is missing.
    for (const char* id : {"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"})
        if (!pdta.count(id)) throw std::runtime_error(std::string("missing pdta chunk ") + id);
    if (!haveSmpl) throw std::runtime_error("missing sample data (smpl)");

    const Chunk& phdr = pdta["phdr"];
    auto pbags = ReadBags(b, pdta["pbag"]);
    size_t nPresets = phdr.size / 38;
    // The last record is the terminal one. It is read only for the bag index that ends the record
    // before it, so 3 records give 2 presets, and r + 38 always lies inside the chunk.
    for (size_t i = 0; i + 1 < nPresets; ++i) {
        const uint8_t* r = &b[phdr.data + i * 38];
        Preset p;
        p.name = FixedName(r);
        p.program = U16(r + 20); p.bank = U16(r + 22);
        p.library = U32(r + 26); p.genre = U32(r + 30); p.morphology = U32(r + 34);
        p.zones = BuildZones(b, U16(r + 24), U16(r + 38 + 24), pbags, pdta["pgen"], pdta["pmod"]);
        font.presets.push_back(std::move(p));
    }
    const Chunk& inst = pdta["inst"];
    auto ibags = ReadBags(b, pdta["ibag"]);
    size_t nInst = inst.size / 22;
    for (size_t i = 0; i + 1 < nInst; ++i) {
        const uint8_t* r = &b[inst.data + i * 22];
        Instrument in;
        in.name = FixedName(r);
        in.zones = BuildZones(b, U16(r + 20), U16(r + 22 + 20), ibags, pdta["igen"], pdta["imod"]);
        font.instruments.push_back(std::move(in));
    }
    const Chunk& shdr = pdta["shdr"];
    // Each frame takes 2 bytes.
    size_t frames = smpl.size / 2;
    size_t nSamples = shdr.size / 46;
    for (size_t i = 0; i + 1 < nSamples; ++i) {
        const uint8_t* r = &b[shdr.data + i * 46];
        Sample s;
        s.name = FixedName(r);
        // The start is clamped to the sample data, and the stop to the range from start to the end
        // of the data. Example: with 1000 frames, start 900 and end 1200 give 100 frames, and an
        // end before the start gives an empty sample.
        uint32_t start = std::min<uint32_t>(U32(r + 20), uint32_t(frames));
        uint32_t stop = std::clamp<uint32_t>(U32(r + 24), start, uint32_t(frames));
        uint32_t len = stop - start;
        s.data.resize(len);
        for (uint32_t f = 0; f < len; ++f) s.data[f] = int16_t(U16(&b[smpl.data + (size_t(start) + f) * 2]));
        // Loop points become relative to the start and are clamped to the range 0 to len. For
        // example, with start 900, a loop point of 850 becomes 0.
        auto rel = [&](uint32_t abs) { return uint32_t(std::clamp<int64_t>(int64_t(abs) - start, 0, len)); };
        s.loopStart = rel(U32(r + 28)); s.loopEnd = rel(U32(r + 32));
        s.sampleRate = U32(r + 36); s.originalPitch = r[40]; s.pitchCorrection = int8_t(r[41]);
        s.sampleLink = U16(r + 42); s.sampleType = U16(r + 44);
        font.samples.push_back(std::move(s));
    }
    return font;
}

Font ReadFont(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    // Reads the whole file into memory before parsing it.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseFont(bytes);
}

// The RIFF header comes first, then INFO, sdta and pdta. sdta must be written before pdta because
// WriteSamples fills in the starts that the shdr records need.
std::vector<uint8_t> SerializeFont(const Font& font) {
    Writer w;
    w.Id("RIFF");
    size_t riff = w.out.size();
    w.W32(0);
    w.Id("sfbk");
    WriteInfo(w, font);
    std::vector<uint32_t> starts;
    WriteSamples(w, font, starts);
    WritePdta(w, font, starts);
    // The RIFF size excludes the 8 bytes of the "RIFF" id and the size field itself.
    uint32_t size = uint32_t(w.out.size() - 8);
    for (int i = 0; i < 4; ++i) w.out[riff + i] = uint8_t(size >> (8 * i));
    return std::move(w.out);
}

void WriteFont(const Font& font, const std::string& path) {
    auto bytes = SerializeFont(font);
    // Opening with trunc empties an existing file before writing. If the open or the write fails,
    // the error is thrown only after this point.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Presets of the bank are kept in their original order. Instruments are numbered in the order
// presets first reference them, and samples in the order those instruments reference them. Every
// reference is then rewritten to the new numbers.
Font KeepBank(const Font& font, uint16_t bank) {
    Font out;
    out.info = font.info;
    std::map<uint16_t, uint16_t> instMap, sampleMap;
    std::vector<uint16_t> instOrder, sampleOrder;
    for (const auto& p : font.presets) {
        if (p.bank != bank) continue;
        out.presets.push_back(p);
        for (const auto& z : p.zones)
            if (auto g = Find(z, kGenInstrument); g && g->amount < font.instruments.size() && !instMap.count(g->amount)) {
                instMap[g->amount] = uint16_t(instOrder.size());
                instOrder.push_back(g->amount);
            }
    }
    // Adds s and then follows sampleLink through the linked chain. It stops when bit 0x8000 is set
    // or none of bits 0x0e are set, or when it reaches a sample that is already mapped or an index
    // out of range.
    auto addSample = [&](uint16_t s) {
        // Follow stereo links so that both halves of a pair stay.
        while (s < font.samples.size() && !sampleMap.count(s)) {
            sampleMap[s] = uint16_t(sampleOrder.size());
            sampleOrder.push_back(s);
            const Sample& smp = font.samples[s];
            if ((smp.sampleType & 0x8000) || (smp.sampleType & 0x0e) == 0) break;
            s = smp.sampleLink;
        }
    };
    for (uint16_t i : instOrder) {
        out.instruments.push_back(font.instruments[i]);
        for (const auto& z : font.instruments[i].zones)
            if (auto g = Find(z, kGenSampleId)) addSample(g->amount);
    }
    for (auto& p : out.presets)
        for (auto& z : p.zones)
            for (auto& g : z.gens)
                if (g.oper == kGenInstrument) g.amount = instMap.count(g.amount) ? instMap[g.amount] : 0;
    for (auto& in : out.instruments)
        for (auto& z : in.zones)
            for (auto& g : z.gens)
                if (g.oper == kGenSampleId) g.amount = sampleMap.count(g.amount) ? sampleMap[g.amount] : 0;
    for (uint16_t s : sampleOrder) {
        Sample smp = font.samples[s];
        // A linked sample keeps its link only when its partner was kept. Otherwise it becomes type
        // 1 with link 0.
        if ((smp.sampleType & 0x0e) != 0) {
            if (sampleMap.count(smp.sampleLink)) smp.sampleLink = sampleMap[smp.sampleLink];
            else { smp.sampleLink = 0; smp.sampleType = 1; }
        }
        out.samples.push_back(std::move(smp));
    }
    // The sort is stable, so presets with the same program keep their original order.
    std::stable_sort(out.presets.begin(), out.presets.end(),
                     [](const Preset& a, const Preset& b) { return a.program < b.program; });
    return out;
}

// Returns the first match in preset order.
const Preset* FindPreset(const Font& font, uint16_t bank, uint16_t program) {
    for (const auto& p : font.presets)
        if (p.bank == bank && p.program == program) return &p;
    return nullptr;
}

// A global zone is a first zone that lacks the instrument (or, for instruments, sample) generator.
// Its ranges act as defaults for zones without their own. Example: with a global key range of
// 35..81 and a zone that has no key range, key 33 is out of range. The global zone itself is
// skipped, because it has no instrument generator.
bool KeySounds(const Font& font, const Preset& preset, int key, int velocity) {
    const std::pair<int, int> all{0, 127};
    const Zone* pGlobal = (!preset.zones.empty() && !Find(preset.zones[0], kGenInstrument)) ? &preset.zones[0] : nullptr;
    for (const auto& pz : preset.zones) {
        const Generator* ig = Find(pz, kGenInstrument);
        if (!ig || ig->amount >= font.instruments.size()) continue;
        auto pk = RangeOf(pz, kGenKeyRange, pGlobal ? RangeOf(*pGlobal, kGenKeyRange, all) : all);
        auto pv = RangeOf(pz, kGenVelRange, pGlobal ? RangeOf(*pGlobal, kGenVelRange, all) : all);
        if (!InRange(pk, key) || !InRange(pv, velocity)) continue;
        const Instrument& in = font.instruments[ig->amount];
        const Zone* iGlobal = (!in.zones.empty() && !Find(in.zones[0], kGenSampleId)) ? &in.zones[0] : nullptr;
        for (const auto& iz : in.zones) {
            const Generator* sg = Find(iz, kGenSampleId);
            // A sample with no frames does not count as sounding.
            if (!sg || sg->amount >= font.samples.size() || font.samples[sg->amount].data.empty()) continue;
            auto ik = RangeOf(iz, kGenKeyRange, iGlobal ? RangeOf(*iGlobal, kGenKeyRange, all) : all);
            auto iv = RangeOf(iz, kGenVelRange, iGlobal ? RangeOf(*iGlobal, kGenVelRange, all) : all);
            if (InRange(ik, key) && InRange(iv, velocity)) return true;
        }
    }
    return false;
}

}  // namespace ritmello::sf2
