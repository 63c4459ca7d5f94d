// Saving a photo-sized file through the atomic writer into a folder that already holds many files,
// against the same save into an empty folder: what the writer's look for stale temporaries costs as a
// folder grows. Saves go to the file system of the system's temporary folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Files.h"

namespace {

constexpr size_t PhotoBytes = 2 * 1024 * 1024;

// A folder with Count small files beside the saved one; removed at exit.
std::string FolderWith(int Count)
{
    char templ[] = "/tmp/pixta-bench-save-XXXXXX";
    const std::string dir = ::mkdtemp(templ) ? templ : "/tmp";
    const std::vector<uint8_t> small(16, 1);
    for (int i = 0; i < Count; ++i)
        WriteFileAtomically(dir + "/photo" + std::to_string(i) + ".jpg", small);
    static std::vector<std::string> folders;
    folders.push_back(dir);
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ec;
            for (const std::string& f : folders)
                std::filesystem::remove_all(f, ec);
        });
        return true;
    }();
    (void)cleanup;
    return dir;
}

void BM_Save(benchmark::State& State)
{
    static std::vector<uint8_t> photo(PhotoBytes, 0x5A);
    const std::string dir = FolderWith(static_cast<int>(State.range(0)));
    for (auto _ : State)
        WriteFileAtomically(dir + "/saved.jpg", photo);
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * PhotoBytes));
}

void BM_LookForStaleTemporaries(benchmark::State& State)
{
    const std::string dir = FolderWith(static_cast<int>(State.range(0)));
    for (auto _ : State)
        RemoveStaleTemporaries(dir);
}

}  // namespace

BENCHMARK(BM_Save)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookForStaleTemporaries)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The ratio of a save into a full folder to one into the empty folder, measured in the same run.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        ConsoleReporter::ReportRuns(Runs);
        for (const Run& r : Runs) {
            const std::string name = r.benchmark_name();
            if (name == "BM_Save/0")
                FEmpty = r.GetAdjustedRealTime();
            else if (name.rfind("BM_Save/", 0) == 0 && FEmpty > 0)
                std::printf("save into a folder of %s files / into an empty folder: %.2fx\n", name.c_str() + 8,
                            r.GetAdjustedRealTime() / FEmpty);
        }
    }

private:
    double FEmpty = 0;
};

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
