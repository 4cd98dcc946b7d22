/*
 * Keeps each component in its owner's list from construction to destruction, so deleting an owner
 * also deletes its children, from the end of the list forward.
 */
#include "Component.h"

#include <algorithm>

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
    if (FOwner)
        FOwner->Insert(this);
}

TComponent::~TComponent() {
    BeginDestruction();
    // Children remove themselves from the list as they go; take them from the back.
    while (!FComponents.empty())
        delete FComponents.back();
    if (FOwner)
        FOwner->Remove(this);
}

void TComponent::SetDesigning(bool value) {
    if (value)
        FState |= unsigned(TComponentStateFlag::Designing);
    else
        FState &= ~unsigned(TComponentStateFlag::Designing);
}

void TComponent::Insert(TComponent* child) {
    FComponents.push_back(child);
}

void TComponent::Remove(TComponent* child) {
    // A child destroyed before its owner may sit anywhere in the list, so it is searched for; one
    // not found is ignored.
    auto it = std::find(FComponents.begin(), FComponents.end(), child);
    if (it != FComponents.end())
        FComponents.erase(it);
}
