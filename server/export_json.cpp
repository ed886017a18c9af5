/*
 * Writes the store as one hand-built JSON document with fprintf. Songs, users, best scores and
 * uploads go out as four arrays in fixed order, and uploads come through the store's callback
 * rather than a container. Every string goes through the local quoter, and integers are widened to
 * long long to match %lld.
 */
#include "server/export_json.h"

#include <string>
#include <string_view>

std::string JsonQuote(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

void ExportJson(TRankStore& store, std::FILE* out) {
    std::fprintf(out, "{\n  \"schema_version\": %d,\n  \"songs\": [", store.SchemaVersion());
    // Each array writes its separator before an item: the first item gets only the line break, and
    // later ones also get a comma. No trailing comma appears, and an empty array closes directly
    // after its opening bracket.
    const char* sep = "\n    ";
    for (const TSongRecord& s : store.Songs()) {
        std::fprintf(out, "%s{\"id\": %s, \"title\": %s}", sep, JsonQuote(s.song_id).c_str(),
                     JsonQuote(s.title).c_str());
        sep = ",\n    ";
    }
    std::fprintf(out, "\n  ],\n  \"users\": [");
    sep = "\n    ";
    for (const TUserRecord& u : store.Users()) {
        std::fprintf(out, "%s{\"id\": %s, \"name\": %s, \"disabled\": %s, \"password_hash\": %s}", sep,
                     JsonQuote(u.user_id).c_str(), JsonQuote(u.display_name).c_str(), u.disabled ? "true" : "false",
                     JsonQuote(u.pw_hash).c_str());
        sep = ",\n    ";
    }
    std::fprintf(out, "\n  ],\n  \"best\": [");
    sep = "\n    ";
    for (const TBestRecord& b : store.Bests()) {
        std::fprintf(out, "%s{\"song\": %s, \"level\": %d, \"user\": %s, \"score\": %lld, \"upload\": %lld}", sep,
                     JsonQuote(b.song_id).c_str(), b.level, JsonQuote(b.user_id).c_str(),
                     static_cast<long long>(b.score), static_cast<long long>(b.upload_id));
        sep = ",\n    ";
    }
    std::fprintf(out, "\n  ],\n  \"uploads\": [");
    sep = "\n    ";
    // The lambda captures sep by reference, so the separator it sets carries over to the next
    // upload.
    store.ForEachUpload([&](const TUploadRecord& u) {
        std::fprintf(out, "%s{\"id\": %lld, \"user\": %s, \"song\": %s, \"level\": %d, \"score\": %lld, \"at\": %s}",
                     sep, static_cast<long long>(u.upload_id), JsonQuote(u.user_id).c_str(),
                     JsonQuote(u.song_id).c_str(), u.level, static_cast<long long>(u.score),
                     JsonQuote(u.uploaded_at).c_str());
        sep = ",\n    ";
    });
    std::fprintf(out, "\n  ]\n}\n");
}
