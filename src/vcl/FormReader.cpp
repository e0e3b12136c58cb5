/*
 * Parses a form description into a tree of TObjectDescription and then reads that tree into live
 * components. TScanner turns the text into tokens and tracks line numbers, and TParser builds the
 * tree by recursive descent. TReader then creates and configures the components, defers component
 * references until all exist, and calls Loaded. Every error becomes EParserError (or
 * EClassNotFound) with a "Zeile N: " prefix.
 */
#include "vcl/FormReader.h"

#include <cctype>
#include <limits>

namespace {

// Messages hold only ASCII names besides their own German words, so the
// whole text can go from UTF-8 to the system's encoding.
std::string AtLine(int line, const std::string& what) {
  // The line number is put in front of the message, for example "Zeile 7: Zahl zu groß".
  return SystemText("Zeile " + std::to_string(line) + ": " + what);
}

[[noreturn]] void Fail(int line, const std::string& what) {
  throw EParserError(AtLine(line, what));
}

bool IdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Keeps the line a token starts on, so errors point at the token and not at where the scanner has
// got to.
struct TToken {
  enum class TType { End, Ident, Integer, String, Symbol };
  TType type = TType::End;
  std::string text;
  std::int64_t integer = 0;
  int line = 1;
};

// Holds exactly one token of lookahead; the constructor already scans the first one, so Token() is
// valid right away.
class TScanner {
 public:
  explicit TScanner(std::string_view text) : s_(text) { Next(); }
  const TToken& Token() const { return token_; }

  void Next() {
    SkipBlanks();
    token_ = TToken();
    token_.line = line_;
    // At the end of the text the token stays End and carries the last line number.
    if (p_ >= s_.size()) return;
    const char c = s_[p_];
    if (IdentStart(c)) {
      const std::size_t start = p_;
      while (p_ < s_.size() && IdentChar(s_[p_])) ++p_;
      token_.type = TToken::TType::Ident;
      token_.text = std::string(s_.substr(start, p_ - start));
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
      ScanInteger();
    } else if (c == '\'') {
      ScanString();
    } else if (c == ':' || c == '=' || c == '.' || c == '[' || c == ']' || c == ',') {
      token_.type = TToken::TType::Symbol;
      token_.text = std::string(1, c);
      ++p_;
    } else {
      Fail(line_, "Ungültiges Zeichen");
    }
  }

 private:
  // Skips a "//" comment up to the end of its line wherever it stands between tokens, not only at
  // the start of a line. The newline itself is left for the next loop pass so that it is counted.
  void SkipBlanks() {
    while (p_ < s_.size()) {
      const char c = s_[p_];
      if (c == '\n') {
        ++line_;
        ++p_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++p_;
      } else if (c == '/' && p_ + 1 < s_.size() && s_[p_ + 1] == '/') {
        while (p_ < s_.size() && s_[p_] != '\n') ++p_;
      } else {
        break;
      }
    }
  }

  void ScanInteger() {
    bool negative = false;
    if (s_[p_] == '-') {
      negative = true;
      ++p_;
    }
    if (p_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[p_])))
      Fail(line_, "Zahl erwartet");
    std::int64_t v = 0;
    while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) {
      v = v * 10 + (s_[p_] - '0');
      // The limit allows one more than the int32 maximum so that -2147483648 can be scanned. A
      // positive 2147483648 passes here and is refused later by TReader::Integer.
      if (v > std::numeric_limits<std::int32_t>::max() + std::int64_t{1})
        Fail(line_, "Zahl zu groß");
      ++p_;
    }
    // Digits running straight into letters, as in "12ab", are refused instead of being split into
    // two tokens.
    if (p_ < s_.size() && IdentChar(s_[p_])) Fail(line_, "Ungültige Zahl");
    token_.type = TToken::TType::Integer;
    token_.integer = negative ? -v : v;
  }

  void ScanString() {
    ++p_;
    std::string out;
    for (;;) {
      // A string must close on the line it opened; an unclosed quote fails at the line end instead
      // of taking in the rest of the text.
      if (p_ >= s_.size() || s_[p_] == '\n' || s_[p_] == '\r')
        Fail(line_, "Ungültige String-Konstante");
      if (s_[p_] == '\'') {
        // Two quotes in a row stand for one quote character, so 'it''s' gives "it's".
        if (p_ + 1 < s_.size() && s_[p_ + 1] == '\'') {
          out += '\'';
          p_ += 2;
          continue;
        }
        ++p_;
        break;
      }
      out += s_[p_++];
    }
    token_.type = TToken::TType::String;
    token_.text = std::move(out);
  }

  std::string_view s_;
  std::size_t p_ = 0;
  int line_ = 1;
  TToken token_;
};

class TParser {
 public:
  explicit TParser(std::string_view text) : scan_(text) {}

  // Exactly one object is allowed; anything after its "end" is an error.
  TObjectDescription Whole() {
    TObjectDescription d = Object();
    if (scan_.Token().type != TToken::TType::End) Fail(scan_.Token().line, "Textende erwartet");
    return d;
  }

 private:
  const TToken& Tok() const { return scan_.Token(); }
  bool IsIdent(const char* word) const {
    return Tok().type == TToken::TType::Ident && Tok().text == word;
  }
  bool IsSymbol(char c) const { return Tok().type == TToken::TType::Symbol && Tok().text[0] == c; }
  // Consumes the symbol only after it has been checked.
  void Expect(char c) {
    if (!IsSymbol(c)) Fail(Tok().line, std::string("'") + c + "' erwartet");
    scan_.Next();
  }
  std::string Ident() {
    if (Tok().type != TToken::TType::Ident) Fail(Tok().line, "Bezeichner erwartet");
    std::string s = Tok().text;
    scan_.Next();
    return s;
  }

  // Properties and nested objects may appear in any mix inside an object. The order of each is
  // kept, and the line of the "object" keyword is stored for later errors.
  TObjectDescription Object() {
    if (!IsIdent("object")) Fail(Tok().line, "'object' erwartet");
    TObjectDescription d;
    d.line = Tok().line;
    scan_.Next();
    d.name = Ident();
    Expect(':');
    d.className = Ident();
    for (;;) {
      // Running out of text inside an object names the missing "end".
      if (Tok().type == TToken::TType::End) Fail(Tok().line, "'end' erwartet");
      if (IsIdent("end")) {
        scan_.Next();
        return d;
      }
      if (IsIdent("object")) {
        d.children.push_back(Object());
        continue;
      }
      // Dotted paths such as Font.Style are joined into one name for SetProperty.
      std::string path = Ident();
      while (IsSymbol('.')) {
        scan_.Next();
        path += "." + Ident();
      }
      Expect('=');
      d.properties.emplace_back(std::move(path), Value());
    }
  }

  // Each branch reads the current token without consuming it; the single Next at the end consumes
  // the value or the closing bracket.
  TPropertyValue Value() {
    TPropertyValue v;
    v.line = Tok().line;
    switch (Tok().type) {
      case TToken::TType::Integer:
        v.kind = TPropertyValue::TKind::Integer;
        v.integer = Tok().integer;
        break;
      case TToken::TType::Ident:
        v.kind = TPropertyValue::TKind::Identifier;
        v.text = Tok().text;
        break;
      case TToken::TType::String:
        v.kind = TPropertyValue::TKind::String;
        v.text = Tok().text;
        break;
      // Reached for any symbol or for the end of the text; only '[' is a valid start here.
      default:
        if (!IsSymbol('[')) Fail(Tok().line, "Wert erwartet");
        v.kind = TPropertyValue::TKind::Set;
        scan_.Next();
        // "[]" gives an empty set. A trailing comma fails in Ident, because a name must follow
        // every comma.
        if (!IsSymbol(']')) {
          v.items.push_back(Ident());
          while (IsSymbol(',')) {
            scan_.Next();
            v.items.push_back(Ident());
          }
        }
        if (!IsSymbol(']')) Fail(Tok().line, "']' erwartet");
        break;
    }
    scan_.Next();
    return v;
  }

  TScanner scan_;
};

}  // namespace

// The parser is a temporary, and the returned tree holds copies of the texts, not views into the
// input.
TObjectDescription ParseFormDescription(std::string_view text) { return TParser(text).Whole(); }

TReader::TReader(TComponent& root, const TPublished& published)
    : root_(root), published_(published) {}

// current_ names the property being set by ReadProperties, so it is only meaningful while
// SetProperty runs.
void TReader::Invalid(const TPropertyValue& v) const {
  Fail(v.line, "Ungültiger Wert für Eigenschaft " + current_);
}

// The 64-bit scanned value must fit an int; a value of another kind raises too.
int TReader::Integer(const TPropertyValue& v) const {
  if (v.kind != TPropertyValue::TKind::Integer || v.integer < std::numeric_limits<int>::min() ||
      v.integer > std::numeric_limits<int>::max())
    Invalid(v);
  return static_cast<int>(v.integer);
}

// Only the exact spellings True and False are accepted.
bool TReader::Boolean(const TPropertyValue& v) const {
  return Enum<bool>(v, {{"True", true}, {"False", false}});
}

const std::string& TReader::String(const TPropertyValue& v) const {
  if (v.kind != TPropertyValue::TKind::String) Invalid(v);
  return v.text;
}

const std::string& TReader::Identifier(const TPropertyValue& v) const {
  if (v.kind != TPropertyValue::TKind::Identifier) Invalid(v);
  return v.text;
}

const std::vector<std::string>& TReader::Set(const TPropertyValue& v) const {
  if (v.kind != TPropertyValue::TKind::Set) Invalid(v);
  return v.items;
}

// The first published method with exactly that name wins.
const TPublished::TMethod& TReader::FindMethod(const TPropertyValue& v) const {
  const std::string& name = Identifier(v);
  for (const auto& m : published_.Methods())
    if (m.name == name) return m;
  Fail(v.line, "Methode " + name + " nicht gefunden");
}

// Only the name is checked now; the lookup waits for Read, because the target may be declared
// later in the text.
void TReader::Reference(const TPropertyValue& v, std::function<bool(TComponent*)> bind) {
  fixups_.push_back({Identifier(v), v.line, std::move(bind)});
}

// A false from SetProperty means the class does not know that name, which is reported as a missing
// property.
void TReader::ReadProperties(TComponent& c, const TObjectDescription& d) {
  for (const auto& [name, value] : d.properties) {
    current_ = d.name + "." + name;
    if (!c.SetProperty(name, value, *this))
      Fail(value.line, "Eigenschaft " + current_ + " existiert nicht");
  }
}

void TReader::ReadChildren(TComponent& parent, const TObjectDescription& d,
                           std::vector<TComponent*>& created) {
  for (const TObjectDescription& child : d.children) {
    const TComponentFactory factory = FindComponentClass(child.className);
    if (factory == nullptr)
      throw EClassNotFound(AtLine(child.line, "Klasse " + child.className + " nicht gefunden"));
    // Names must be unique among the root and everything it owns, the root's own name included.
    if (child.name == root_.Name() || root_.FindComponent(child.name) != nullptr)
      Fail(child.line, "Eine Komponente namens " + child.name + " existiert bereits");
    // Every component is owned by the root, whatever it is nested in; the nesting object only
    // adopts it.
    TComponent* c = factory(&root_);
    c->SetName(child.name);
    // The parent may refuse the child; the child then stays owned by the root.
    if (!parent.AdoptChild(c))
      Fail(child.line, child.name + " kann nicht in " + d.name + " stehen");
    created.push_back(c);
    // A component gets its own properties before its nested objects are created, so creation is
    // depth-first in text order.
    ReadProperties(*c, child);
    ReadChildren(*c, child, created);
  }
}

// The order matters: properties, then all components, then references, which need every name to
// exist, then published fields, then Loaded.
void TReader::Read(const TObjectDescription& d) {
  if (d.className != root_.ClassName())
    Fail(d.line, std::string("Klasse ") + root_.ClassName() + " erwartet");
  root_.SetName(d.name);
  std::vector<TComponent*> created;
  ReadProperties(root_, d);
  ReadChildren(root_, d, created);
  for (const TFixup& f : fixups_) {
    // A reference may name the root itself as well as any owned component.
    TComponent* c = f.target == root_.Name() ? &root_ : root_.FindComponent(f.target);
    if (c == nullptr) Fail(f.line, "Komponente " + f.target + " nicht gefunden");
    if (!f.bind(c)) Fail(f.line, "Komponente " + f.target + " hat die falsche Klasse");
  }
  // Every published field must find a component of that name and the right class; extra components
  // are allowed.
  for (const auto& field : published_.Fields()) {
    TComponent* c = root_.FindComponent(field.name);
    if (c == nullptr) Fail(d.line, "Komponente " + field.name + " fehlt in " + d.name);
    if (!field.bind(c)) Fail(d.line, "Komponente " + field.name + " hat die falsche Klasse");
  }
  // Loaded runs in creation order, and the root's runs last, after all its components are
  // complete.
  for (TComponent* c : created) c->Loaded();
  root_.Loaded();
}

void ReadFormDescription(TComponent& root, const TPublished& published, std::string_view text) {
  const TObjectDescription d = ParseFormDescription(text);
  TReader(root, published).Read(d);
}
