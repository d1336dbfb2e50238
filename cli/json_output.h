#pragma once

#include "cli/cli_context.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace zunova::cli {

// Keys stay in the order they were set, so that the documents read the same on every run.
using Json = nlohmann::ordered_json;

// Adds --json to command: its report becomes one JSON document on stdout and nothing else
// goes there.
void AddJsonFlag(CLI::App& command, CliContext& context);

// Prints document on stdout, indented, with a line end.
void PrintJson(const Json& document);

// A name for a script: the stored bytes as the listing decodes them (UTF-8 text, control
// characters left to the JSON escapes) and, under name_hex, the bytes themselves.
void SetName(Json& object, std::string_view stored);

// "internal" or "card".
std::string MemoryKey(const CliContext& context);

}  // namespace zunova::cli
