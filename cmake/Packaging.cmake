# The packages of a build folder, made by cpack (or its `package` target):
# on Linux the Debian package, `cpack -G DEB`: brantel_VERSION_ARCH.deb of
# everything the install puts under /usr, its library dependencies from
# dpkg-shlibdeps; in a Windows build the zip, `cpack -G ZIP`:
# brantel-VERSION-win32.zip (win64 from the x86_64 build), one folder of
# the two programs, the licence and a read-me.
set(CPACK_PACKAGE_NAME brantel)
set(CPACK_PACKAGE_VENDOR "The Brantel developers")
set(CPACK_PACKAGE_CONTACT "Brantel maintainers <maintainers@users.noreply.c-seed-0dc4e750.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes every line of a text file end with CR LF")
# The long description, lines as they stand in the control file.
set(CPACK_PACKAGE_DESCRIPTION [[
Brantel shows a small strip at the top of the screen. A click on it asks
for a text file, which is then rewritten in place so that every line ends
with CR LF: CR LF, a lone CR and a lone LF each become CR LF. No other
byte changes, and a failure leaves the file as it was.

The crlf command does the same for scripts: files in place, or standard
input to standard output.]])
set(CPACK_STRIP_FILES ON)
if(WIN32)
  # Texts for Windows users end their lines with CR LF, as Notepad wants.
  set(windocs ${CMAKE_BINARY_DIR}/windows)
  configure_file(LICENSE ${windocs}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(data/windows/README.txt.in ${windocs}/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${windocs}/README.txt ${windocs}/LICENSE.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME brantel-${PROJECT_VERSION}-${BRANTEL_WINDOWS})
  include(CPack)
  return()
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
