// Component base: an owner destroys the components it owns, and a component knows whether it
// is hosted by a form designer or is being destroyed.
#pragma once

#include <string>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

enum class TComponentStateFlag : unsigned { Designing = 1, Destroying = 2 };

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    std::string Name;

    bool Designing() const { return FState & unsigned(TComponentStateFlag::Designing); }
    bool DestructionBegun() const { return FState & unsigned(TComponentStateFlag::Destroying); }
    void SetDesigning(bool value);

    int ComponentCount() const { return int(FComponents.size()); }
    TComponent* Components(int index) const { return FComponents.at(std::size_t(index)); }

protected:
    // A derived destructor calls this first so that its events know destruction has begun.
    void BeginDestruction() { FState |= unsigned(TComponentStateFlag::Destroying); }

private:
    void Insert(TComponent* child);
    void Remove(TComponent* child);

    TComponent* FOwner = nullptr;
    unsigned FState = 0;
    std::vector<TComponent*> FComponents;
};
