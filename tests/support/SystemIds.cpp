#include "SystemIds.h"

#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

namespace qtest {

std::string MakeTempDir(const std::string& prefix) {
    // create_directory is false for a name someone else made already.
    std::random_device rd;
    const std::filesystem::path tmp = std::filesystem::temp_directory_path();
    for (int i = 0; i < 100; ++i) {
        const std::filesystem::path candidate = tmp / (prefix + std::to_string(rd()));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) return candidate.u8string();
    }
    throw std::runtime_error("cannot make a temporary folder " + prefix);
}

}  // namespace qtest
