#pragma once

#include <functional>
#include <string>

// Where an image reader's user-facing messages go ("Check sum error!"). The
// window routes them to its modal message box; tests collect them.
using ImageMessageSink = std::function<void(const std::string& text)>;
