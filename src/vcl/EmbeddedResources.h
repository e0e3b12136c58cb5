// Data built into the program where the system keeps no resources in the
// executable (everywhere but Windows): the form descriptions, found by
// their form's class name, and the icon ("MAINICON"). The build writes one
// source file per resource (brantel_resources, cmake/EmbedResource.cmake),
// whose static object registers it before main runs.
#pragma once

#include <cstddef>
#include <string>

// Names are compared without case, as resource names are. Returns true.
bool RegisterEmbeddedResource(const char* name, const char* bytes, std::size_t size);
// Removes a resource; for tests.
void UnregisterEmbeddedResource(const std::string& name);
// The bytes of the resource of that name; empty when there is none, or
// when it is empty.
std::string FindEmbeddedResource(const std::string& name);
bool HasEmbeddedResource(const std::string& name);
