#pragma once

#include <string>

// A private bus directory (mkdtemp, mode 0700), removed with everything in
// it when the object goes. Path() is empty when it could not be made.
class TempBusDir {
  public:
    TempBusDir();
    ~TempBusDir();
    TempBusDir(const TempBusDir&) = delete;
    TempBusDir& operator=(const TempBusDir&) = delete;

    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};
