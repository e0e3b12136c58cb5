/*
 * Keeps each component in its owner's list and destroys owned components with their owner, the
 * last created first. A name registry maps class names to factories for form descriptions.
 */
#include "vcl/Classes.h"

#include <algorithm>
#include <map>

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  // The owned components go first, while this one still exists; only then is this one taken out of
  // its owner's list.
  DestroyComponents();
  if (owner_ != nullptr) {
    auto& list = owner_->components_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  // Unnamed components can never be found. With duplicate names the first created wins.
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (c->name_ == name) return c;
  return nullptr;
}

void TComponent::DestroyComponents() {
  // Each destructor takes its component out of the list.
  while (!components_.empty()) delete components_.back();
}

bool TComponent::SetProperty(const std::string&, const TPropertyValue&, TReader&) { return false; }

bool TComponent::AdoptChild(TComponent*) { return false; }

namespace {

std::map<std::string, TComponentFactory>& Registry() {
  // As a function-local static, it exists before any registration made from a static initializer.
  static std::map<std::string, TComponentFactory> registry;
  return registry;
}

}  // namespace

void RegisterComponentClass(const std::string& className, TComponentFactory factory) {
  // Registering a name again replaces the earlier factory.
  Registry()[className] = factory;
}

TComponentFactory FindComponentClass(const std::string& className) {
  const auto it = Registry().find(className);
  return it == Registry().end() ? nullptr : it->second;
}
