// The main window's screen transitions: the plain cross-fade, and every kind
// through the effect manager. Each transition kind becomes one effect (with
// its water tables, halo pictures or wipe mask, loaded in Prepare). A wipe
// mask that cannot be read, or effect buffers that cannot be made, are fatal
// (EGameErr reaches the game thread): the data set is broken. Missing water
// tables, or pictures the effect refuses, fall back to the plain cross-fade
// so the screen still changes smoothly.
#include "adventure/effect_man.h"
#include "adventure/support_picture.h"
#include "adventure/transitions.h"
#include "app/game_form.h"
#include "app/transition_engine.h"
#include "engine/util/game_errors.h"

namespace {

class TCrossFade : public TTransitionEngine {
public:
    bool Prepare(int, TFileMan&) override { return true; }
    void Unprepare() override {}
    bool Start(int kind, const TNxRGBBits& from, const TNxRGBBits& to) override {
        if (!from.Created() || !to.Created() || from.Width() != 640 || from.Height() != 480 || to.Width() != 640 ||
            to.Height() != 480)
            return false;
        from_ = &from;
        to_ = &to;
        duration_ = ScreenTransitionPlan(kind).Effect == etCrossFade ? 32 : 16;
        pos_ = 0;
        drawn_ = -1;
        return true;
    }
    bool Finished() const override { return !from_ || pos_ >= duration_; }
    void Advance(int ticks) override { pos_ = std::min(duration_, pos_ + std::max(0, ticks)); }
    bool Render(TNxRGBBits& target, TNxRectSet& changed) override {
        if (!from_ || drawn_ == pos_) return true;
        drawn_ = pos_;
        const int alpha = pos_ * 128 / duration_;
        target.AlphaBlend(0, 0, *from_, 0, 0, *to_, 0, 0, 640, 480, alpha);
        changed.UnionRect(TNxRect{0, 0, 640, 480});
        return true;
    }
    void Reset() override {
        from_ = to_ = nullptr;
        pos_ = duration_ = 0;
    }

private:
    const TNxRGBBits* from_ = nullptr;
    const TNxRGBBits* to_ = nullptr;
    int duration_ = 0;
    int pos_ = 0;
    int drawn_ = -1;
};

class TEffectTransition : public TTransitionEngine {
public:
    TEffectTransition() : fallback_(NewCrossFadeEngine()) {}

    bool Prepare(int kind, TFileMan& data) override {
        fx_.ReleaseAll();
        preparedKind_ = kind;
        effect_ = -1;
        try {
            const TTransitionPlan plan = ScreenTransitionPlan(kind);
            const int effect = PrepareTransitionPlan(fx_, plan, data, WorkBitDepth());
            // Without its tables the ripple would jump to the new screen.
            if (plan.Resource == trWater && !fx_.WaterTable().Loaded()) return fallbackPrepared();
            effect_ = effect;
            return true;
        } catch (const EGameErr&) {
            fx_.ReleaseAll();
            preparedKind_ = -1;
            throw;
        } catch (...) {
            return fallbackPrepared();
        }
    }

    void Unprepare() override {
        fx_.ReleaseAll();
        preparedKind_ = -1;
        effect_ = -1;
    }

    bool Start(int kind, const TNxRGBBits& from, const TNxRGBBits& to) override {
        Reset();
        if (!SameScreen(from) || !SameScreen(to)) return false;
        if (kind == preparedKind_ && effect_ >= 0) {
            // The effect manager works on pictures of its own: the zooms, the
            // ripple and the halo draw over A, and the caller's stay intact.
            if (Copy(from, a_) && Copy(to, b_) && fx_.Start(effect_, &a_, &b_)) {
                usingFx_ = true;
                return true;
            }
        }
        usingFx_ = false;
        return fallback_->Start(kind, from, to);
    }

    bool Finished() const override { return usingFx_ ? fx_.Finished() : fallback_->Finished(); }

    void Advance(int ticks) override {
        if (usingFx_)
            fx_.Advance(ticks);
        else
            fallback_->Advance(ticks);
    }

    bool Render(TNxRGBBits& target, TNxRectSet& changed) override {
        if (!usingFx_) return fallback_->Render(target, changed);
        if (fx_.Finished()) return false;
        return fx_.Draw(target, &changed);
    }

    void Reset() override {
        fx_.Reset();
        fallback_->Reset();
        usingFx_ = false;
    }

private:
    bool fallbackPrepared() {
        fx_.ReleaseAll();
        effect_ = -1;
        return false;
    }

    static bool SameScreen(const TNxRGBBits& p) {
        return p.Created() && p.Width() == TGameForm::kScreenW && p.Height() == TGameForm::kScreenH;
    }

    // dst becomes a copy of src at a depth the effects take (24 or 32 bits).
    static bool Copy(const TNxRGBBits& src, TNxRGBBits& dst) {
        const bool deep = src.Bpp() == 4;
        if (!dst.Created() || dst.Bpp() != (deep ? 4 : 3)) {
            dst.Release();
            dst.SetBitDepth(deep ? bd32 : bd24);
            dst.SetPixFormat(deep ? pf32_888 : pf24_888);
            dst.Resize(TGameForm::kScreenW, TGameForm::kScreenH);
            if (!dst.Create()) return false;
        }
        return dst.ConvertCopy(0, 0, src, 0, 0, TGameForm::kScreenW, TGameForm::kScreenH);
    }

    TEffectMan fx_;
    std::unique_ptr<TTransitionEngine> fallback_;
    TNxRGBBits a_, b_;
    int preparedKind_ = -1;
    int effect_ = -1;
    bool usingFx_ = false;
};

}  // namespace

std::unique_ptr<TTransitionEngine> NewCrossFadeEngine() { return std::make_unique<TCrossFade>(); }

std::unique_ptr<TTransitionEngine> NewEffectTransitionEngine() { return std::make_unique<TEffectTransition>(); }
