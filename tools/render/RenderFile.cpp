#include "tools/render/RenderFile.h"

#include <cstdio>

#include "tools/render/EventLog.h"
#include "tools/render/WavFile.h"

namespace ritmello::tools {
namespace {

constexpr uint32_t kRate = audio::kDefaultSampleRate;
constexpr uint32_t kChunk = 4096;
constexpr uint64_t kLongest = uint64_t{kRate} * 3600;  // a file that never ends stops after an hour

void Collect(const audio::TapEvent& e, void* user) { static_cast<std::vector<audio::TapEvent>*>(user)->push_back(e); }

std::string Why() { return audio::ErrorName(audio::LastError()); }

// Closes the offline output however the render ends.
struct OfflineSession {
  OfflineSession() { open = audio::OfflineInit(kRate); }
  ~OfflineSession() {
    if (open) audio::OutputFree();
    if (font) audio::FontFree(font);
  }
  bool open = false;
  audio::Handle font = 0;
};

}  // namespace

bool RenderToMemory(const RenderOptions& o, Rendered* result, std::string* error) {
  OfflineSession session;
  if (!session.open) return *error = "cannot open the offline output: " + Why(), false;
  session.font = audio::FontInit(o.font);
  if (!session.font) return *error = "cannot use SoundFont \"" + o.font + "\": " + Why(), false;
  const audio::FontEntry entry{session.font, -1, 0};
  audio::StreamSetFonts(0, &entry, 1);
  const uint32_t flags = audio::kDecayEnd | (o.loop ? audio::kLoop : 0);
  const audio::Handle stream = audio::StreamCreateFile(o.midi, flags);
  if (!stream) return *error = "cannot use MIDI file \"" + o.midi + "\": " + Why(), false;
  if (!o.events.empty()) audio::StreamSetEventTap(stream, Collect, &result->events);
  audio::ChannelPlay(stream, false);

  const uint64_t total = o.seconds > 0 ? static_cast<uint64_t>(o.seconds * kRate + 0.5) : kLongest;
  std::vector<float> chunk(kChunk * 2);
  for (uint64_t done = 0; done < total;) {
    if (o.seconds <= 0 && audio::ChannelIsActive(stream) == 0) break;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunk, total - done));
    audio::RenderOffline(chunk.data(), n);
    result->audio.insert(result->audio.end(), chunk.begin(), chunk.begin() + 2 * n);
    done += n;
  }
  return true;
}

int RenderFile(const RenderOptions& o) {
  Rendered r;
  std::string error;
  if (!RenderToMemory(o, &r, &error)) {
    std::fprintf(stderr, "ritmello-render: %s\n", error.c_str());
    return 1;
  }
  if (!WriteWav(o.out, r.audio, kRate)) {
    std::fprintf(stderr, "ritmello-render: cannot write \"%s\"\n", o.out.c_str());
    return 1;
  }
  if (!o.events.empty() && !WriteEventLog(o.events, r.events)) {
    std::fprintf(stderr, "ritmello-render: cannot write \"%s\"\n", o.events.c_str());
    return 1;
  }
  return 0;
}

}  // namespace ritmello::tools
