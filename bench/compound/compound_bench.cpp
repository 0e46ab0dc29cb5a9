// Compound files against plain files and the container storage: one 256 MiB stream written in
// 64 KiB chunks, committed and read back, and 10,000 small streams in nested storages. Run on
// demand: bin/compound_bench.
// A compound commit flushes its file to disk twice; the plain-file runs flush once (the big file)
// or not at all (the small files, where 10,000 flushes would measure only the disk).
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "platform/compound_file.h"
#ifdef VK_BENCH_CONTAINER
#include "omxcask/omxcask.h"
#endif
#include "platform/files.h"
#include "platform/wide_text.h"

namespace {

// Without STGM_TRANSACTED a root is opened in direct mode; the small-stream write adds that flag
// itself.
constexpr DWORD kRootMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// Structured storage requires child storages and streams to be opened with exclusive sharing.
constexpr DWORD kChildMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kChunk = 64 * 1024;
constexpr uint32_t kBigChunks = 4096;  // 256 MiB
// 100 folders of 100 streams give the 10,000 items; at 300 bytes each they hold 3,000,000 bytes of
// data.
constexpr int kFolders = 100, kPerFolder = 100, kSmallSize = 300;

// The static local runs its initializer once, so the first call creates the folder and later calls
// return the same path. The read benchmarks depend on that to find what the write benchmarks left
// behind.
std::string scratch() {
    static std::string folder = [] {
        const char* base = std::getenv("COMPOUND_BENCH_DIR");
        std::string pattern = std::string(base ? base : "/tmp") + "/compound-bench-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated
        // buffer and not the string's constant data.
        name.push_back(0);
        return std::string(mkdtemp(name.data()));
    }();
    return folder;
}

std::u16string at(const std::string& name) { return utf8ToUtf16(scratch() + "/" + name); }

// The root storage functions of one format: compound files, or the container storage.
struct Format {
    // Both formats have functions of these exact signatures, so one benchmark body serves either.
    // The extension keeps their files apart in the shared scratch folder.
    HRESULT (*create)(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** out);
    HRESULT (*open)(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved, IStorage** out);
    const char* extension;
};
const Format kCompound{StgCreateDocfile, StgOpenStorage, ".cfb"};
#ifdef VK_BENCH_CONTAINER
const Format kContainer{StgCreateBento, StgOpenBento, ".bento"};
#endif

// Each byte is the low eight bits of i * 31 + seed. With seed 1 the bytes start 1, 32, 63, and
// byte 9 is 280 - 256 = 24.
std::vector<uint8_t> filled(uint32_t size, unsigned seed) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed);
    return bytes;
}

// Creating, writing, releasing and committing are all timed. The file from the last iteration
// stays on disk as the input of BM_BigStreamRead for the same format.
void BM_BigStreamWriteCommit(benchmark::State& state, const Format& format) {
    auto data = filled(kChunk, 1);
    for (auto _ : state) {
        IStorage* root = nullptr;
        IStream* stream = nullptr;
        // STGM_CREATE lets the second and third iterations replace the file the previous one left;
        // without it, creating over an existing file would fail.
        if (FAILED(
                format.create(at(std::string("big") + format.extension).c_str(), kRootMode | STGM_CREATE, 0, &root)) ||
            FAILED(root->CreateStream(u"Big", kChildMode, 0, 0, &stream))) {
            state.SkipWithError("create failed");
            return;
        }
        for (uint32_t i = 0; i < kBigChunks; ++i) stream->Write(data.data(), kChunk, nullptr);
        // The stream is released before the root commits, so no child element is open at that
        // point.
        stream->Release();
        if (FAILED(root->Commit(STGC_DEFAULT))) state.SkipWithError("commit failed");
        root->Release();
    }
    // One iteration counts 65,536 * 4096 = 268,435,456 bytes, so three report on 805,306,368.
    state.SetBytesProcessed(state.iterations() * int64_t(kChunk) * kBigChunks);
}

// Needs the file written by BM_BigStreamWriteCommit with the same format; if it is absent, the run
// is reported as "open failed".
void BM_BigStreamRead(benchmark::State& state, const Format& format) {
    std::vector<uint8_t> buffer(kChunk);
    for (auto _ : state) {
        IStorage* root = nullptr;
        IStream* stream = nullptr;
        if (FAILED(format.open(at(std::string("big") + format.extension).c_str(), nullptr,
                               STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &root)) ||
            FAILED(root->OpenStream(u"Big", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream))) {
            state.SkipWithError("open failed");
            return;
        }
        ULONG n = 0;
        // Reading goes on until a call succeeds with zero bytes, which marks the end of the
        // stream. The sum must then equal the full 256 MiB, so a truncated stream is flagged
        // instead of passing for a fast run.
        uint64_t total = 0;
        while (SUCCEEDED(stream->Read(buffer.data(), kChunk, &n)) && n) total += n;
        if (total != uint64_t(kChunk) * kBigChunks) state.SkipWithError("short read");
        stream->Release();
        root->Release();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kChunk) * kBigChunks);
}

void BM_PlainFileBigWriteFlush(benchmark::State& state) {
    auto data = filled(kChunk, 1);
    for (auto _ : state) {
        HANDLE f =
            CreateFileW(at("big.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD done = 0;
        for (uint32_t i = 0; i < kBigChunks; ++i) WriteFile(f, data.data(), kChunk, &done, nullptr);
        // Flushing inside the timed loop makes the figure include the trip to the disk, not just
        // copying into the page cache.
        FlushFileBuffers(f);
        CloseHandle(f);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kChunk) * kBigChunks);
}

void BM_PlainFileBigRead(benchmark::State& state) {
    std::vector<uint8_t> buffer(kChunk);
    for (auto _ : state) {
        HANDLE f =
            CreateFileW(at("big.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD n = 0;
        // At the end of a file ReadFile succeeds with a count of zero, so the count and not the
        // result ends this loop.
        while (ReadFile(f, buffer.data(), kChunk, &n, nullptr) && n) {
        }
        CloseHandle(f);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kChunk) * kBigChunks);
}

std::u16string numbered(const char16_t* prefix, int i) { return prefix + utf8ToUtf16(std::to_string(i)); }

// The transacted root holds back all changes until its Commit, so the 10,000 streams are published
// in one step. The tree is Folder<d>/Items/Item<i>, two storages deep, or 200 storages in all.
void BM_SmallStreamsWriteCommit(benchmark::State& state, const Format& format) {
    auto data = filled(kSmallSize, 2);
    for (auto _ : state) {
        IStorage* root = nullptr;
        if (FAILED(format.create(at(std::string("small") + format.extension).c_str(),
                                 kRootMode | STGM_CREATE | STGM_TRANSACTED, 0, &root))) {
            state.SkipWithError("create failed");
            return;
        }
        for (int d = 0; d < kFolders; ++d) {
            IStorage* outer = nullptr;
            IStorage* inner = nullptr;
            root->CreateStorage(numbered(u"Folder", d).c_str(), kChildMode, 0, 0, &outer);
            outer->CreateStorage(u"Items", kChildMode, 0, 0, &inner);
            for (int i = 0; i < kPerFolder; ++i) {
                IStream* s = nullptr;
                inner->CreateStream(numbered(u"Item", i).c_str(), kChildMode, 0, 0, &s);
                s->Write(data.data(), kSmallSize, nullptr);
                s->Release();
            }
            // Children are released from the inside out, and all of them before the root commits.
            inner->Release();
            outer->Release();
        }
        if (FAILED(root->Commit(STGC_DEFAULT))) state.SkipWithError("commit failed");
        root->Release();
    }
    state.SetItemsProcessed(state.iterations() * kFolders * kPerFolder);
}

// Opens each storage and stream by name, so the time covers name lookup as well as reading the 300
// bytes. It needs the file left by BM_SmallStreamsWriteCommit.
void BM_SmallStreamsRead(benchmark::State& state, const Format& format) {
    std::vector<uint8_t> buffer(kSmallSize);
    for (auto _ : state) {
        IStorage* root = nullptr;
        if (FAILED(format.open(at(std::string("small") + format.extension).c_str(), nullptr,
                               STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &root))) {
            state.SkipWithError("open failed");
            return;
        }
        for (int d = 0; d < kFolders; ++d) {
            IStorage* outer = nullptr;
            IStorage* inner = nullptr;
            root->OpenStorage(numbered(u"Folder", d).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                              &outer);
            outer->OpenStorage(u"Items", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &inner);
            for (int i = 0; i < kPerFolder; ++i) {
                IStream* s = nullptr;
                // Starting each count at zero keeps a previous stream's 300 from satisfying the
                // check below.
                ULONG n = 0;
                inner->OpenStream(numbered(u"Item", i).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s);
                s->Read(buffer.data(), kSmallSize, &n);
                if (n != static_cast<ULONG>(kSmallSize)) state.SkipWithError("short read");
                s->Release();
            }
            inner->Release();
            outer->Release();
        }
        root->Release();
    }
    state.SetItemsProcessed(state.iterations() * kFolders * kPerFolder);
}

// Mirrors the storage tree with real folders: smallFile(3, 7) ends in /files/f3/items/i7.
std::string smallFile(int d, int i) {
    return scratch() + "/files/f" + std::to_string(d) + "/items/i" + std::to_string(i);
}

void BM_PlainSmallFilesWrite(benchmark::State& state) {
    auto data = filled(kSmallSize, 2);
    for (auto _ : state) {
        // Removing the previous iteration's tree is left out of the timing. It has to go, or the
        // later iterations would truncate existing files instead of creating new ones.
        state.PauseTiming();
        std::system(("rm -rf '" + scratch() + "/files'").c_str());
        mkdir((scratch() + "/files").c_str(), 0755);
        state.ResumeTiming();
        for (int d = 0; d < kFolders; ++d) {
            // Making the two folder levels is timed, as the CreateStorage calls are in the storage
            // version.
            std::string folder = scratch() + "/files/f" + std::to_string(d);
            mkdir(folder.c_str(), 0755);
            mkdir((folder + "/items").c_str(), 0755);
            for (int i = 0; i < kPerFolder; ++i) {
                HANDLE f = CreateFileA(smallFile(d, i).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
                DWORD done = 0;
                WriteFile(f, data.data(), kSmallSize, &done, nullptr);
                CloseHandle(f);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kFolders * kPerFolder);
}

// Reads the tree left by the last iteration of BM_PlainSmallFilesWrite, building each path anew
// inside the timed loop.
void BM_PlainSmallFilesRead(benchmark::State& state) {
    std::vector<uint8_t> buffer(kSmallSize);
    for (auto _ : state) {
        for (int d = 0; d < kFolders; ++d) {
            for (int i = 0; i < kPerFolder; ++i) {
                HANDLE f = CreateFileA(smallFile(d, i).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       0, nullptr);
                DWORD n = 0;
                ReadFile(f, buffer.data(), kSmallSize, &n, nullptr);
                CloseHandle(f);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kFolders * kPerFolder);
}

}  // namespace

// Benchmarks run in the order they are registered, so each write must stay ahead of the read that
// uses its file. UseRealTime reports wall time, since waiting for a disk flush uses hardly any CPU
// time.
BENCHMARK_CAPTURE(BM_BigStreamWriteCommit, compound, kCompound)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_BigStreamRead, compound, kCompound)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#ifdef VK_BENCH_CONTAINER
BENCHMARK_CAPTURE(BM_BigStreamWriteCommit, container, kContainer)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_BigStreamRead, container, kContainer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#endif
BENCHMARK(BM_PlainFileBigWriteFlush)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlainFileBigRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_SmallStreamsWriteCommit, compound, kCompound)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SmallStreamsRead, compound, kCompound)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
#ifdef VK_BENCH_CONTAINER
// Three iterations here against five for the compound file; the reported time is per iteration, so
// the two still compare directly.
BENCHMARK_CAPTURE(BM_SmallStreamsWriteCommit, container, kContainer)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SmallStreamsRead, container, kContainer)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
#endif
BENCHMARK(BM_PlainSmallFilesWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlainSmallFilesRead)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Written out in place of BENCHMARK_MAIN so that the scratch folder can be removed once the last
// benchmark has finished with its files.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::system(("rm -rf '" + scratch() + "'").c_str());
    return 0;
}
