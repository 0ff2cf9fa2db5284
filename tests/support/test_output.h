#pragma once
// Where tests leave what a person should look at (screenshots, reports): test-output in the
// build folder, or $KELTAVO_TEST_OUTPUT when set.

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string TestOutputDir() {
    const char* env = std::getenv("KELTAVO_TEST_OUTPUT");
    std::string dir = env != nullptr && env[0] != '\0' ? env : "";
#ifdef KELTAVO_TEST_OUTPUT_DIR
    if (dir.empty()) dir = KELTAVO_TEST_OUTPUT_DIR;
#endif
    if (dir.empty()) dir = (std::filesystem::temp_directory_path() / "keltavo-test-output").string();
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}
