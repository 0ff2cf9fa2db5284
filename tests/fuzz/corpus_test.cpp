// Replays the committed corpus through every fuzz target: one test per target, each corpus file
// one input. A broken invariant fails the test and names the file; a crash fails it too.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_target.h"

namespace {

namespace fs = std::filesystem;

struct Target {
    fuzz::TargetFn run = nullptr;
    fuzz::InitFn init = nullptr;
};

std::map<std::string, Target>& Targets() {
    static std::map<std::string, Target> targets;
    return targets;
}

thread_local const std::string* currentInput = nullptr;

fs::path CorpusDir() {
    return fs::path(KELTAVO_FUZZ_CORPUS_DIR);
}

std::vector<fs::path> CorpusFiles(const std::string& name) {
    std::vector<fs::path> files;
    const fs::path dir = CorpusDir() / name;
    if (!fs::is_directory(dir)) return files;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class CorpusReplay : public ::testing::Test {
  public:
    explicit CorpusReplay(std::string name) : name_(std::move(name)) {}

    void TestBody() override {
        const Target& target = Targets().at(name_);
        const std::vector<fs::path> files = CorpusFiles(name_);
        ASSERT_FALSE(files.empty()) << "no corpus in " << (CorpusDir() / name_);
        for (const fs::path& file : files) {
            const std::string label = file.filename().string();
            currentInput = &label;
            const std::vector<uint8_t> bytes = ReadFile(file);
            // As libFuzzer passes it: a buffer of exactly the input's size, never null.
            const std::unique_ptr<uint8_t[]> input(new uint8_t[bytes.size()]);
            std::copy(bytes.begin(), bytes.end(), input.get());
            target.run(input.get(), bytes.size());
            currentInput = nullptr;
        }
    }

  private:
    std::string name_;
};

// Every corpus folder belongs to a target, so a renamed target cannot leave its corpus unrun.
TEST(FuzzCorpus, EveryFolderHasATarget) {
    for (const fs::directory_entry& e : fs::directory_iterator(CorpusDir())) {
        if (!e.is_directory()) continue;
        EXPECT_TRUE(Targets().count(e.path().filename().string()))
            << e.path() << " has no fuzz target";
    }
}

}  // namespace

namespace fuzz {

void Fail(const char* file, int line, const char* what) {
    ADD_FAILURE_AT(file, line) << "invariant broken: " << what << " (corpus file "
                               << (currentInput ? *currentInput : std::string("?")) << ")";
}

bool RegisterTarget(const char* name, TargetFn run) {
    Targets()[name].run = run;
    return true;
}

bool RegisterInit(const char* name, InitFn init) {
    Targets()[name].init = init;
    return true;
}

}  // namespace fuzz

int main(int argc, char** argv) {
    // As in the program: the core application also takes the locale from the environment.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    for (const auto& [name, target] : Targets()) {
        if (target.init) target.init();
        const std::string n = name;
        ::testing::RegisterTest("FuzzCorpus", n.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                                [n]() -> ::testing::Test* { return new CorpusReplay(n); });
    }
    return RUN_ALL_TESTS();
}
