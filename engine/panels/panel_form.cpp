/*
 * Builds panel trees from tables of item descriptions and configures each panel from two short
 * strings, one of settings and one of event handlers. Tokenize splits either string into key/value
 * tokens. Settings are looked up in a static table that holds, for each key, a bit mask of the
 * panel kinds it applies to. Handlers are looked up by event name, fetched from a registry by name
 * and copied into the matching std::function member only when the types match exactly.
 * TNxForm::Build creates panels in item order, so a parent must come before its children; on the
 * first failure it stores "name: reason" in FError and calls Clear. FPanels and FPictures are
 * parallel vectors with the same indices, which LoadPictures later walks.
 */
#include "engine/panels/panel_form.h"

#include <charconv>
#include <cstdint>
#include <unordered_map>

#include "engine/panels/button.h"
#include "engine/panels/num.h"
#include "engine/panels/text.h"

namespace {

// Splits "Key=Value Key='a b' Flag" into pairs. Shift-JIS text may stand in
// values: its trail bytes are never a space or a quote.
struct TToken {
    // Both views point into the string given to Tokenize, so a token is valid only while that
    // string lives.
    std::string_view key;
    std::string_view value;
    // Separates a bare "Flag" (no '=') from "Key=" with an empty value; ParseBool reads the bare
    // form as true.
    bool hasValue = false;
};

// Skips whitespace, reads a key up to whitespace or '=', then an optional value. On failure, out
// keeps the tokens read so far. An unquoted value runs to the next whitespace, so "a=b=c" gives
// key "a" and value "b=c".
bool Tokenize(std::string_view text, std::vector<TToken>& out, std::string& error) {
    size_t i = 0;
    const size_t n = text.size();
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < n) {
        while (i < n && space(text[i])) ++i;
        if (i >= n) break;
        size_t k = i;
        while (i < n && !space(text[i]) && text[i] != '=') ++i;
        TToken t;
        t.key = text.substr(k, i - k);
        // Happens when a token starts with '=', as in " =5".
        if (t.key.empty()) {
            error = "empty key";
            return false;
        }
        if (i < n && text[i] == '=') {
            ++i;
            t.hasValue = true;
            // A quoted value ends at the next quote and has no escape, so it can never contain a
            // quote. No space is needed after the closing quote: "A='x'B=1" gives A="x", then
            // B="1".
            if (i < n && text[i] == '\'') {
                size_t e = text.find('\'', i + 1);
                if (e == std::string_view::npos) {
                    error = "unclosed quote after " + std::string(t.key);
                    return false;
                }
                t.value = text.substr(i + 1, e - i - 1);
                i = e + 1;
            } else {
                size_t v = i;
                while (i < n && !space(text[i])) ++i;
                t.value = text.substr(v, i - v);
            }
        }
        out.push_back(t);
    }
    return true;
}

// Accepts an optional '-', then an optional 0x/0X prefix, and requires from_chars to use up every
// remaining character. "+5", "12px" and "0x" alone fail. "-0x10" gives -16.
bool ParseInt(const TToken& t, int& v) {
    if (!t.hasValue) return false;
    std::string_view s = t.value;
    bool neg = false;
    if (!s.empty() && s[0] == '-') {
        neg = true;
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    long long x = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), x, base);
    if (ec != std::errc() || p != s.data() + s.size()) return false;
    if (neg) x = -x;
    // The accepted range is INT32_MIN to UINT32_MAX. Out-of-range text fails here, or fails in
    // from_chars when it does not fit a long long. "0xFFFFFFFF" gives 4294967295, which is stored
    // as int -1 with the same bits.
    if (x < INT32_MIN || x > int64_t(UINT32_MAX)) return false;
    // Colours such as 0xFFFFFFFF keep their bits.
    v = static_cast<int>(static_cast<uint32_t>(x));
    return true;
}

// Only 1/true/yes and 0/false/no are accepted, case-sensitively. "True" fails.
bool ParseBool(const TToken& t, bool& v) {
    if (!t.hasValue) {
        v = true;
        return true;
    }
    const std::string_view s = t.value;
    if (s == "1" || s == "true" || s == "yes")
        v = true;
    else if (s == "0" || s == "false" || s == "no")
        v = false;
    else
        return false;
    return true;
}

enum TValueType { vtBool, vtInt, vtText };

// One setting: the kinds it applies to (bit per kind) and how it is set.
struct TSetting {
    // Bit k is set when the setting applies to TNxPanelKind k.
    unsigned kinds;
    TValueType type;
    std::function<bool(TNxRGBPanel&, const TToken&)> apply;
};

// Covers bits 0 to 3, one for each of the four kinds MakePanel can build.
constexpr unsigned kAll = 0xF;
constexpr unsigned Bit(TNxPanelKind k) { return 1u << k; }

// An unchecked cast. It relies on NxApplyPanelSettings having checked the kind bit, and on that
// kind matching the panel's real class.
template <class T>
T& As(TNxRGBPanel& p) {
    return static_cast<T&>(p);
}

// Built once, on the first call, as a function-local static. Its keys are string literals, so the
// string_view keys stay valid. The flag, num and text helpers wrap a setter with parsing: num lets
// the setter return false to reject the value, and text requires an '='.
const std::unordered_map<std::string_view, TSetting>& Settings() {
    static const std::unordered_map<std::string_view, TSetting> table = [] {
        std::unordered_map<std::string_view, TSetting> m;
        auto flag = [&](std::string_view key, unsigned kinds, auto set) {
            m[key] = TSetting{kinds, vtBool, [set](TNxRGBPanel& p, const TToken& t) {
                                  bool b;
                                  if (!ParseBool(t, b)) return false;
                                  set(p, b);
                                  return true;
                              }};
        };
        auto num = [&](std::string_view key, unsigned kinds, auto set) {
            m[key] = TSetting{kinds, vtInt, [set](TNxRGBPanel& p, const TToken& t) {
                                  int v;
                                  if (!ParseInt(t, v)) return false;
                                  return set(p, v);
                              }};
        };
        auto text = [&](std::string_view key, unsigned kinds, auto set) {
            m[key] = TSetting{kinds, vtText, [set](TNxRGBPanel& p, const TToken& t) {
                                  if (!t.hasValue) return false;
                                  set(p, std::string(t.value));
                                  return true;
                              }};
        };
        // Every panel.
        flag("Visible", kAll, [](TNxRGBPanel& p, bool b) { p.SetVisible(b); });
        // Tokens are applied in order, so "Visible Hidden" leaves the panel hidden.
        flag("Hidden", kAll, [](TNxRGBPanel& p, bool b) { p.SetVisible(!b); });
        flag("KeyControl", kAll, [](TNxRGBPanel& p, bool b) { p.SetKeyControl(b); });
        flag("MouseControl", kAll, [](TNxRGBPanel& p, bool b) { p.SetMouseControl(b); });
        flag("MouseTrans", kAll, [](TNxRGBPanel& p, bool b) { p.SetMouseTrans(b); });
        flag("AutoSize", kAll, [](TNxRGBPanel& p, bool b) { p.SetAutoSize(b); });
        num("Tag", kAll, [](TNxRGBPanel& p, int v) {
            p.SetTag(v);
            return true;
        });
        // The setter runs before the range result is returned, so a rejected value has already
        // reached the panel when the whole call reports failure.
        num("NumBlock", kAll, [](TNxRGBPanel& p, int v) {
            p.SetNumBlock(v);
            return v > 0;
        });
        num("BlockIndex", kAll, [](TNxRGBPanel& p, int v) {
            p.SetBlockIndex(v);
            // Checked against the current NumBlock, so order matters. On a panel with NumBlock 1,
            // "BlockIndex=2 NumBlock=3" fails, while "NumBlock=3 BlockIndex=2" passes.
            return v >= 0 && v < p.NumBlock();
        });
        // 0 to 3 are the four TMaskMode values.
        num("MaskMode", kAll, [](TNxRGBPanel& p, int v) {
            if (v < 0 || v > 3) return false;
            p.SetMaskMode(static_cast<uint8_t>(v));
            return true;
        });
        // Hex text keeps all 32 bits through ParseInt's int, so 0xFFFFFFFF arrives here as
        // 0xFFFFFFFF.
        num("ColorKey", kAll, [](TNxRGBPanel& p, int v) {
            p.SetColorKey(TNxRGB(static_cast<uint32_t>(v)));
            return true;
        });
        text("Text", kAll, [](TNxRGBPanel& p, std::string s) { p.SetText(s); });
        // Buttons.
        const unsigned btn = Bit(pkButton);
        flag("Enabled", btn, [](TNxRGBPanel& p, bool b) { As<TNxRGBBtn>(p).SetEnabled(b); });
        flag("Selected", btn, [](TNxRGBPanel& p, bool b) { As<TNxRGBBtn>(p).SetSelected(b); });
        num("PatNormal", btn, [](TNxRGBPanel& p, int v) {
            As<TNxRGBBtn>(p).SetPatNormal(v);
            return v > 0;
        });
        num("PatFocus", btn, [](TNxRGBPanel& p, int v) {
            As<TNxRGBBtn>(p).SetPatFocus(v);
            return v >= 0;
        });
        num("PatSelected", btn, [](TNxRGBPanel& p, int v) {
            As<TNxRGBBtn>(p).SetPatSelected(v);
            return v >= 0;
        });
        num("PatDown", btn, [](TNxRGBPanel& p, int v) {
            As<TNxRGBBtn>(p).SetPatDown(v);
            return v >= 0;
        });
        num("PatDisable", btn, [](TNxRGBPanel& p, int v) {
            As<TNxRGBBtn>(p).SetPatDisable(v);
            return v >= 0;
        });
        num("AnimeWait", btn, [](TNxRGBPanel& p, int v) {
            As<TNxRGBBtn>(p).SetAnimeWait(v);
            return v >= 0;
        });
        // Takes either the enumerator's name or its number. A bare "AnimeType" has an empty value
        // and fails.
        m["AnimeType"] = TSetting{btn, vtText, [](TNxRGBPanel& p, const TToken& t) {
                                      if (t.value == "batWraparound" || t.value == "0")
                                          As<TNxRGBBtn>(p).SetAnimeType(batWraparound);
                                      else if (t.value == "batRoundtrip" || t.value == "1")
                                          As<TNxRGBBtn>(p).SetAnimeType(batRoundtrip);
                                      else
                                          return false;
                                      return true;
                                  }};
        // Number strips.
        const unsigned nm = Bit(pkNum);
        num("Column", nm, [](TNxRGBPanel& p, int v) {
            As<TNxRGBNum>(p).SetColumn(v);
            // The panel receives the value even when it lies outside 0 to 10 and is reported as
            // bad.
            return v >= 0 && v <= 10;
        });
        num("Number", nm, [](TNxRGBPanel& p, int v) {
            As<TNxRGBNum>(p).SetNumber(v);
            return true;
        });
        flag("ZeroFill", nm, [](TNxRGBPanel& p, bool b) { As<TNxRGBNum>(p).SetZeroFill(b); });
        // Text lines.
        const unsigned tx = Bit(pkText);
        flag("AntiAliase", tx, [](TNxRGBPanel& p, bool b) { As<TNxRGBText>(p).SetAntiAliase(b); });
        flag("Centering", tx, [](TNxRGBPanel& p, bool b) { As<TNxRGBText>(p).SetCentering(b); });
        num("TextColor", tx, [](TNxRGBPanel& p, int v) {
            As<TNxRGBText>(p).SetTextColor(static_cast<uint32_t>(v));
            return true;
        });
        num("FontSize", tx, [](TNxRGBPanel& p, int v) {
            As<TNxRGBText>(p).SetFontSize(v);
            return v > 0;
        });
        text("FontName", tx, [](TNxRGBPanel& p, std::string s) {
            // Copies the current font description and changes one field, so FontName and FontBold
            // leave the other fields as they were.
            TNxFontDesc d = As<TNxRGBText>(p).Font();
            d.Name = s;
            As<TNxRGBText>(p).SetFont(d);
        });
        flag("FontBold", tx, [](TNxRGBPanel& p, bool b) {
            TNxFontDesc d = As<TNxRGBText>(p).Font();
            d.Bold = b;
            As<TNxRGBText>(p).SetFont(d);
        });
        return m;
    }();
    return table;
}

enum TEventType { etNotify, etMouseMove, etMouse, etWheel, etKey, etKeyPress, etDraw };

struct TEventSlot {
    TEventType type;
    // Returns the address of one std::function member of the panel. The slot's type says which
    // std::function type that address holds.
    void* (*member)(TNxRGBPanel&);
};

// One instance exists for each member pointer, which gives a plain function pointer that the table
// can store.
template <auto Member>
void* Slot(TNxRGBPanel& p) {
    return &(p.*Member);
}

const std::unordered_map<std::string_view, TEventSlot>& Events() {
    using P = TNxRGBPanel;
    static const std::unordered_map<std::string_view, TEventSlot> table = {
        {"OnClick", {etNotify, &Slot<&P::OnClick>}},
        {"OnCreate", {etNotify, &Slot<&P::OnCreate>}},
        {"OnRelease", {etNotify, &Slot<&P::OnRelease>}},
        {"OnShow", {etNotify, &Slot<&P::OnShow>}},
        {"OnHide", {etNotify, &Slot<&P::OnHide>}},
        {"OnChange", {etNotify, &Slot<&P::OnChange>}},
        {"OnActivate", {etNotify, &Slot<&P::OnActivate>}},
        {"OnDeactivate", {etNotify, &Slot<&P::OnDeactivate>}},
        {"OnAnime", {etNotify, &Slot<&P::OnAnime>}},
        {"OnMouseEnter", {etNotify, &Slot<&P::OnMouseEnter>}},
        {"OnMouseLeave", {etNotify, &Slot<&P::OnMouseLeave>}},
        {"OnMouseMove", {etMouseMove, &Slot<&P::OnMouseMove>}},
        {"OnMouseDown", {etMouse, &Slot<&P::OnMouseDown>}},
        {"OnMouseUp", {etMouse, &Slot<&P::OnMouseUp>}},
        {"OnMouseWheel", {etWheel, &Slot<&P::OnMouseWheel>}},
        {"OnKeyDown", {etKey, &Slot<&P::OnKeyDown>}},
        {"OnKeyUp", {etKey, &Slot<&P::OnKeyUp>}},
        {"OnKeyPress", {etKeyPress, &Slot<&P::OnKeyPress>}},
        {"OnDraw", {etDraw, &Slot<&P::OnDraw>}},
    };
    return table;
}

// THandler is a std::variant. The copy happens only when the alternative it holds is exactly F, so
// a notify handler never lands in a mouse event.
template <class F>
bool Assign(void* slot, const TNxFormHandlers::THandler& h) {
    const F* f = std::get_if<F>(&h);
    if (!f) return false;
    *static_cast<F*>(slot) = *f;
    return true;
}

// Returns null for any other kind; Build rejects such kinds before calling this.
TNxRGBPanel* MakePanel(TNxPanelKind kind, TNxComponent* owner, TNxRGBPanel* parent) {
    switch (kind) {
    case pkPanel: return new TNxRGBPanel(owner, parent);
    case pkButton: return new TNxRGBBtn(owner, parent);
    case pkNum: return new TNxRGBNum(owner, parent);
    case pkText: return new TNxRGBText(owner, parent);
    }
    return nullptr;
}

}  // namespace

// Stops at the first bad token, and settings applied before it stay on the panel. A key that
// exists but does not apply to this kind is reported as unknown.
bool NxApplyPanelSettings(TNxRGBPanel& panel, TNxPanelKind kind, std::string_view settings, std::string& error) {
    std::vector<TToken> tokens;
    if (!Tokenize(settings, tokens, error)) return false;
    const auto& table = Settings();
    for (const TToken& t : tokens) {
        auto it = table.find(t.key);
        if (it == table.end() || !(it->second.kinds & Bit(kind))) {
            error = "unknown setting " + std::string(t.key);
            return false;
        }
        if (!it->second.apply(panel, t)) {
            error = "bad value for " + std::string(t.key);
            return false;
        }
    }
    return true;
}

bool NxBindPanelHandlers(TNxRGBPanel& panel, std::string_view handlers, const TNxFormHandlers& registry,
                         std::string& error) {
    std::vector<TToken> tokens;
    if (!Tokenize(handlers, tokens, error)) return false;
    const auto& events = Events();
    for (const TToken& t : tokens) {
        auto it = events.find(t.key);
        if (it == events.end()) {
            error = "unknown event " + std::string(t.key);
            return false;
        }
        // "OnClick" without '=' and "OnClick=" are both refused.
        if (!t.hasValue || t.value.empty()) {
            error = "no handler for " + std::string(t.key);
            return false;
        }
        const TNxFormHandlers::THandler* h = registry.Find(std::string(t.value));
        if (!h) {
            error = "handler " + std::string(t.value) + " not found";
            return false;
        }
        void* slot = it->second.member(panel);
        bool ok = false;
        switch (it->second.type) {
        case etNotify: ok = Assign<TNxRGBPanel::TNotifyEvent>(slot, *h); break;
        case etMouseMove: ok = Assign<TNxRGBPanel::TMouseMoveEvent>(slot, *h); break;
        case etMouse: ok = Assign<TNxRGBPanel::TMouseEvent>(slot, *h); break;
        case etWheel: ok = Assign<TNxRGBPanel::TMouseWheelEvent>(slot, *h); break;
        case etKey: ok = Assign<TNxRGBPanel::TKeyEvent>(slot, *h); break;
        case etKeyPress: ok = Assign<TNxRGBPanel::TKeyPressEvent>(slot, *h); break;
        case etDraw: ok = Assign<TNxRGBPanel::TDrawEvent>(slot, *h); break;
        }
        if (!ok) {
            error = "handler " + std::string(t.value) + " does not fit " + std::string(t.key);
            return false;
        }
    }
    return true;
}

TNxForm::~TNxForm() { Clear(); }

// Empties the lists before DestroyComponents, so they never hold panels that have already been
// destroyed.
void TNxForm::Clear() {
    FPanels.clear();
    FTops.clear();
    FPictures.clear();
    DestroyComponents();
}

// Linear search; it returns the first panel with that name, or null.
TNxRGBPanel* TNxForm::Find(std::string_view name) const {
    for (TNxRGBPanel* p : FPanels)
        if (p->Name() == name) return p;
    return nullptr;
}

// Finds the panel's index in FPanels and reads the same index of FPictures. It returns an empty
// string when the panel is not in this form.
std::string TNxForm::PictureOf(const TNxRGBPanel* panel) const {
    for (size_t i = 0; i < FPanels.size(); ++i)
        if (FPanels[i] == panel) return FPictures[i];
    return {};
}

// Any earlier content is cleared first. After the first failure, nothing of this call remains.
bool TNxForm::Build(std::span<const TNxFormItem> items, const TNxFormHandlers& handlers) {
    Clear();
    FError.clear();
    auto fail = [&](const TNxFormItem& it, const std::string& why) {
        FError = std::string(it.Name ? it.Name : "(unnamed)") + ": " + why;
        Clear();
        return false;
    };
    for (const TNxFormItem& it : items) {
        if (!it.Name || !*it.Name) return fail(it, "no name");
        if (Find(it.Name)) return fail(it, "name used twice");
        // Works together with MakePanel's switch, so MakePanel never returns null here.
        if (it.Kind > pkText) return fail(it, "unknown kind");
        TNxRGBPanel* parent = nullptr;
        // A parent must be named by an earlier item; a null or empty Parent makes the panel top
        // level and puts it in FTops.
        if (it.Parent && *it.Parent) {
            parent = Find(it.Parent);
            if (!parent) return fail(it, std::string("unknown parent ") + it.Parent);
        }
        TNxRGBPanel* p = MakePanel(it.Kind, this, parent);
        p->SetName(it.Name);
        FPanels.push_back(p);
        FPictures.emplace_back(it.Picture ? it.Picture : "");
        if (!parent) FTops.push_back(p);
        // A width or height of zero or less keeps the size the panel was constructed with.
        p->SetBounds(it.X, it.Y, it.W > 0 ? it.W : p->SizeX(), it.H > 0 ? it.H : p->SizeY());
        std::string err;
        // The panel is already in FPanels here, so the Clear in fail also removes it.
        if (it.Settings && !NxApplyPanelSettings(*p, it.Kind, it.Settings, err)) return fail(it, err);
        if (it.Handlers && !NxBindPanelHandlers(*p, it.Handlers, handlers, err)) return fail(it, err);
    }
    return true;
}

// Calls the loader for each panel that has a picture name and goes on after failures, joining
// every message into FError with "; ".
bool TNxForm::LoadPictures(const TNxPictureLoader& loader) {
    FError.clear();
    bool ok = true;
    for (size_t i = 0; i < FPanels.size(); ++i) {
        if (FPictures[i].empty()) continue;
        // A null loader counts every named picture as not loaded.
        if (!loader || !loader(*FPanels[i], FPictures[i])) {
            ok = false;
            if (!FError.empty()) FError += "; ";
            FError += FPanels[i]->Name() + ": picture " + FPictures[i] + " not loaded";
        }
    }
    return ok;
}
