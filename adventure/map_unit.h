// TMapUnit: the town map on which the player picks the next destination.
// Ten point buttons stand at fixed places on "MapFrame.png"; the enabled
// ones are shown, and the destination under the pointer slides its preview
// plate (a block of "MapTN.png") in from the edge farther from the point.
// The controller opens it after enabling the destinations the script
// offers, hears the click through OnDestination and closes it; the soft
// appearance comes from the stage's map backdrop, not from here.
//
// TExitUnit (exit_unit.h) is the in-game quit confirmation beside it.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/panels/panel_form.h"

class TFileMan;

struct TMapDestination {
    int Block;  // preview plate block
    int X, Y;   // the point button on the map
};
constexpr int kMapDestinations = 10;
extern const TMapDestination kMapTable[kMapDestinations];

class TMapUnit {
public:
    static constexpr int kPlateWidth = 176;
    static constexpr int kPlateY = 173;
    static constexpr int kPlateStep = 32;  // pixels per frame

    TMapUnit();
    ~TMapUnit();
    TMapUnit(const TMapUnit&) = delete;
    TMapUnit& operator=(const TMapUnit&) = delete;

    // Builds the panels (hidden); the pictures come with Open.
    bool Create(TFileMan& system, std::string& error);
    void Release();
    void Attach(TNxRGBPanel* parent);
    TNxRGBPanel* Panel(const char* name) const;

    std::function<void(int destination)> OnDestination;
    std::function<void()> OnLeftButton, OnRightButton;

    void DisableAll();
    void Enable(int n);  // 0..9, others ignored
    bool Enabled(int n) const;

    // Loads the pictures and shows the map with the enabled points (point 0
    // when none is); false (nothing shown) when a picture is missing.
    bool Open();
    // Hides everything at once and releases the pictures.
    void Close();
    bool Shown() const;

    // The preview plate's slide, per frame.
    void Frame(int elapsed);

    int Chosen() const;     // -1 before a click
    int Hovered() const;    // -1 none
    int Previewed() const;  // destination on the plate, -1 none
    bool PlateVisible() const;
    int PlateX() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};

extern const std::span<const TNxFormItem> kMapForm;
