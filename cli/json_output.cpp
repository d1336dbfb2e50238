/*
 * Holds the JSON helpers the commands share. The --json flag fills context.options.json, PrintJson
 * writes the finished document, and SetName stores a name both as decoded text and as hex.
 */
#include "cli/json_output.h"

#include "songs/name_text.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

namespace zunova::cli {

void AddJsonFlag(CLI::App& command, CliContext& context) {
    command.add_flag("--json", context.options.json,
                     "Print one JSON document on stdout instead of the text (names also as their stored bytes in hex)");
}

void PrintJson(const Json& document) {
    // The replace handler swaps invalid UTF-8 for a replacement character instead of throwing, so
    // a damaged name cannot abort a report.
    std::cout << document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

void SetName(Json& object, std::string_view stored) {
    object["name"] = NameText(stored);
    std::string hex;
    for (const char byte : stored) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(byte));
        hex += pair;
    }
    object["name_hex"] = hex;
}

std::string MemoryKey(const CliContext& context) { return context.Memory() == kCardMemory ? "card" : "internal"; }

}  // namespace zunova::cli
