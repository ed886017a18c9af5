// The request fields of the ranking exchanges: "name=value" pairs joined by
// "&", where the game writes "%", "&", "+" and "=" inside a value as "%"
// and two hexadecimal digits. Every other byte is taken as it is ("+" is not
// a space here: the game escapes a literal "+").
#pragma once

#include <map>
#include <string>
#include <string_view>

struct TFormFields {
    std::map<std::string, std::string, std::less<>> values;

    // The value of a field, or nullptr when the request did not send it.
    const std::string* Find(std::string_view name) const;
};

enum class TFormError {
    feNone,
    feTooManyFields,   // more than kMaxFormFields pairs
    feMissingEquals,   // a pair without "="
    feBadEscape,       // "%" not followed by two hexadecimal digits
    feDuplicate,       // the same field twice
    feControlByte,     // a byte below 0x20 or 0x7F in a name or value
};

inline constexpr size_t kMaxFormFields = 16;

// Parses body into fields. On failure fields is left empty.
TFormError ParseFormFields(std::string_view body, TFormFields& fields);
const char* FormErrorText(TFormError e);
