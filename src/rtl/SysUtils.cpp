#include "SysUtils.h"

std::string FormatName(std::string_view format, std::string_view arg) {
  std::string out(format);
  const std::size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, arg);
  return out;
}

std::string FormatNames(std::string_view format, std::string_view first, std::string_view second) {
  const std::size_t at = format.find("%s");
  if (at == std::string_view::npos) return std::string(format);
  return std::string(format.substr(0, at)) + std::string(first) +
         FormatName(format.substr(at + 2), second);
}

EFOpenError::EFOpenError(std::string_view fileName)
    : EStreamError(FormatName(SystemText(u8"Datei %s kann nicht geöffnet werden"), fileName)) {}

EFCreateError::EFCreateError(std::string_view fileName)
    : EStreamError(FormatName(SystemText(u8"Datei %s kann nicht erstellt werden"), fileName)) {}

EReadError::EReadError() : EFilerError("Stream-Read-Fehler") {}

EWriteError::EWriteError() : EFilerError("Stream-Write-Fehler") {}

EOutOfMemory::EOutOfMemory() : EHeapException("Zu wenig Arbeitsspeicher") {}

ENulByteError::ENulByteError(std::string_view fileName)
    : EStreamError(FormatName(SystemText(u8"Datei %s enthält Nullbytes und ist keine Textdatei"),
                              fileName)) {}

EOddUtf16Error::EOddUtf16Error(std::string_view fileName)
    : EStreamError(
          FormatName(SystemText(u8"Datei %s ist eine UTF-16-Datei mit ungerader Anzahl von Bytes"),
                     fileName)) {}

ECompletedConversion::ECompletedConversion(std::string_view fileName)
    : Exception(
          FormatName(SystemText(u8"Die unterbrochene Umwandlung der Datei %s wurde abgeschlossen"),
                     fileName)) {}

EJournalError::EJournalError(std::string_view fileName, std::string_view journalName, TFault fault)
    : EStreamError(FormatNames(
          SystemText(
              fault == kDamaged
                  ? u8"Datei %s: das Journal %s einer unterbrochenen Umwandlung ist beschädigt"
              : fault == kUntrusted
                  ? u8"Datei %s: dem Journal %s einer unterbrochenen Umwandlung ist nicht "
                    u8"zu trauen"
                  : u8"Datei %s wurde nach einer unterbrochenen Umwandlung verändert; deren "
                    u8"Ergebnis bleibt in %s"),
          fileName, journalName)) {}
