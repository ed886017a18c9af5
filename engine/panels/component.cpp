/*
 * Keeps each component in its owner's list from construction until it is destroyed, so the owner
 * can look it up by name and destroy whatever is still attached when it goes.
 */
#include "engine/panels/component.h"

#include <algorithm>

TNxComponent::TNxComponent(TNxComponent* owner) : FOwner(owner) {
    if (FOwner) FOwner->FComponents.push_back(this);
}

TNxComponent::~TNxComponent() {
    DestroyComponents();
    if (FOwner) {
        auto& list = FOwner->FComponents;
        auto it = std::find(list.begin(), list.end(), this);
        if (it != list.end()) list.erase(it);
    }
}

TNxComponent* TNxComponent::FindComponent(const std::string& name) const {
    for (TNxComponent* c : FComponents)
        if (c->FName == name) return c;
    return nullptr;
}

void TNxComponent::DestroyComponents() {
    // Each destructor removes its own entry, so always take the newest.
    while (!FComponents.empty()) {
        TNxComponent* c = FComponents.back();
        // Cleared before the delete so the child's destructor does not search this list again; its
        // entry has already been popped here.
        c->FOwner = nullptr;
        FComponents.pop_back();
        delete c;
    }
}
