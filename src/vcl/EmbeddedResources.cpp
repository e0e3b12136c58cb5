/*
 * Keeps a process-wide table of named byte blocks, looked up with the name upper-cased so that
 * case does not matter. Registration, removal and lookup all go through the same map.
 */
#include "vcl/EmbeddedResources.h"

#include <cctype>
#include <map>

namespace {

// Upper-cases byte by byte in the C locale's sense, so "mainicon" and "MAINICON" share a key.
std::string Key(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// A function-local static is built on first use, so registrations from static objects in other
// files work whatever order those objects are initialised in.
std::map<std::string, std::string>& Resources() {
  static std::map<std::string, std::string> resources;
  return resources;
}

}  // namespace

bool RegisterEmbeddedResource(const char* name, const char* bytes, std::size_t size) {
  // A second registration under the same name in any case replaces the first.
  Resources()[Key(name)] = std::string(bytes, size);
  return true;
}

void UnregisterEmbeddedResource(const std::string& name) { Resources().erase(Key(name)); }

std::string FindEmbeddedResource(const std::string& name) {
  const auto it = Resources().find(Key(name));
  // Returns a copy of the bytes.
  return it == Resources().end() ? std::string() : it->second;
}

bool HasEmbeddedResource(const std::string& name) { return Resources().count(Key(name)) != 0; }
