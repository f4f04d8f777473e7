#pragma once

#include <string>

// Runs a shell command; returns its exit status and fills output with what it
// printed on both streams.
int RunCommand(const std::string& command, std::string& output);
