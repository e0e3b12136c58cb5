// Form descriptions: a text of nested objects with their stored properties.
//
//   object fmMainBrantel: TfmMainBrantel
//     Left = 332
//     Caption = 'fmMainBrantel'
//     Font.Style = []
//     OnCreate = FormCreate
//     object Panel1: TPanel
//       PopupMenu = PopupMenu1
//     end
//   end
//
// Values: integers (-11), identifiers (True, bsNone, clBtnFace, the name of
// a handler or of a component), strings in single quotes ('' stands for one
// quote; the bytes in between are taken as they are), and sets ([] or
// [a, b]). Blank lines are ignored; so is a line whose first non-blank
// characters are "//".
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vcl/Classes.h"

class TPropertyValue {
 public:
  enum class TKind { Integer, Identifier, String, Set };
  TKind kind = TKind::Integer;
  std::int64_t integer = 0;
  std::string text;                // the identifier or the string
  std::vector<std::string> items;  // the members of a set
  int line = 0;
};

struct TObjectDescription {
  std::string name;
  std::string className;
  int line = 0;
  std::vector<std::pair<std::string, TPropertyValue>> properties;  // in stored order
  std::vector<TObjectDescription> children;                        // in stored order
};

// Parses a whole description, which holds exactly one object. Raises
// EParserError naming the line for anything else.
TObjectDescription ParseFormDescription(std::string_view text);

// Reads a parsed description into an existing root component: the root's
// name and class are checked, its properties set in stored order, every
// nested object created (owned by the root) and given its properties, then
// adopted by the object it is nested in; handlers and component references
// are bound by name, the published fields set, and Loaded() runs for every
// component, the root last. Raises EParserError, or EClassNotFound for an
// unregistered class. On failure the components created so far stay owned
// by the root.
class TReader {
 public:
  TReader(TComponent& root, const TPublished& published);
  void Read(const TObjectDescription& description);

  // For SetProperty: each raises EParserError for a value of another kind
  // or out of range.
  int Integer(const TPropertyValue& v) const;
  bool Boolean(const TPropertyValue& v) const;
  const std::string& String(const TPropertyValue& v) const;
  const std::string& Identifier(const TPropertyValue& v) const;
  const std::vector<std::string>& Set(const TPropertyValue& v) const;
  template <class E>
  E Enum(const TPropertyValue& v, std::initializer_list<std::pair<const char*, E>> names) const {
    const std::string& id = Identifier(v);
    for (const auto& n : names)
      if (id == n.first) return n.second;
    Invalid(v);
  }
  // The root's published handler of that name, of the event's kind E;
  // EParserError when it has none, or one with other parameters.
  template <class E = TNotifyEvent>
  E Method(const TPropertyValue& v) const {
    const E* handler = std::get_if<E>(&FindMethod(v).handler);
    if (handler == nullptr) Invalid(v);
    return *handler;
  }
  // Binds a component of the root by name once all of them exist.
  // `bind` returns false when the component has the wrong class.
  void Reference(const TPropertyValue& v, std::function<bool(TComponent*)> bind);

  [[noreturn]] void Invalid(const TPropertyValue& v) const;

 private:
  struct TFixup {
    std::string target;
    int line;
    std::function<bool(TComponent*)> bind;
  };
  const TPublished::TMethod& FindMethod(const TPropertyValue& v) const;
  void ReadProperties(TComponent& c, const TObjectDescription& d);
  void ReadChildren(TComponent& parent, const TObjectDescription& d,
                    std::vector<TComponent*>& created);

  TComponent& root_;
  const TPublished& published_;
  std::vector<TFixup> fixups_;
  std::string current_;  // "Panel1.Color", for messages
};

// Parses `text` and reads it into `root`.
void ReadFormDescription(TComponent& root, const TPublished& published, std::string_view text);
