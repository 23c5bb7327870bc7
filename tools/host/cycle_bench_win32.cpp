// tavo-cycle-bench: measures the running plug-in against the simulated
// board, the way the host drives it.
//
//   tavo-cycle-bench latency --board-log FILE [--seconds N] [--rate HZ] [--preview]
//   tavo-cycle-bench idle-cpu [--seconds N] [--preview]
//   tavo-cycle-bench soak --board-log FILE [--seconds N]
//   tavo-cycle-bench preview [--seconds N]
//
// The plug-in is loaded from "Interfaceplugins" beside this program, with
// its settings file there. latency moves all six axes continuously at HZ
// host updates a second and matches every frame at the board to the update
// that produced it (the board stamps frames with the raw monotonic clock that
// Wine's performance counter reads): it reports the frame cadence and the
// latency from SetOutput to the frame's arrival. idle-cpu opens the panel and
// reports the process's processor time while nothing moves. soak drives
// random motion and reports its frame counts. --preview opens the 3D preview
// with the panel's "3D Simulation" button first and reports its frames a
// second (counted by the test build's probe) (scripts/measure_cycle.sh samples
// the process's memory and descriptors beside it). preview opens the panel
// and the 3D preview and reports the process's processor share and the
// preview's frames a second in each of its states: shown, minimised, hidden
// with the panel, and closed (the floor the others compare with).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>
#include <windows.h>

#include "controller/servo_frame.h"
#include "kinematics/fresh_solve.h"
#include "plugin/axis_mixing.h"
#include "plugin/host_records.h"
#include "settings/profile_win32.h"
#include "settings/settings_file.h"
#include "tavo_version.h"
#include "tools/common/json_fields.h"
#include "tools/host/plugin_loader_win32.h"
#include "tools/common/guarded_main.h"

namespace {

double Now() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / frequency;
}

std::string ProgramDirectory() {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, n);
  return dir.substr(0, dir.find_last_of('\\') + 1);
}

struct Percentiles {
  double p50, p99, max;
  size_t count;
};

Percentiles Summarise(std::vector<double> v) {
  if (v.empty())
    return {0, 0, 0, 0};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back(), v.size()};
}

// The six axes of update n: smooth sines whose sum keeps changing, a
// quarter of full deflection each, so that every pose stays reachable.
std::array<uint32_t, 6> Motion(int n, double rate) {
  const double t = n / rate;
  const double f[6] = {0.11, 0.23, 0.17, 0.31, 0.29, 0.41};
  std::array<uint32_t, 6> axes{};
  for (int i = 0; i < 6; ++i)
    axes[static_cast<size_t>(i)] =
        tavo::HostAxisValue(0.25 * std::sin(2 * 3.14159265 * f[i] * t + i));
  return axes;
}

// The frame bytes the kinematics give for a set of host axes.
std::string FrameFor(const tavo::PlatformSettings& settings, const std::array<uint32_t, 6>& axes) {
  int32_t inputs[6];
  for (size_t i = 0; i < 6; ++i)
    inputs[i] = tavo::EncodeAxisValue(axes[i]);
  tavo::Platform p;
  if (!tavo::SolveFromScratch(
          settings, tavo::PoseForAxes(settings.inputLimits, inputs, tavo::kAxisFullScale), p))
    return "";
  return tavo::FrameHex(tavo::BuildFrame(p).frame);
}

std::vector<std::string> FrameLines(const std::string& path) {
  std::vector<std::string> frames;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("{\"event\":\"frame\"", 0) == 0)
      frames.push_back(line);
  return frames;
}

struct Session {
  tavo::PluginExports e;
  HMODULE module = nullptr;
  long (*previewFrames)() = nullptr;
  bool Open(bool show, bool preview = false) {
    std::string error;
    module = tavo::LoadPlugin(ProgramDirectory() + "Interfaceplugins\\InterfacePlug.dll", e, error);
    if (!module) {
      std::fprintf(stderr, "tavo-cycle-bench: %s\n", error.c_str());
      return false;
    }
    e.InitDLL();
    if (e.IsConnected() != 1) {
      std::fprintf(stderr, "tavo-cycle-bench: no controller found\n");
      return false;
    }
    e.EnableThread(1);
    Sleep(500);
    if (show)
      e.OpenSettingsDialog();
    Sleep(1000); // start-up, first paints
    return !preview || OpenPreview();
  }
  // The "3D Simulation" button (1049), as a click would send it.
  bool OpenPreview() {
    HWND panel = FindWindowA(nullptr, "Quorin Stewart Platform Control Software");
    if (panel)
      PostMessageA(panel, WM_COMMAND, MAKEWPARAM(1049, BN_CLICKED), 0);
    for (int i = 0; i < 500 && !FindWindowA("OpenGL", nullptr); ++i)
      Sleep(10);
    if (!FindWindowA("OpenGL", nullptr)) {
      std::fprintf(stderr, "tavo-cycle-bench: the 3D preview did not open\n");
      return false;
    }
    previewFrames = reinterpret_cast<long (*)()>(
        reinterpret_cast<void*>(GetProcAddress(module, "TavoPreviewFramesDrawn")));
    Sleep(1000);
    return true;
  }
  long PreviewFrames() const { return previewFrames ? previewFrames() : 0; }
  void ReportPreview(long frames, double wall) const {
    if (previewFrames)
      std::printf("3D preview: %ld frames in %.1f s = %.1f frames a second\n", frames, wall,
                  frames / wall);
  }
  void Close() {
    if (!module)
      return;
    e.EnableThread(0);
    FreeLibrary(module);
    module = nullptr;
  }
  ~Session() { Close(); }
};

void Feed(const tavo::PluginExports& e, const std::array<uint32_t, 6>& axes) {
  for (uint32_t i = 0; i < 6; ++i)
    e.SetOutput(i, axes[i]);
}

int Latency(const std::string& boardLog, double seconds, double rate, bool preview) {
  tavo::PlatformSettings settings;
  {
    tavo::Win32Profile backend;
    tavo::CIni ini(backend);
    const std::string path = ProgramDirectory() + "Interfaceplugins\\TAVOsetup.ini";
    ini.SetPathName(path.c_str());
    tavo::ReadSettings(ini, settings);
  }
  const size_t framesBefore = FrameLines(boardLog).size();
  Session session;
  if (!session.Open(false, preview))
    return 1;
  const long previewFrames0 = session.PreviewFrames();
  std::vector<double> sent;
  std::map<std::string, std::vector<size_t>> updatesByFrame;
  const int updates = static_cast<int>(seconds * rate);
  const double start = Now();
  for (int n = 0; n < updates; ++n) {
    while (Now() - start < n / rate)
      Sleep(0);
    const std::array<uint32_t, 6> axes = Motion(n, rate);
    sent.push_back(Now());
    Feed(session.e, axes);
  }
  const double end = Now();
  const long previewFrames = session.PreviewFrames() - previewFrames0;
  session.Close();
  for (int n = 0; n < updates; ++n)
    updatesByFrame[FrameFor(settings, Motion(n, rate))].push_back(static_cast<size_t>(n));

  std::vector<std::string> frames = FrameLines(boardLog);
  frames.erase(frames.begin(),
               frames.begin() + static_cast<long>(std::min(framesBefore, frames.size())));
  std::vector<double> latency, interval;
  double previous = -1;
  size_t matched = 0, inRun = 0;
  for (const std::string& line : frames) {
    const double at = std::atof(tavo::JsonField(line, "raw").c_str());
    if (at < start || at > end + 0.1)
      continue;
    ++inRun;
    if (previous > 0)
      interval.push_back((at - previous) * 1000);
    previous = at;
    // The latest update sent before the frame whose pose it shows.
    auto it = updatesByFrame.find(tavo::JsonField(line, "bytes"));
    if (it == updatesByFrame.end())
      continue;
    double best = -1;
    for (size_t n : it->second)
      if (sent[n] <= at)
        best = std::max(best, sent[n]);
    if (best > 0) {
      ++matched;
      latency.push_back((at - best) * 1000);
    }
  }
  const Percentiles lat = Summarise(latency);
  const Percentiles gap = Summarise(interval);
  std::printf("host updates: %d at %.0f Hz over %.2f s\n", updates, rate, end - start);
  std::printf("frames: %zu, %.1f a second\n", inRun, inRun / (end - start));
  std::printf("frame interval ms: median %.2f, p99 %.2f, max %.2f\n", gap.p50, gap.p99, gap.max);
  std::printf(
      "latency SetOutput to frame ms (%zu frames matched): median %.2f, p99 %.2f, max %.2f\n",
      matched, lat.p50, lat.p99, lat.max);
  session.ReportPreview(previewFrames, end - start);
  return 0;
}

double ProcessorSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto seconds = [](FILETIME t) {
    return (static_cast<double>(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

int IdleCpu(double seconds, bool preview) {
  Session session;
  if (!session.Open(true, preview))
    return 1;
  Sleep(2000);
  const double cpu0 = ProcessorSeconds(), wall0 = Now();
  const long frames0 = session.PreviewFrames();
  Sleep(static_cast<DWORD>(seconds * 1000));
  const double cpu = ProcessorSeconds() - cpu0, wall = Now() - wall0;
  std::printf("panel shown%s and idle: %.1f ms of processor time in %.1f s = %.2f %% of one core\n",
              preview ? " with the 3D preview" : "", cpu * 1000, wall, 100 * cpu / wall);
  session.ReportPreview(session.PreviewFrames() - frames0, wall);
  return 0;
}

// Processor share and preview frames over one window of `seconds`.
struct StateFigures {
  double percent = 0;   // of one core, the whole process
  double perSecond = 0; // preview frames
};

StateFigures MeasureState(const Session& session, double seconds) {
  const double cpu0 = ProcessorSeconds(), wall0 = Now();
  const long frames0 = session.PreviewFrames();
  Sleep(static_cast<DWORD>(seconds * 1000));
  const double cpu = ProcessorSeconds() - cpu0, wall = Now() - wall0;
  return {100 * cpu / wall, (session.PreviewFrames() - frames0) / wall};
}

// Milliseconds until the preview draws its next frame; -1 after 5 s.
double FirstFrameMs(const Session& session) {
  const long frames0 = session.PreviewFrames();
  const double start = Now();
  while (session.PreviewFrames() == frames0) {
    if (Now() - start > 5)
      return -1;
    Sleep(1);
  }
  return (Now() - start) * 1000;
}

int PreviewStates(double seconds) {
  Session session;
  if (!session.Open(true, true))
    return 1;
  HWND panel = FindWindowA(nullptr, "Quorin Stewart Platform Control Software");
  HWND preview = FindWindowA("OpenGL", nullptr);
  if (!panel || !preview || !session.previewFrames) {
    std::fprintf(stderr, "tavo-cycle-bench: needs the panel, the preview and the test build's "
                         "frame probe\n");
    return 1;
  }
  Sleep(2000);
  const StateFigures shown = MeasureState(session, seconds);

  // As Windows reports it when a person minimises the active window: the
  // window becomes iconic and gets the deactivation with the minimised flag.
  ShowWindow(preview, SW_MINIMIZE);
  SendMessageA(preview, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
  Sleep(1000);
  const StateFigures minimised = MeasureState(session, seconds);
  ShowWindow(preview, SW_RESTORE);
  SendMessageA(preview, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
  const double restoredMs = FirstFrameMs(session);

  // The panel's close box hides the panel and the preview with it.
  Sleep(1000);
  PostMessageA(panel, WM_CLOSE, 0, 0);
  Sleep(1000);
  const StateFigures hidden = MeasureState(session, seconds);
  session.e.OpenSettingsDialog();
  const double reshownMs = FirstFrameMs(session);

  // The floor: no preview, the panel hidden.
  Sleep(1000);
  PostMessageA(preview, WM_KEYDOWN, VK_ESCAPE, 0);
  for (int i = 0; i < 500 && FindWindowA("OpenGL", nullptr); ++i)
    Sleep(10);
  PostMessageA(panel, WM_CLOSE, 0, 0);
  Sleep(1000);
  const StateFigures closed = MeasureState(session, seconds);

  std::printf("| state (%.0f s each) | processor, %% of one core | preview frames a second |\n"
              "|---|---|---|\n",
              seconds);
  const struct {
    const char* name;
    StateFigures figures;
  } rows[] = {{"preview shown", shown},
              {"preview minimised", minimised},
              {"preview hidden with the panel", hidden},
              {"preview closed, panel hidden (floor)", closed}};
  for (const auto& row : rows)
    std::printf("| %s | %.2f | %.1f |\n", row.name, row.figures.percent, row.figures.perSecond);
  std::printf("first frame after restoring the minimised preview: %.0f ms\n", restoredMs);
  std::printf("first frame after the host showed the panel again: %.0f ms\n", reshownMs);
  return 0;
}

int Soak(const std::string& boardLog, double seconds) {
  const size_t framesBefore = FrameLines(boardLog).size();
  Session session;
  if (!session.Open(true))
    return 1;
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> step(-0.05, 0.05);
  std::array<double, 6> axes{};
  const double start = Now();
  long updates = 0;
  double nextReport = 60;
  while (Now() - start < seconds) {
    std::array<uint32_t, 6> values{};
    for (size_t i = 0; i < 6; ++i) {
      axes[i] = std::max(-0.4, std::min(0.4, axes[i] + step(random)));
      values[i] = tavo::HostAxisValue(axes[i]);
    }
    Feed(session.e, values);
    ++updates;
    Sleep(16);
    if (Now() - start > nextReport) {
      std::printf("%4.0f s: %ld host updates\n", Now() - start, updates);
      std::fflush(stdout);
      nextReport += 60;
    }
  }
  session.Close();
  const std::vector<std::string> frames = FrameLines(boardLog);
  size_t wellFormed = 0;
  for (size_t i = framesBefore; i < frames.size(); ++i)
    if (tavo::JsonField(frames[i], "bytes").rfind("41 42 ", 0) == 0)
      ++wellFormed;
  std::printf("soak: %.0f s, %ld host updates, %zu frames (%zu well formed)\n", seconds, updates,
              frames.size() - framesBefore, wellFormed);
  return 0;
}

} // namespace

static int Main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--version") {
    std::printf("tavo-cycle-bench %s\n", TAVO_VERSION);
    return 0;
  }
  std::string boardLog;
  double seconds = mode == "soak" ? 600 : mode == "idle-cpu" || mode == "preview" ? 10 : 20;
  double rate = 100;
  bool preview = false;
  for (int i = 2; i < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--preview") {
      preview = true;
      --i; // a flag without a value
    } else if (i + 1 >= argc)
      break;
    else if (option == "--board-log")
      boardLog = argv[i + 1];
    else if (option == "--seconds")
      seconds = std::atof(argv[i + 1]);
    else if (option == "--rate")
      rate = std::atof(argv[i + 1]);
  }
  if (mode == "latency" && !boardLog.empty())
    return Latency(boardLog, seconds, rate, preview);
  if (mode == "idle-cpu")
    return IdleCpu(seconds, preview);
  if (mode == "soak" && !boardLog.empty())
    return Soak(boardLog, seconds);
  if (mode == "preview")
    return PreviewStates(seconds);
  std::fprintf(stderr, "usage: tavo-cycle-bench latency --board-log FILE [--seconds N] [--rate HZ] "
                       "[--preview]\n"
                       "       tavo-cycle-bench idle-cpu [--seconds N] [--preview]\n"
                       "       tavo-cycle-bench soak --board-log FILE [--seconds N]\n"
                       "       tavo-cycle-bench preview [--seconds N]\n");
  return 2;
}

int main(int argc, char** argv) {
  return tavo::RunGuarded("tavo-cycle-bench", Main, argc, argv);
}
