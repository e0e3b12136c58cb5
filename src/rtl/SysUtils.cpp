#include "SysUtils.h"

std::string FormatName(std::string_view format, std::string_view arg) {
  std::string out(format);
  const std::size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, arg);
  return out;
}

// The file name is already in the system's encoding; only the fixed text
// around it is converted.
EFOpenError::EFOpenError(std::string_view fileName)
    : EStreamError(FormatName(SystemText(u8"Datei %s kann nicht geöffnet werden"), fileName)) {}

EFCreateError::EFCreateError(std::string_view fileName)
    : EStreamError(FormatName(SystemText(u8"Datei %s kann nicht erstellt werden"), fileName)) {}

EReadError::EReadError() : EFilerError("Stream-Read-Fehler") {}

EWriteError::EWriteError() : EFilerError("Stream-Write-Fehler") {}

EOutOfMemory::EOutOfMemory() : EHeapException("Zu wenig Arbeitsspeicher") {}

ENulByteError::ENulByteError(std::string_view fileName)
    : EStreamError(
          FormatName(SystemText(u8"Datei %s enthält Nullbytes und ist keine Textdatei"), fileName)) {}

EOddUtf16Error::EOddUtf16Error(std::string_view fileName)
    : EStreamError(FormatName(
          SystemText(u8"Datei %s ist eine UTF-16-Datei mit ungerader Anzahl von Bytes"), fileName)) {}
