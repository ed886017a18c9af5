// TNxComponent: the base of panels and other named parts of a screen. A
// component has a name, a tag and an owner; the owner destroys the
// components it still owns when it is destroyed itself (newest first), and
// a component destroyed earlier leaves its owner's list on its own.
// Objects whose life the memory manager keeps (made with TMemMan::Create
// and freed with Delete) are given no owner, so nothing frees them twice.
#pragma once

#include <string>
#include <vector>

class TNxComponent {
public:
    explicit TNxComponent(TNxComponent* owner = nullptr);
    virtual ~TNxComponent();
    TNxComponent(const TNxComponent&) = delete;
    TNxComponent& operator=(const TNxComponent&) = delete;

    TNxComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& name) { FName = name; }
    int Tag() const { return FTag; }
    void SetTag(int tag) { FTag = tag; }

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TNxComponent* Component(int i) const {
        return i >= 0 && i < ComponentCount() ? FComponents[static_cast<size_t>(i)] : nullptr;
    }
    // The owned component of that name, or null.
    TNxComponent* FindComponent(const std::string& name) const;

    // Destroys every owned component, newest first.
    void DestroyComponents();

private:
    TNxComponent* FOwner = nullptr;
    std::string FName;
    int FTag = 0;
    std::vector<TNxComponent*> FComponents;
};
