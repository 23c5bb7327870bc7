// The settings file's load (InitDLL's reading) and unload write, through
// the portable reader and writer the plug-in's file back-end shares, on a
// file as the plug-in writes it and on one just under the 1 MB bound
// (comment lines before the keys). Each write changes one value, so that
// every iteration writes the file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "settings/ini.h"
#include "settings/profile_file.h"
#include "settings/settings_file.h"

namespace {

// Just under the bound: a larger file is refused.
constexpr size_t kLargeFileBytes = (size_t{1} << 20) - 8192;

class SettingsFile {
public:
  explicit SettingsFile(size_t commentBytes) {
    char pattern[] = "/tmp/tavo-bench-XXXXXX";
    dir_ = mkdtemp(pattern);
    path_ = dir_ + "/TAVOsetup.ini";
    std::string comments;
    while (comments.size() < commentBytes)
      comments += "; a user's comment line, kept as it is by every write of the plug-in\r\n";
    std::ofstream(path_, std::ios::binary) << comments;
    Write(tavo::PlatformSettings());
  }
  ~SettingsFile() {
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  void Read(tavo::PlatformSettings& s) {
    tavo::ProfileFile backend;
    tavo::CIni ini(backend);
    ini.SetPathName(path_.c_str());
    tavo::ReadSettings(ini, s);
  }
  void Write(const tavo::PlatformSettings& s) {
    tavo::ProfileFile backend;
    tavo::CIni ini(backend);
    ini.SetPathName(path_.c_str());
    tavo::WriteSettings(ini, s);
  }

private:
  std::string dir_;
  std::string path_;
};

void Load(benchmark::State& state) {
  SettingsFile file(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    tavo::PlatformSettings s;
    file.Read(s);
    benchmark::DoNotOptimize(s.Base_Ratio);
  }
}

void UnloadWrite(benchmark::State& state) {
  SettingsFile file(static_cast<size_t>(state.range(0)));
  tavo::PlatformSettings s;
  int toggle = 0;
  for (auto _ : state) {
    s.Base_Ratio = (toggle ^= 1) ? 0.91 : 0.9;
    file.Write(s);
  }
}

BENCHMARK(Load)->Arg(0)->Arg(kLargeFileBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(UnloadWrite)->Arg(0)->Arg(kLargeFileBytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
