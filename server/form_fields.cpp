/*
 * Decodes a request body into a name-to-value map. The body is cut at each '&' and every pair is
 * split at its first '='. Both halves are %-unescaped and then screened for control bytes, and the
 * map rejects a repeated name. The first problem stops parsing, clears the map and comes back as
 * an error code, which FormErrorText turns into a short message.
 */
#include "server/form_fields.h"

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool Unescape(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // A '%' needs two bytes after it, so "%4" at the end fails here instead of reading past
        // the input.
        if (i + 2 >= in.size()) return false;
        int hi = HexDigit(in[i + 1]), lo = HexDigit(in[i + 2]);
        if (hi < 0 || lo < 0) return false;
        // For example, "%3D" gives 3*16+13 = 61, which is '='.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

bool HasControl(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace

// The map's transparent comparator lets a string_view be looked up without building a string.
const std::string* TFormFields::Find(std::string_view name) const {
    auto it = values.find(name);
    return it == values.end() ? nullptr : &it->second;
}

TFormError ParseFormFields(std::string_view body, TFormFields& fields) {
    fields.values.clear();
    // A trailing line end (some clients add one) is not part of the last value.
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
    if (body.empty()) return TFormError::feNone;
    size_t count = 0;
    size_t pos = 0;
    TFormError err = TFormError::feNone;
    // The loop uses <= so a body without any '&' is still read once. A trailing '&' leaves an
    // empty last pair, which ends the loop through the empty-pair check.
    while (pos <= body.size()) {
        size_t amp = body.find('&', pos);
        if (amp == std::string_view::npos) amp = body.size();
        std::string_view pair = body.substr(pos, amp - pos);
        pos = amp + 1;
        if (pair.empty()) {   // "a=1&&b=2": nothing between the separators
            if (amp == body.size()) break;
            continue;
        }
        // Only non-empty pairs are counted, so 16 pairs pass and the 17th fails.
        if (++count > kMaxFormFields) { err = TFormError::feTooManyFields; break; }
        size_t eq = pair.find('=');
        if (eq == std::string_view::npos) { err = TFormError::feMissingEquals; break; }
        std::string name, value;
        // Unescaping comes before the control check, so an escaped control byte such as %0A is
        // rejected too.
        if (!Unescape(pair.substr(0, eq), name) || !Unescape(pair.substr(eq + 1), value)) {
            err = TFormError::feBadEscape;
            break;
        }
        if (HasControl(name) || HasControl(value)) { err = TFormError::feControlByte; break; }
        // emplace keeps the first value and reports a repeat, so "a=1&a=2" fails as a duplicate.
        if (!fields.values.emplace(std::move(name), std::move(value)).second) {
            err = TFormError::feDuplicate;
            break;
        }
        if (amp == body.size()) break;
    }
    if (err != TFormError::feNone) fields.values.clear();
    return err;
}

const char* FormErrorText(TFormError e) {
    switch (e) {
        case TFormError::feNone: return "ok";
        case TFormError::feTooManyFields: return "too many fields";
        case TFormError::feMissingEquals: return "field without '='";
        case TFormError::feBadEscape: return "bad %-escape";
        case TFormError::feDuplicate: return "field sent twice";
        case TFormError::feControlByte: return "control byte in a field";
    }
    return "?";
}
