// Sends the program's log to a file of the test's own while it lives, and
// gives the environment back as it was.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace ovellin::testing {

class LogFile {
public:
    // `name` tells apart the files of tests that run side by side.
    explicit LogFile(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove(path_);
        if (const char* before = std::getenv("OVELLIN_LOG_FILE")) before_ = before;
        ::setenv("OVELLIN_LOG_FILE", path_.c_str(), 1);
    }
    ~LogFile() {
        if (before_) ::setenv("OVELLIN_LOG_FILE", before_->c_str(), 1);
        else ::unsetenv("OVELLIN_LOG_FILE");
        std::filesystem::remove(path_);
    }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    std::string written() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path path_;
    std::optional<std::string> before_;
};

}  // namespace ovellin::testing
