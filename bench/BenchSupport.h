// Small pieces the benchmark programs share: a hash for made-up pictures, the median and spread of
// a series of timings, this process's memory as the kernel counts it, and a scratch folder of a run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Mixes the bits of X: noise and shapes for fixtures that differ from pixel to pixel.
inline uint32_t Hash(uint32_t X)
{
    X ^= X >> 16;
    X *= 0x7feb352dU;
    X ^= X >> 15;
    X *= 0x846ca68bU;
    X ^= X >> 16;
    return X;
}

struct TStats {
    double Median = 0, Min = 0, Max = 0;
};
inline TStats StatsOf(std::vector<double> V)
{
    TStats s;
    if (V.empty())
        return s;
    std::sort(V.begin(), V.end());
    s.Min = V.front();
    s.Max = V.back();
    s.Median = V.size() % 2 ? V[V.size() / 2] : (V[V.size() / 2 - 1] + V[V.size() / 2]) / 2;
    return s;
}

// A memory field of this process's status in KiB: "VmRSS" (resident now) or "VmHWM" (the peak
// resident since ResetPeak); 0 when it cannot be read.
inline double StatusKiB(const char* Field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(Field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(key.size()));
    return 0;
}
inline double StatusMiB(const char* Field) { return StatusKiB(Field) / 1024.0; }

// Makes the peak resident memory count from now (Linux 4.0 and later).
inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A fresh folder of this run, /tmp/pixta-<Kind>-XXXXXX/ (Path ends in '/'), removed with all it holds
// when the object goes.
class TScratchFolder {
public:
    explicit TScratchFolder(const std::string& Kind)
    {
        std::string pattern = "/tmp/pixta-" + Kind + "-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        Path = pattern + "/";
    }
    ~TScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    std::string Path;
};
