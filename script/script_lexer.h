// Tokens of the scenario source language, one source line at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum TScriptTokKind { tkIdent, tkNumber, tkString, tkPunct, tkEnd };

struct TScriptToken {
    TScriptTokKind kind = tkEnd;
    std::string text;   // identifier, punctuation, or the unescaped string (UTF-8)
    int64_t value = 0;  // numbers
};

// Splits one source line into tokens; false with a message on a lexical error.
// Comments ("#" or "//" to the end of the line) are dropped.
bool LexScriptLine(std::string_view line, std::vector<TScriptToken>& out, std::string& err);
