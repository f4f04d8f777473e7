#pragma once

#include <string>
#include <string_view>

// A private directory for one test (mkdtemp, mode 0700), removed with
// everything in it when the object goes. The name is short, as a virtual bus
// inside it must keep its socket paths within a sockaddr_un. Throws when the
// directory cannot be made: a test has nothing to run without it.
class TempDir {
  public:
    explicit TempDir(std::string_view tag = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};
