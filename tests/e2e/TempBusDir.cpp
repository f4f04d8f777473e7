#include "e2e/TempBusDir.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

TempBusDir::TempBusDir() {
    // Short: the unit's socket path must fit a sockaddr_un.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestra-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempBusDir::~TempBusDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
