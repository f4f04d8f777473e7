#pragma once

#include <functional>
#include <string>

// Every message box the updater shows passes through one seam: on the desktop
// it is a modal box with one OK button; headless runs and tests answer OK
// without a human and can read what the user would have seen.
enum class MessageKind { Information, Error };

using MessagePresenter = std::function<void(MessageKind kind, const std::string& text)>;
