// tavo-host: a stand-in for the motion-simulation host. It loads the
// plug-in the way the host does (from the "Interfaceplugins" folder beside
// its own executable, unless --plugin names a file), initialises it, prints
// what the host sees and feeds axis values.
//
//   tavo-host [--plugin FILE] [--no-init] [--axes V0,V1,V2,V3,V4,V5]
//             [--virtual] [--hold MS]
//   tavo-host --run [--plugin FILE] [--show] [--preview] [--motion FILE]
//             [--rate HZ] [--seconds N]
//
// Axis values are the host's unsigned 32-bit values (centre 0x80000000),
// decimal or 0x-hexadecimal. --virtual stages them with SetVirtualOutput and
// applies them with ExecuteVirtual. --hold keeps the plug-in loaded for MS
// milliseconds before unloading it.
//
// --run does what the host does in a session: InitDLL, EnableThread(1),
// OpenSettingsDialog (with --show), the panel's "3D Simulation" button (with
// --preview), then one SetOutput per axis for every
// line of the motion file at HZ lines a second (60 by default), or centred
// axes for N seconds without a file; at the end EnableThread(0) and unload.
// Ctrl+C ends the replay early with the same stop and unload.
// A motion line holds six numbers from -1 to 1 (yaw pitch roll sway surge
// heave, as a fraction of full deflection); '#' starts a comment.
//
// --version prints the stand-in's version and the version resource of the
// plug-in file (without loading it), the numbers Explorer's Properties show.
//
// What the plug-in writes to the debugger output (its record of a failing
// system call, lines starting "TAVO: ") is printed on the standard error.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <windows.h>

#include "kinematics/geometry.h"
#include "plugin/host_records.h"
#include "settings/profile_win32.h"
#include "settings/settings_file.h"
#include "settings/wide_path_win32.h"
#include "tavo_version.h"
#include "tools/host/motion_file.h"
#include "tools/host/plugin_loader_win32.h"
#include "tools/common/guarded_main.h"

namespace {

// The host's folder: where this program lies, with a trailing backslash,
// in UTF-8 (found with the wide function, so a folder of any name is).
std::string HostDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::string dir = tavo::Utf8FromWide(path);
  return dir.substr(0, dir.find_last_of('\\') + 1);
}

// Writes UTF-8 text to a standard stream: through the wide console function
// where the stream is a console, so that every character shows whatever the
// console's code page; as the UTF-8 bytes where it is a file or a pipe.
void PutText(FILE* stream, const std::string& utf8) {
  std::fflush(stream);
  HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    const std::wstring wide = tavo::WideFromUtf8(utf8);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::fputs(utf8.c_str(), stream);
  std::fflush(stream);
}

std::string DefaultPluginPath() {
  return HostDirectory() + "Interfaceplugins\\InterfacePlug.dll";
}

// Solves the motion with the plug-in's kinematics and the settings file the
// plug-in reads (the built-in settings without one), and says how many poses
// the plug-in will accept: refusals freeze the platform until a reachable
// pose comes.
void ReportMotionCheck(const std::vector<tavo::MotionLine>& lines) {
  const std::string settingsPath = HostDirectory() + "Interfaceplugins\\TAVOsetup.ini";
  tavo::Platform p;
  tavo::DeriveGeometry(p);
  if (tavo::SettingsFileHasContent(settingsPath)) {
    tavo::Win32ProfileFile backend; // the plug-in's own reader: wide paths
    tavo::CIni ini(backend);
    ini.SetPathName(settingsPath.c_str());
    tavo::ReadSettings(ini, p.settings);
  }
  const tavo::MotionCheck check = tavo::CheckMotion(p, lines);
  std::printf("motion check: %zu poses accepted, %zu refused", check.accepted, check.refused);
  if (check.refused)
    std::printf(" (first: motion line %zu, \"%s\")", check.firstRefusedLine,
                check.firstReason.c_str());
  std::printf("\n");
}

bool ParseAxes(const char* text, std::vector<uint32_t>& out) {
  out.clear();
  const char* p = text;
  while (*p) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(p, &end, 0);
    if (end == p || v > 0xFFFFFFFFull)
      return false;
    out.push_back(static_cast<uint32_t>(v));
    p = *end == ',' ? end + 1 : end;
    if (*end && *end != ',')
      return false;
  }
  return out.size() == 6;
}

void PrintIdentity(const tavo::PluginExports& e) {
  unsigned char type[64];
  std::memset(type, 0, sizeof type);
  e.GetType(type);
  std::printf("interface: %s\nplug-in: %s\n", reinterpret_cast<char*>(type),
              reinterpret_cast<char*>(type + 11));
  std::printf("connected: %d\n", e.IsConnected());

  tavo::InterfaceIO io;
  e.GetInterfaceIO(&io);
  std::printf("outputs: %u\ninputs: %u\n", io.outputCount, io.inputCount);
  for (int i = 0; i < 6; ++i) {
    const char* name = reinterpret_cast<const char*>(static_cast<uintptr_t>(io.outputNames[i]));
    std::printf("axis %d: %s\n", i, name ? name : "(none)");
  }
}

// Motion lines as host axis values, checked against the design first.
bool ReadMotion(const char* path, std::vector<std::array<uint32_t, 6>>& lines) {
  std::vector<tavo::MotionLine> fractions;
  std::string error = std::string("cannot open motion file ") + path;
  std::FILE* file = _wfopen(tavo::WidePath(path).c_str(), L"r");
  const bool read = file && tavo::ReadMotionLines(file, path, fractions, error);
  if (file)
    std::fclose(file);
  if (!read) {
    PutText(stderr, "tavo-host: " + error + "\n");
    return false;
  }
  ReportMotionCheck(fractions);
  for (const tavo::MotionLine& f : fractions) {
    std::array<uint32_t, 6> axes{};
    for (size_t i = 0; i < 6; ++i)
      axes[i] = tavo::HostAxisValue(f[i]);
    lines.push_back(axes);
  }
  return true;
}

// What the panel shows for the controller, read from its window.
void PrintPanelController() {
  HWND panel = nullptr;
  for (int i = 0; i < 200 && !panel; ++i) {
    panel = FindWindowA(nullptr, "Quorin Stewart Platform Control Software");
    if (!panel)
      Sleep(10);
  }
  if (!panel) {
    std::printf("panel: not found\n");
    return;
  }
  // The labels are filled during the panel's start-up.
  char firmware[128] = {};
  char detected[128] = {};
  for (int i = 0; i < 300; ++i) {
    GetDlgItemTextA(panel, 1091, detected, sizeof detected);
    if (std::strcmp(detected, "Not Detected") != 0 && detected[0])
      break;
    Sleep(10);
  }
  GetDlgItemTextA(panel, 1090, firmware, sizeof firmware);
  std::printf("panel controller: %s | %s\n", firmware, detected);
}

// The plug-in file's version resource: "file version A.B.C.D, product
// version TEXT", or why it could not be read.
std::string PluginFileVersion(const std::string& path) {
  const std::wstring widePath = tavo::WidePath(path);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(widePath.c_str(), &ignored);
  if (size == 0)
    return "no version information (GetFileVersionInfoSize error " +
           std::to_string(GetLastError()) + ")";
  std::vector<char> data(size);
  if (!GetFileVersionInfoW(widePath.c_str(), 0, size, data.data()))
    return "no version information (GetFileVersionInfo error " + std::to_string(GetLastError()) +
           ")";
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
      fixedSize < sizeof(VS_FIXEDFILEINFO))
    return "no fixed version information";
  char text[64];
  std::snprintf(text, sizeof text, "file version %lu.%lu.%lu.%lu",
                static_cast<unsigned long>(HIWORD(fixed->dwFileVersionMS)),
                static_cast<unsigned long>(LOWORD(fixed->dwFileVersionMS)),
                static_cast<unsigned long>(HIWORD(fixed->dwFileVersionLS)),
                static_cast<unsigned long>(LOWORD(fixed->dwFileVersionLS)));
  std::string out = text;
  // US English in the Windows ANSI code page, the block the resource script writes.
  char* product = nullptr;
  UINT productSize = 0;
  if (VerQueryValueA(data.data(), "\\StringFileInfo\\040904E4\\ProductVersion",
                     reinterpret_cast<void**>(&product), &productSize) &&
      productSize > 0)
    out += std::string(", product version ") + product;
  return out;
}

// The user's click on "3D Simulation" (1049): opens the 3D preview, or
// leaves the one that software simulation opened with the panel. The
// preview places itself beside the panel, clear of its status line and run
// button.
void PressPreviewButton() {
  HWND panel = FindWindowA(nullptr, "Quorin Stewart Platform Control Software");
  if (panel)
    PostMessageA(panel, WM_COMMAND, MAKEWPARAM(1049, BN_CLICKED), 0);
}

// Set by Ctrl+C or Ctrl+Break during --run: the replay ends early and the
// session still stops and unloads as at its end (settings written, record
// closed).
volatile LONG gInterrupted = 0;

BOOL WINAPI OnConsoleInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
    return FALSE;
  InterlockedExchange(&gInterrupted, 1);
  return TRUE; // handled: the main thread ends the session itself
}

bool Interrupted() {
  return InterlockedCompareExchange(&gInterrupted, 0, 0) != 0;
}

struct RunOptions {
  bool show = false;
  bool preview = false;
  const char* motion = nullptr;
  double rate = 60.0;
  double seconds = 5.0;
};

// The longest run without a motion file: a day.
constexpr double kLongestRun = 86400.0;

// A whole number text of seconds, 0 to kLongestRun.
bool ParseSeconds(const char* text, double& seconds) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(v >= 0.0 && v <= kLongestRun))
    return false;
  seconds = v;
  return true;
}

// A host session: start the panel, replay the motion, stop and unload.
int RunSession(const tavo::PluginExports& e, const RunOptions& o) {
  std::vector<std::array<uint32_t, 6>> lines;
  if (o.motion && !ReadMotion(o.motion, lines))
    return 2;
  if (lines.empty()) {
    const size_t count = static_cast<size_t>(o.seconds * o.rate);
    lines.assign(count > 0 ? count : 1,
                 {0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u});
  }
  e.EnableThread(1);
  PrintPanelController();
  if (o.show)
    e.OpenSettingsDialog();
  if (o.preview)
    PressPreviewButton();
  std::fflush(stdout);

  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  size_t n = 0;
  for (; n < lines.size() && !Interrupted(); ++n) {
    // Every line at its time on the host's clock, whatever the calls cost.
    const double due = static_cast<double>(n) / o.rate;
    for (;;) {
      QueryPerformanceCounter(&now);
      const double elapsed = static_cast<double>(now.QuadPart - start.QuadPart) /
                             static_cast<double>(frequency.QuadPart);
      if (elapsed >= due || Interrupted())
        break;
      Sleep(static_cast<DWORD>((due - elapsed) * 1000.0) > 1 ? 1 : 0);
    }
    for (uint32_t axis = 0; axis < 6; ++axis)
      e.SetOutput(axis, lines[n][axis]);
  }
  if (Interrupted())
    std::printf("interrupted: %zu of %zu lines replayed at %.0f Hz\n", n, lines.size(), o.rate);
  else
    std::printf("replayed: %zu lines at %.0f Hz\n", lines.size(), o.rate);
  const DWORD stopStart = GetTickCount();
  e.EnableThread(0);
  std::printf("stopped in %lu ms\n", GetTickCount() - stopStart);
  return 0;
}

constexpr const char* kUsage =
    "usage: tavo-host [--plugin FILE] [--no-init] [--axes V0,..,V5] [--virtual] [--hold MS]\n"
    "       tavo-host --run [--plugin FILE] [--show] [--preview] [--motion FILE] [--rate HZ] "
    "[--seconds N]\n"
    "       tavo-host [--plugin FILE] --version\n"
    "       tavo-host --help\n";

constexpr const char* kHelp =
    "Loads the plug-in the way the host does (Interfaceplugins\\InterfacePlug.dll beside\n"
    "this program, or --plugin FILE), prints what the host sees, and unloads it.\n"
    "\n"
    "  --run          a whole host session: InitDLL, EnableThread(1), the motion, then\n"
    "                 EnableThread(0) and unload (the plug-in writes its settings file and\n"
    "                 closes its session record). With --motion FILE it replays the file,\n"
    "                 one line of six fractions of full deflection (-1..1: yaw pitch roll\n"
    "                 sway surge heave) every 1/HZ s; without --motion it holds all six\n"
    "                 axes centred (the platform at rest) for --seconds.\n"
    "                 Ctrl+C ends the replay early with the same stop and unload.\n"
    "  --motion FILE  the motion to replay (samples\\motions\\example.txt: 20 s).\n"
    "  --rate HZ      motion lines a second, 1 to 1000 (60).\n"
    "  --seconds N    without --motion: how long the centred axes are held (5). With\n"
    "                 --motion the file's length decides (lines / HZ) and N is not used.\n"
    "  --show         opens the control panel (OpenSettingsDialog), as the host's button.\n"
    "  --preview      also presses the panel's \"3D Simulation\" button.\n"
    "  --axes V0,..,V5  without --run: feeds six host values (unsigned 32-bit, centre\n"
    "                 0x80000000) once; --virtual through SetVirtualOutput/ExecuteVirtual.\n"
    "  --hold MS      keeps the plug-in loaded MS milliseconds before unloading it.\n"
    "  --no-init      loads without InitDLL.\n"
    "  --version      this program's version and the plug-in file's version resource.\n";

// OutputDebugString raises this exception for a debugger; a vectored handler
// of the same process sees it first and passes it on.
constexpr DWORD kDebugPrintException = 0x40010006; // DBG_PRINTEXCEPTION_C

LONG CALLBACK PrintDebugOutput(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (record->ExceptionCode == kDebugPrintException && record->NumberParameters >= 2) {
    const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    if (text && std::strncmp(text, "TAVO: ", 6) == 0) {
      std::fputs(text, stderr);
      std::fflush(stderr);
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

static int Main(int argc, char** argv) {
  AddVectoredExceptionHandler(1, PrintDebugOutput);
  std::string plugin = DefaultPluginPath();
  bool init = true;
  bool useVirtual = false;
  DWORD holdMs = 0;
  std::vector<uint32_t> axes;
  bool run = false;
  bool version = false;
  RunOptions runOptions;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--version") {
      version = true;
    } else if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs("\n", stdout);
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "--run") {
      run = true;
    } else if (arg == "--show") {
      runOptions.show = true;
    } else if (arg == "--preview") {
      runOptions.preview = true;
    } else if (arg == "--motion" && i + 1 < argc) {
      runOptions.motion = argv[++i];
    } else if (arg == "--rate" && i + 1 < argc) {
      runOptions.rate = std::strtod(argv[++i], nullptr);
      if (!(runOptions.rate > 0 && runOptions.rate <= 1000)) {
        std::fprintf(stderr, "tavo-host: --rate takes a rate from 1 to 1000 Hz\n");
        return 2;
      }
    } else if (arg == "--seconds" && i + 1 < argc) {
      if (!ParseSeconds(argv[++i], runOptions.seconds)) {
        std::fprintf(stderr, "tavo-host: --seconds takes a number of seconds from 0 to %.0f\n",
                     kLongestRun);
        return 2;
      }
    } else if (arg == "--plugin" && i + 1 < argc) {
      plugin = argv[++i];
    } else if (arg == "--no-init") {
      init = false;
    } else if (arg == "--virtual") {
      useVirtual = true;
    } else if (arg == "--hold" && i + 1 < argc) {
      holdMs = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--axes" && i + 1 < argc) {
      if (!ParseAxes(argv[++i], axes)) {
        std::fprintf(stderr, "tavo-host: --axes takes six values separated by commas\n");
        return 2;
      }
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }

  if (version) {
    PutText(stdout, std::string("tavo-host ") + TAVO_VERSION + "\nplug-in " + plugin + ": " +
                        PluginFileVersion(plugin) + "\n");
    return 0;
  }

  tavo::PluginExports e;
  std::string error;
  HMODULE module = tavo::LoadPlugin(plugin, e, error);
  if (!module) {
    PutText(stderr, "tavo-host: cannot use the plug-in: " + error + "\n");
    return 1;
  }
  if (init)
    e.InitDLL();
  PrintIdentity(e);
  std::fflush(stdout);

  if (!axes.empty()) {
    int32_t result = 0;
    for (uint32_t i = 0; i < 6; ++i)
      result = useVirtual ? e.SetVirtualOutput(i, axes[i]) : e.SetOutput(i, axes[i]);
    if (useVirtual)
      result = e.ExecuteVirtual();
    std::printf("fed: %d\n", result);
  }
  int status = 0;
  if (run) {
    SetConsoleCtrlHandler(OnConsoleInterrupt, TRUE);
    status = RunSession(e, runOptions);
  }
  if (holdMs > 0)
    Sleep(holdMs);
  FreeLibrary(module);
  std::printf("unloaded\n");
  return status;
}

// The arguments in UTF-8, from the wide command line: a --plugin or
// --motion path of any name arrives whole.
int main(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide)
    return tavo::RunGuarded("tavo-host", Main, argc, argv);
  std::vector<std::string> utf8;
  for (int i = 0; i < count; ++i)
    utf8.push_back(tavo::Utf8FromWide(wide[i]));
  LocalFree(wide);
  std::vector<char*> args;
  for (std::string& a : utf8)
    args.push_back(&a[0]);
  args.push_back(nullptr);
  return tavo::RunGuarded("tavo-host", Main, count, args.data());
}
