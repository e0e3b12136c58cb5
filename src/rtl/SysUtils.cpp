/*
 * Builds the texts of the stream and conversion exceptions. FormatNamed puts each name in place of
 * the next %s of a format and records the position and length of each name in the text; FormatName
 * and FormatNames keep only the text. Each exception's constructor passes its message, with the
 * file names put in, to its base.
 */
#include "rtl/SysUtils.h"

Exception::TNamed FormatNamed(std::string_view format, std::vector<std::string_view> names) {
  Exception::TNamed out;
  for (const std::string_view name : names) {
    // Names beyond the last %s are dropped, and any %s beyond the last name stays in the text as
    // it is. For example, "a %s b" with "x" gives "a x b", with the name at (2, 1).
    const std::size_t at = format.find("%s");
    if (at == std::string_view::npos) break;
    out.text += format.substr(0, at);
    out.names.push_back({out.text.size(), name.size()});
    out.text += name;
    // Skips the %s itself, so the next search starts after it.
    format.remove_prefix(at + 2);
  }
  out.text += format;
  return out;
}

std::string FormatName(std::string_view format, std::string_view arg) {
  return FormatNamed(format, {arg}).text;
}

std::string FormatNames(std::string_view format, std::string_view first, std::string_view second) {
  return FormatNamed(format, {first, second}).text;
}

EFOpenError::EFOpenError(std::string_view fileName)
    : EStreamError(FormatNamed(SystemText(u8"Datei %s kann nicht geöffnet werden"), {fileName})) {}

EFCreateError::EFCreateError(std::string_view fileName)
    : EStreamError(FormatNamed(SystemText(u8"Datei %s kann nicht erstellt werden"), {fileName})) {}

EReadError::EReadError() : EFilerError("Stream-Read-Fehler") {}

EWriteError::EWriteError() : EFilerError("Stream-Write-Fehler") {}

EOutOfMemory::EOutOfMemory() : EHeapException("Zu wenig Arbeitsspeicher") {}

ENulByteError::ENulByteError(std::string_view fileName)
    : EStreamError(FormatNamed(SystemText(u8"Datei %s enthält Nullbytes und ist keine Textdatei"),
                               {fileName})) {}

EOddUtf16Error::EOddUtf16Error(std::string_view fileName)
    : EStreamError(
          FormatNamed(SystemText(u8"Datei %s ist eine UTF-16-Datei mit ungerader Anzahl von Bytes"),
                      {fileName})) {}

ECompletedConversion::ECompletedConversion(std::string_view fileName)
    : Exception(
          FormatNamed(SystemText(u8"Die unterbrochene Umwandlung der Datei %s wurde abgeschlossen"),
                      {fileName})) {}

EJournalError::EJournalError(std::string_view fileName, std::string_view journalName, TFault fault)
    : EStreamError(FormatNamed(
          SystemText(
              fault == kDamaged
                  ? u8"Datei %s: das Journal %s einer unterbrochenen Umwandlung ist beschädigt"
              : fault == kUntrusted
                  ? u8"Datei %s: dem Journal %s einer unterbrochenen Umwandlung ist nicht "
                    u8"zu trauen"
                  : u8"Datei %s wurde nach einer unterbrochenen Umwandlung verändert; deren "
                    u8"Ergebnis bleibt in %s"),
          {fileName, journalName})) {}
