# cmake -DNAME=<resource name> -DINPUT=<file> -DOUTPUT=<file.cpp> -P EmbedResource.cmake
# Writes a C++ source holding the file's bytes, unchanged, that registers
# them under NAME when the program starts.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x..',){16})" "\\1\n    " bytes "${bytes}")
get_filename_component(source "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
"// Written by the build from ${source}; edit that file instead.
#include \"vcl/EmbeddedResources.h\"

namespace {
const char kBytes[${size} + 1] = {
    ${bytes}'\\0'};
[[maybe_unused]] const bool kRegistered =
    RegisterEmbeddedResource(\"${NAME}\", kBytes, ${size});
}  // namespace
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
