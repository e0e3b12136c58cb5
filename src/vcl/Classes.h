// Components, ownership, events and what a form publishes to its description.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "rtl/SysUtils.h"

class TObject {
 public:
  virtual ~TObject() = default;
  // The class name as the form description spells it ("TPanel", "TfmMainBrantel").
  virtual const char* ClassName() const { return "TObject"; }
};

// An event handler: a method of the form, called with the component that
// raised the event. An empty handler means the event is not assigned.
using TNotifyEvent = std::function<void(TObject* sender)>;
// The same for an event about one file, given by its full name.
using TFileEvent = std::function<void(TObject* sender, const std::string& fileName)>;

class TPropertyValue;
class TReader;

// A component is owned by another one (or by nothing) and is destroyed with
// its owner; owned components go in the reverse order of their creation.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const char* ClassName() const override { return "TComponent"; }
  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_[static_cast<size_t>(index)]; }
  // The owned component of that name, or nullptr.
  TComponent* FindComponent(const std::string& name) const;
  // Destroys every owned component, the last created first.
  void DestroyComponents();

  // Sets one stored property from a form description. `name` may be a path
  // ("Font.Height"). Returns false for a property the class does not have;
  // raises EParserError for a value of the wrong kind.
  virtual bool SetProperty(const std::string& name, const TPropertyValue& value, TReader& reader);
  // Takes `child`, nested in this component's description, as its own
  // (a control gets its parent, a menu item its menu). False when the
  // child cannot stand there.
  virtual bool AdoptChild(TComponent* child);
  // Runs once the whole description has been read and every reference in
  // it is bound.
  virtual void Loaded() {}

 private:
  TComponent* owner_;
  std::string name_;
  std::vector<TComponent*> components_;
};

// What a form class publishes to its description: its component fields and
// its handlers, each by name.
class TPublished {
 public:
  template <class C>
  TPublished& Field(const std::string& name, C*& field) {
    fields_.push_back({name, [&field](TComponent* c) {
                         field = dynamic_cast<C*>(c);
                         return field != nullptr;
                       }});
    return *this;
  }

  template <class F>
  TPublished& Method(const std::string& name, F* form, void (F::*method)(TObject*)) {
    methods_.push_back(
        {name, TNotifyEvent([form, method](TObject* sender) { (form->*method)(sender); })});
    return *this;
  }
  template <class F>
  TPublished& Method(const std::string& name, F* form,
                     void (F::*method)(TObject*, const std::string&)) {
    methods_.push_back({name, TFileEvent([form, method](TObject* sender, const std::string& file) {
                          (form->*method)(sender, file);
                        })});
    return *this;
  }

  struct TField {
    std::string name;
    std::function<bool(TComponent*)> bind;  // false: the component has the wrong class
  };
  struct TMethod {
    std::string name;
    std::variant<TNotifyEvent, TFileEvent> handler;  // by the method's parameters
  };
  const std::vector<TField>& Fields() const { return fields_; }
  const std::vector<TMethod>& Methods() const { return methods_; }

 private:
  std::vector<TField> fields_;
  std::vector<TMethod> methods_;
};

// The component classes that a form description may name, by class name.
using TComponentFactory = TComponent* (*)(TComponent* owner);
void RegisterComponentClass(const std::string& className, TComponentFactory factory);
// nullptr for a class that was never registered.
TComponentFactory FindComponentClass(const std::string& className);

// A form description names a class that is not registered.
BRANTEL_EXCEPTION_CLASS(EClassNotFound, EFilerError);
// A form description that is not well formed, or names a property, a
// component or a handler that does not exist.
BRANTEL_EXCEPTION_CLASS(EParserError, Exception);
// A resource (a form description) is not in the program.
BRANTEL_EXCEPTION_CLASS(EResNotFound, Exception);
