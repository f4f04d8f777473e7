#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

// A directory of its own for one test, removed afterwards. The process id
// keeps tests that CTest runs side by side apart.
class TempDir {
  public:
    explicit TempDir(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                ("kestra-" + name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Runs a shell command; returns its exit status and fills output with what it
// printed on both streams.
int RunCommand(const std::string& command, std::string& output);
